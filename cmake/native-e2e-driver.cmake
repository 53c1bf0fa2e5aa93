# The end-to-end tests are a native program, which the tests of a build for
# another system point at its executable behind a wrapper (a Windows exe
# under Wine, pax2vok.wasm under Node's WASI). Unless PAX2VOK_E2E_DRIVER
# names one, a native build of this project inside the build folder makes
# it. Sets e2e_driver to that program; where tests/e2e is missing, stops
# with the message given (its parts joined).
function(pax2vok_native_e2e_driver)
  string(JOIN "" missing_message ${ARGV})
  if(PAX2VOK_E2E_DRIVER)
    set(e2e_driver ${PAX2VOK_E2E_DRIVER} PARENT_SCOPE)
    return()
  endif()
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/tests/e2e/CMakeLists.txt)
    message(FATAL_ERROR "${missing_message}")
  endif()
  include(ExternalProject)
  set(native_dir ${CMAKE_BINARY_DIR}/native)
  ExternalProject_Add(
    native_e2e
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${native_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Debug -DPAX2VOK_BUILD_TESTS=ON
               "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
    # A build of its own, not a part of the outer make's job server.
    BUILD_COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MAKELEVEL ${CMAKE_COMMAND}
                  --build ${native_dir} --target e2e_tests --parallel 8
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
  set(e2e_driver ${native_dir}/tests/e2e/e2e_tests PARENT_SCOPE)
endfunction()
