# Tests of the WebAssembly build on the build machine, under Node's WASI
# (cmake/wasi-run.mjs): the unit and model tests are built for the target and
# run there (tests/), and the native end-to-end test program is pointed at
# pax2vok.wasm behind the wrapper, as under Wine at pax2vok.exe. Only a WASI
# build has them.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "WASI" OR NOT PAX2VOK_BUILD_TESTS)
  return()
endif()

set(PAX2VOK_E2E_DRIVER
    ""
    CACHE FILEPATH "A native end-to-end test program to run against pax2vok.wasm (built here when empty)")

include(${CMAKE_CURRENT_LIST_DIR}/native-e2e-driver.cmake)
pax2vok_native_e2e_driver(
  "tests/e2e is missing, so the end-to-end tests cannot run against "
  "pax2vok.wasm (-DPAX2VOK_BUILD_TESTS=OFF builds without them)")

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
