# Tests of the Windows executable on the build machine: under Wine, the
# example converted byte for byte, the writes to the null device, long paths,
# device names, the documents' command-prompt examples and the native
# end-to-end test program pointed at pax2vok.exe; without Wine, the exe's
# resources and its vector moves. Only a cross build for Windows has them.
if(NOT (WIN32 AND CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR))
  return()
endif()

enable_testing()

set(PAX2VOK_WINEPREFIX
    "${CMAKE_BINARY_DIR}/wine-prefix"
    CACHE PATH "Wine prefix the tests make and run in")
set(PAX2VOK_E2E_DRIVER
    ""
    CACHE FILEPATH "A native end-to-end test program to run against pax2vok.exe (built here when empty)")
option(PAX2VOK_WINE_E2E "Run the end-to-end tests against pax2vok.exe under Wine" ON)

# Starts a program without the standard handles it is told to close: what
# cmake/wine-run.sh runs a program through when a standard descriptor is
# closed on the Unix side (see there why).
add_executable(closed_handles ${PROJECT_SOURCE_DIR}/tests/wine/closed_handles.cpp)

# Wine turns the Unix side's file names and arguments into wide strings, and
# back, through the character set of the locale: a UTF-8 one, so that names
# in any script reach the program.
set(wine_environment "WINEPREFIX=${PAX2VOK_WINEPREFIX}" "WINEDEBUG=-all" "LC_ALL=C.UTF-8"
                     "PAX2VOK_WINE_CLOSED_HANDLES=$<TARGET_FILE:closed_handles>")

# One Wine server for all the tests: started first, stopped last.
add_test(NAME wine_start COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine-server.sh start)
add_test(NAME wine_stop COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine-server.sh stop)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${wine_environment}")
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${wine_environment}")

# A script of this folder run under the Wine server, named the test's name:
# it is given the emulator, then the arguments.
function(add_wine_script_test name script)
  add_test(NAME ${name} COMMAND sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${script}
                                ${CMAKE_CROSSCOMPILING_EMULATOR} ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${wine_environment}")
endfunction()

add_wine_script_test(wine_example wine-example.sh $<TARGET_FILE:pax2vok_exe> ${PROJECT_SOURCE_DIR}
                     ${CMAKE_BINARY_DIR}/wine-example)
add_wine_script_test(wine_null_device wine-null-device.sh $<TARGET_FILE:pax2vok_exe>
                     ${CMAKE_BINARY_DIR}/wine-null-device)
# Paths longer than 260 characters (MAX_PATH) for both files.
add_wine_script_test(wine_long_paths wine-long-paths.sh $<TARGET_FILE:pax2vok_exe>
                     ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/wine-long-paths)
# Vok files named after devices (nul.vok, aux.vok, com1.vok) make no file.
add_wine_script_test(wine_device_names wine-device-names.sh $<TARGET_FILE:pax2vok_exe>
                     ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/wine-device-names)

# The command-prompt examples of README.txt and of the manual, run as they
# stand under Wine's cmd in the folder the zip unpacks to: the install rules
# make that folder, as cpack makes the zip from them.
add_test(NAME zip_folder COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix
                                 ${CMAKE_BINARY_DIR}/zip-folder/pax2vok)
set_tests_properties(zip_folder PROPERTIES FIXTURES_SETUP zip_folder)
add_wine_script_test(wine_doc_examples wine-doc-examples.sh ${CMAKE_BINARY_DIR}/zip-folder/pax2vok
                     ${CMAKE_BINARY_DIR}/wine-doc-examples)
set_tests_properties(wine_doc_examples PROPERTIES FIXTURES_REQUIRED "wine;zip_folder")

# The version resource and the manifest, read back from the exe
# (cmake/windows-exe.cmake puts them in).
add_test(NAME exe_resources COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/exe-resources.sh
                                    $<TARGET_FILE:pax2vok_exe> ${PROJECT_VERSION}
                                    ${pax2vok_copyright})

# The exe imports nothing newer than the oldest Windows the documents name
# (README.txt, the manual, the manifest): each import is listed, with the
# oldest Windows that has it, in windows-imports.txt.
set(PAX2VOK_WINDOWS_MINIMUM vista)
add_test(NAME exe_imports COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/exe-imports.sh ${CMAKE_OBJDUMP}
                                  $<TARGET_FILE:pax2vok_exe>
                                  ${CMAKE_CURRENT_LIST_DIR}/windows-imports.txt ${PAX2VOK_WINDOWS_MINIMUM})
# The check itself is held to faults: the same exe against the list with
# every import given Windows 10, and against an empty list, must fail.
add_test(
  NAME exe_imports_caught
  COMMAND
    sh -c "awk '!/^#/ && NF { print $1, $2, \"10\"; next } { print }' \"$3\" >\"$4.newer\" &&
      : >\"$4.empty\" &&
      ! sh \"$0\" \"$1\" \"$2\" \"$4.newer\" \"$5\" && ! sh \"$0\" \"$1\" \"$2\" \"$4.empty\" \"$5\""
    ${CMAKE_CURRENT_LIST_DIR}/exe-imports.sh ${CMAKE_OBJDUMP} $<TARGET_FILE:pax2vok_exe>
    ${CMAKE_CURRENT_LIST_DIR}/windows-imports.txt ${CMAKE_BINARY_DIR}/imports-list
    ${PAX2VOK_WINDOWS_MINIMUM})

# The version resource's strings as Windows shows them (Properties >
# Details): each read under the language and code page that the resource's
# Translation entry names, as Windows looks them up, by a program of our own
# run under Wine.
add_executable(version_strings ${PROJECT_SOURCE_DIR}/tests/wine/version_strings.cpp)
target_link_libraries(version_strings PRIVATE version)
target_link_options(version_strings PRIVATE -municode)
add_test(
  NAME wine_version_strings
  COMMAND
    ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:version_strings> $<TARGET_FILE:pax2vok_exe>
    "CompanyName=the pax2vok developers" "FileDescription=${PROJECT_DESCRIPTION}"
    "FileVersion=${PROJECT_VERSION}" "InternalName=pax2vok" "LegalCopyright=${pax2vok_copyright}"
    "OriginalFilename=pax2vok.exe" "ProductName=pax2vok" "ProductVersion=${PROJECT_VERSION}")
set_tests_properties(wine_version_strings PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT
                                                    "${wine_environment}")

# No vector move in the exe that needs an aligned address touches memory,
# and the AVX2 way is in it where the build has one. The check itself is held
# to a fault: an object with such moves, made by this toolchain's assembler.
add_test(NAME exe_vector_moves COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/exe-vector-moves.sh
                                       ${CMAKE_OBJDUMP} $<TARGET_FILE:pax2vok_exe> ${PAX2VOK_BEST_WAY})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(stack_pointer "%rsp")
else()
  set(stack_pointer "%esp")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/aligned-moves.s
     "spill:\n  vmovdqa %ymm0, 32(${stack_pointer})\n  movaps 16(${stack_pointer}), %xmm1\n")
add_test(
  NAME exe_vector_moves_caught
  COMMAND
    sh -c "\"$0\" -c \"$1\" -o \"$1.o\" && ! sh \"$2\" \"$3\" \"$1.o\" -" ${CMAKE_CXX_COMPILER}
    ${CMAKE_BINARY_DIR}/aligned-moves.s ${CMAKE_CURRENT_LIST_DIR}/exe-vector-moves.sh ${CMAKE_OBJDUMP})

if(NOT PAX2VOK_WINE_E2E)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/native-e2e-driver.cmake)
pax2vok_native_e2e_driver(
  "tests/e2e is missing, so the end-to-end tests cannot run under Wine "
  "(-DPAX2VOK_WINE_E2E=OFF builds without them)")

# Once with the way the exe chooses, then with each way it can choose
# (PAX2VOK_WAYS, which can only refuse ways: where the processor lacks one,
# the run takes the best it has below it). One at a time: several suites at
# once under one Wine server make its timing tests flaky.
set(wine_e2e_environment
    "PAX2VOK_EXE=$<TARGET_FILE:pax2vok_exe>;PAX2VOK_WRAPPER=${CMAKE_CROSSCOMPILING_EMULATOR};PAX2VOK_PLATFORM=windows;${wine_environment}"
)
add_test(NAME wine_e2e COMMAND ${e2e_driver})
set_tests_properties(wine_e2e PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine_e2e ENVIRONMENT
                                                              "${wine_e2e_environment}")
# The default run takes the best way the processor has, which is the best the
# build has on any machine CI runs it on; each lesser way is run on its own.
foreach(way IN LISTS PAX2VOK_E2E_LESSER_WAYS)
  add_test(NAME wine_e2e_ways_${way} COMMAND ${e2e_driver})
  set_tests_properties(
    wine_e2e_ways_${way} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine_e2e ENVIRONMENT
                                    "${wine_e2e_environment};PAX2VOK_WAYS=${way}")
endforeach()

# Two cases that a busy Wine once failed now and then, each run many times
# over: a FIFO as the pax file, and standard input and output closed (the
# program then started by closed_handles.exe). Every run must succeed.
set(PAX2VOK_WINE_REPEATS
    60
    CACHE STRING "How many times wine_e2e_repeats runs each of its cases")
add_test(
  NAME wine_e2e_repeats
  COMMAND
    ${e2e_driver} --gtest_repeat=${PAX2VOK_WINE_REPEATS}
    "--gtest_filter=Encoding/SplitMark.IsStillTheMark/Utf16BeMarkAfterOneByte:Faults/EchoFails.VokFileIsCompleteAnyway/InputAndOutputClosed"
)
# A filter that no longer names a case would run nothing and pass.
set_tests_properties(
  wine_e2e_repeats PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine_e2e ENVIRONMENT
                              "${wine_e2e_environment}" FAIL_REGULAR_EXPRESSION "Running 0 tests")
