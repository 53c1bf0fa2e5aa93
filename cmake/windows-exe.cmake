# What pax2vok.exe carries beyond the converter: the version resource and the
# application manifest (src/windows/), and the assembler option that keeps
# its vector code from faulting on the stack.

enable_language(RC)

# The licence's copyright line ("Copyright (c) <year> <holders>") is the
# resource's LegalCopyright.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE pax2vok_copyright REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT pax2vok_copyright)
  message(FATAL_ERROR "LICENSE has no copyright line for the version resource")
endif()
set(pax2vok_manifest ${PROJECT_BINARY_DIR}/windows/pax2vok.manifest)
configure_file(${PROJECT_SOURCE_DIR}/src/windows/pax2vok.manifest.in ${pax2vok_manifest} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/windows/pax2vok.rc.in
               ${PROJECT_BINARY_DIR}/windows/pax2vok.rc @ONLY)
target_sources(pax2vok_exe PRIVATE ${PROJECT_BINARY_DIR}/windows/pax2vok.rc)
# windres names no file it reads, so the manifest is a dependency by hand.
set_property(
  SOURCE ${PROJECT_BINARY_DIR}/windows/pax2vok.rc
  APPEND
  PROPERTY OBJECT_DEPENDS ${pax2vok_manifest})

# The 64-bit Windows ABI aligns the stack to 16 bytes only, and GCC for
# Windows does not realign it for the 32-byte spills AVX2 code can make, yet
# writes them with aligned moves (vmovdqa), which fault on a misaligned
# address. This assembler option encodes every aligned vector move as its
# unaligned twin, which costs nothing on data that is aligned after all. The
# test exe_vector_moves (cmake/wine_tests.cmake) holds both exes to it.
# Without the option (binutils before 2.38) the build keeps to SSE2.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-Wa,-muse-unaligned-vector-move PAX2VOK_UNALIGNED_VECTOR_MOVES)
if(PAX2VOK_UNALIGNED_VECTOR_MOVES)
  set_property(
    SOURCE ${PAX2VOK_WAY_FILES}
    APPEND
    PROPERTY COMPILE_OPTIONS -Wa,-muse-unaligned-vector-move)
else()
  message(WARNING "The assembler lacks -muse-unaligned-vector-move (binutils 2.38 or later has "
                  "it): pax2vok.exe is built without its AVX2 way")
  target_compile_definitions(pax2vok_core PUBLIC PAX2VOK_NO_AVX2)
  # The ways built are then asked with it too (CMakeLists.txt).
  set(PAX2VOK_NO_AVX2 ON)
endif()
