# Install rules: the executable, its manual page, the example and the
# documents a Debian package carries, under the usual directories of the
# prefix (bin/, share/man/man1/, share/doc/pax2vok/).
include(GNUInstallDirs)
# The manual page with the project's version and date (PAX2VOK_MANUAL_PAGE).
include(${CMAKE_CURRENT_LIST_DIR}/manual-page.cmake)

# On Windows the program sits at the top of the folder, beside its readme and
# manual (see windows-zip.cmake), as a zip to unpack has it.
if(WIN32)
  install(TARGETS pax2vok_exe RUNTIME DESTINATION .)
  return()
endif()
install(TARGETS pax2vok_exe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The maintainer named in the package and its changelog.
set(PAX2VOK_PACKAGE_MAINTAINER
    "pax2vok developers <pax2vok-devel@lists.pax2vok.example>"
    CACHE STRING "Maintainer field of the Debian package")

# The changelog is installed gzipped, as Debian wants it; -n leaves the name
# and time out, so the bytes depend on the text only. (The manual page is
# gzipped as it is installed: see below.)
find_program(PAX2VOK_GZIP gzip REQUIRED)
function(pax2vok_gzip source output)
  string(REGEX REPLACE "\\.gz$" "" plain ${output})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${PAX2VOK_GZIP} -9nf ${plain}
    DEPENDS ${source}
    VERBATIM)
endfunction()

set(docs ${PROJECT_BINARY_DIR}/docs)
# The changelog's newest entry takes the project's version.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
pax2vok_gzip(${PROJECT_BINARY_DIR}/changelog ${docs}/changelog.gz)
add_custom_target(pax2vok_docs ALL DEPENDS ${docs}/changelog.gz)

# The copyright file in Debian's machine-readable format, made from LICENSE:
# its copyright line, then the licence text, each line indented by one blank
# and an empty line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no copyright line followed by the licence text")
endif()
set(holders ${CMAKE_MATCH_1})
string(REPLACE "\n\n" "\n.\n" terms "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " terms " ${terms}")
file(
  WRITE ${docs}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: pax2vok\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holders}\n"
  "License: Expat\n"
  "${terms}\n")

# The manual page names the example where it is installed, which only the
# install knows (its prefix, /usr in the package): it is made then.
install(
  CODE "set(pax2vok_page \"${PAX2VOK_MANUAL_PAGE}\")
set(pax2vok_work \"${docs}/installed\")
set(pax2vok_docdir \"${CMAKE_INSTALL_DOCDIR}\")
set(pax2vok_mandir \"${CMAKE_INSTALL_MANDIR}\")
set(pax2vok_gzip \"${PAX2VOK_GZIP}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install-manual-page.cmake)
install(FILES ${PROJECT_SOURCE_DIR}/examples/morning.pax DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${docs}/copyright ${docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
