# GoogleTest for the tests: the installed one, or, where none is installed
# for the target (a cross build finds only the build machine's), one built
# here from the sources Debian's libgtest-dev ships in /usr/src/googletest.
find_package(GTest QUIET)
if(GTest_FOUND)
  return()
endif()

set(PAX2VOK_GTEST_SOURCE_DIR
    /usr/src/googletest
    CACHE PATH "GoogleTest sources, built with the tests when no GoogleTest is installed for the target")
if(NOT EXISTS ${PAX2VOK_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest not found: install it (libgtest-dev), or set "
                      "PAX2VOK_GTEST_SOURCE_DIR to its sources, or build with -DPAX2VOK_BUILD_TESTS=OFF")
endif()
message(STATUS "GoogleTest built from ${PAX2VOK_GTEST_SOURCE_DIR}")

set(BUILD_GMOCK OFF)
set(INSTALL_GTEST OFF)
# WASI has no threads, and no dup or mkstemp for GoogleTest's capture of the
# standard streams (which no test here uses).
if(CMAKE_SYSTEM_NAME STREQUAL "WASI")
  set(gtest_disable_pthreads ON)
endif()
add_subdirectory(${PAX2VOK_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
if(CMAKE_SYSTEM_NAME STREQUAL "WASI")
  target_compile_definitions(gtest PUBLIC GTEST_HAS_STREAM_REDIRECTION=0)
endif()
# Its code is not ours to keep free of our warnings.
set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)
