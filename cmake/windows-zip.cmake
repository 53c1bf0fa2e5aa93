# The zip a Windows user downloads: pax2vok-<version>-win32.zip (or -win64),
# made by `cpack -G ZIP` in the build folder. It holds, at its top level,
# pax2vok.exe, LICENSE.txt, README.txt (both with CR LF line ends, for the
# editors of every Windows), the example morning.pax that the readme's and
# the manual's examples convert, and the manual as pax2vok.html, made here
# from docs/pax2vok.1, in its Windows form, with mandoc or, failing that,
# groff. cmake/wine-doc-examples.sh runs those examples under Wine. Given
# the browser page of a WebAssembly build (PAX2VOK_WEB_PAGE, as the release
# files give it), the zip holds pax2vok-web.html too.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(pax2vok_windows_bits 64)
else()
  set(pax2vok_windows_bits 32)
endif()

set(PAX2VOK_WEB_PAGE
    ""
    CACHE FILEPATH "The browser page (pax2vok-web.html of the wasm build) to put into the zip")
if(PAX2VOK_WEB_PAGE)
  if(NOT EXISTS ${PAX2VOK_WEB_PAGE})
    message(FATAL_ERROR "PAX2VOK_WEB_PAGE: no file ${PAX2VOK_WEB_PAGE} (build it with "
                        "`cmake --workflow --preset wasm`)")
  endif()
  install(FILES ${PAX2VOK_WEB_PAGE} DESTINATION . RENAME pax2vok-web.html)
  # The readme lists it and says what it is for; the lines end in CR LF as
  # the readme's own (configure_file leaves the line ends of what it puts in
  # as they are).
  set(PAX2VOK_WEB_PAGE_LISTED "  pax2vok-web.html  the same converter as a web page, for any browser\r\n")
  string(
    CONCAT PAX2VOK_WEB_PAGE_SECTION
           "Without a command prompt\r\n"
           "------------------------\r\n"
           "\r\n"
           "pax2vok-web.html is the same converter as a page to open in any web\r\n"
           "browser, for a computer where pax2vok.exe may not run or a command prompt\r\n"
           "is not at hand: pick or drop pax files, and download the vok files, the\r\n"
           "same bytes as the exe writes. Nothing leaves the computer: the page works\r\n"
           "offline, and the browser alone reads and writes the files.\r\n"
           "\r\n")
else()
  set(PAX2VOK_WEB_PAGE_LISTED "")
  set(PAX2VOK_WEB_PAGE_SECTION "")
endif()

set(zip_files ${CMAKE_BINARY_DIR}/zip)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${zip_files}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/docs/README-windows.txt.in ${zip_files}/README.txt @ONLY
               NEWLINE_STYLE CRLF)
install(FILES ${zip_files}/LICENSE.txt ${zip_files}/README.txt
              ${PROJECT_SOURCE_DIR}/examples/morning.pax DESTINATION .)

# The manual's Windows form: the page with its register windows set to 1,
# which gives the Windows exit status, the section WINDOWS and the Windows
# examples (see the top of docs/pax2vok.1), and its version and date
# (manual-page.cmake).
file(READ ${PAX2VOK_MANUAL_PAGE} manual_page)
string(REPLACE "\n.nr windows 0\n" "\n.nr windows 1\n" windows_page "${manual_page}")
if(windows_page STREQUAL manual_page)
  message(FATAL_ERROR "docs/pax2vok.1 has no line \".nr windows 0\" to make its Windows form from")
endif()
set(windows_manual_page ${zip_files}/pax2vok-windows.1)
# Written only when it changes, so that the HTML is not made again for nothing.
set(written_page "")
if(EXISTS ${windows_manual_page})
  file(READ ${windows_manual_page} written_page)
endif()
if(NOT written_page STREQUAL windows_page)
  file(WRITE ${windows_manual_page} "${windows_page}")
endif()
set_property(
  DIRECTORY
  APPEND
  PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/pax2vok.1)

find_program(PAX2VOK_MANDOC mandoc)
find_program(PAX2VOK_GROFF groff)
set(manual_html ${zip_files}/pax2vok.html)
if(PAX2VOK_MANDOC)
  set(make_html ${PAX2VOK_MANDOC} -Thtml)
elseif(PAX2VOK_GROFF)
  set(make_html ${PAX2VOK_GROFF} -mandoc -Thtml)
endif()
if(make_html)
  # Both write the page on standard output; a shell takes it into the file.
  add_custom_command(
    OUTPUT ${manual_html}
    COMMAND sh -c "\"$0\" \"$@\" >\"${manual_html}.part\"" ${make_html} ${windows_manual_page}
    COMMAND ${CMAKE_COMMAND} -E rename ${manual_html}.part ${manual_html}
    DEPENDS ${windows_manual_page}
    COMMENT "The manual as HTML, for the zip"
    VERBATIM)
  add_custom_target(manual_html ALL DEPENDS ${manual_html})
  install(FILES ${manual_html} DESTINATION .)
else()
  message(WARNING "Neither mandoc nor groff was found: the zip will have no manual "
                  "(apt-get install mandoc)")
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME pax2vok-${PROJECT_VERSION}-win${pax2vok_windows_bits})
# The files sit at the top of the zip: Windows unpacks a zip into a folder
# named after it already.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

include(CPack)
