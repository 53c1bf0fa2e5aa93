# Tests of the WebAssembly build on the build machine, under Node's WASI
# (cmake/wasi-run.mjs): the model tests are built for the target and run
# there (tests/model), and the native end-to-end test program is pointed at
# pax2vok.wasm behind the wrapper, as under Wine at pax2vok.exe. Only a WASI
# build has them.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "WASI" OR NOT PAX2VOK_BUILD_TESTS)
  return()
endif()

set(PAX2VOK_E2E_DRIVER
    ""
    CACHE FILEPATH "A native end-to-end test program to run against pax2vok.wasm (built here when empty)")

# The end-to-end tests are a native program; unless one is given, a native
# build of this project inside the build folder makes it.
if(PAX2VOK_E2E_DRIVER)
  set(e2e_driver ${PAX2VOK_E2E_DRIVER})
elseif(NOT EXISTS ${PROJECT_SOURCE_DIR}/tests/e2e/CMakeLists.txt)
  message(FATAL_ERROR "tests/e2e is missing, so the end-to-end tests cannot run against "
                      "pax2vok.wasm (-DPAX2VOK_BUILD_TESTS=OFF builds without them)")
else()
  include(ExternalProject)
  set(native_dir ${CMAKE_BINARY_DIR}/native)
  ExternalProject_Add(
    native_e2e
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${native_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Debug -DPAX2VOK_BUILD_TESTS=ON "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
    # A build of its own, not a part of the outer make's job server.
    BUILD_COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MAKELEVEL ${CMAKE_COMMAND} --build
                  ${native_dir} --target e2e_tests --parallel 8
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
  set(e2e_driver ${native_dir}/tests/e2e/e2e_tests)
endif()

# The whole suite in a few shards side by side (GoogleTest's own split of
# its tests), so that it takes no longer than the native one for all the
# starts of Node. The build has the portable way alone: there is no other
# way to hold a run to.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " wrapper)
set(shards 4)
math(EXPR last_shard "${shards} - 1")
foreach(shard RANGE ${last_shard})
  add_test(NAME wasi_e2e_${shard} COMMAND ${e2e_driver})
  set_tests_properties(
    wasi_e2e_${shard}
    PROPERTIES LABELS e2e TIMEOUT 900
               ENVIRONMENT
               "PAX2VOK_EXE=$<TARGET_FILE:pax2vok_exe>;PAX2VOK_WRAPPER=${wrapper};PAX2VOK_PLATFORM=wasi;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}"
  )
endforeach()
