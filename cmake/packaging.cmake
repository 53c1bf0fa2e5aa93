# A Debian package of what the install rules put in place:
# pax2vok_<version>_<architecture>.deb, made by `cpack` in the build folder.
# A Windows build makes a zip instead.
set(CPACK_PACKAGE_NAME pax2vok)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "pax2vok developers")
set(CPACK_STRIP_FILES ON)
# Every file time in the package or zip is SOURCE_DATE_EPOCH, or the time of
# the last commit: packages made again from one commit are the same bytes.
set(CPACK_PAX2VOK_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-source-date.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack-file-times.cmake)
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows-zip.cmake)
  return()
endif()

set(CPACK_GENERATOR DEB)
# The package is maintained by the project, not by one person
# (PAX2VOK_PACKAGE_MAINTAINER, set with the install rules).
set(CPACK_PACKAGE_CONTACT "${PAX2VOK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert the data lines of a pax file into a vok file")
set(CPACK_PACKAGE_DESCRIPTION
    "pax2vok reads a pax file (a text file), picks out its data lines, echoes each\n"
    "of them on standard output and writes a vok file: the tempo, one row line\n"
    "per data line and an empty closing line, every line ending in CR LF. The\n"
    "bytes it writes are the same on every platform.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies (libc6 alone) are read off the binary
# by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
