# The builds that make the release files: the Debian package (the "package"
# preset) and each build of `cmake --workflow --preset dist` (cmake/dist.cmake).
#
# - No build folder in the binaries: every path under the source tree is
#   written relative to it, whatever folder the tree was cloned into.
# - On Linux, the hardening flags Debian builds every package with
#   (dpkg-buildflags with hardening=+all): fortified C library calls, stack
#   protector, PIE, read-only relocations bound at start. Its
#   -Werror=format-security is taken as the plain warning: no warning stops
#   a build a user makes.
# - No .comment section (the names of the compilers that built each object,
#   the C library's start-up files included).
# - On Windows, no link time in the executable's header.
option(PAX2VOK_RELEASE_BUILD
       "Build for the release files: hardened on Linux, no build paths or times in the binary" OFF)
if(NOT PAX2VOK_RELEASE_BUILD OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

foreach(target pax2vok_core pax2vok_exe)
  target_compile_options(${target} PRIVATE -ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -fno-ident)
endforeach()

if(WIN32)
  target_link_options(pax2vok_exe PRIVATE LINKER:--no-insert-timestamp)
  return()
endif()

foreach(target pax2vok_core pax2vok_exe)
  target_compile_options(${target} PRIVATE -Wdate-time -D_FORTIFY_SOURCE=2
                                           -fstack-protector-strong -Wformat -Wformat-security -fPIE)
endforeach()
target_link_options(pax2vok_exe PRIVATE -pie LINKER:-z,relro LINKER:-z,now)
add_custom_command(
  TARGET pax2vok_exe
  POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:pax2vok_exe>
  VERBATIM)

# Lintian takes a binary that calls none of the checked C library functions
# (__read_chk and the like) for one built without fortification. This one is
# fortified (its open is the checked __open_2), but the compiler can check
# none of its reads: every buffer is sized at run time. The override says so
# in the package, for the fortified build alone.
include(GNUInstallDirs)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME pax2vok)
