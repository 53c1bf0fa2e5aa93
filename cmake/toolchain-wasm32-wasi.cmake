# Compiles for WebAssembly under WASI (wasm32-wasi) with Debian's clang-14:
# the C library is wasi-libc, laid out under /usr as Debian lays out its
# multiarch libraries (/usr/include/wasm32-wasi, /usr/lib/wasm32-wasi), with
# libc++ and libc++abi built for it (libc++-14-dev-wasm32,
# libc++abi-14-dev-wasm32), the compiler's run-time helpers
# (libclang-rt-14-dev-wasm32) and lld-14 as the linker. The programs run
# under Node's built-in WASI (cmake/wasi-run.mjs).
set(CMAKE_SYSTEM_NAME WASI)
# CMake knows no WASI system: its description is cmake/Platform/WASI.cmake.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CMAKE_SYSTEM_VERSION 1)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(PAX2VOK_WASI_TRIPLE wasm32-wasi)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${PAX2VOK_WASI_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${PAX2VOK_WASI_TRIPLE})
set(CMAKE_SYSROOT /usr)
# The linker the compiler driver calls for this target (wasm-ld) is lld's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")

# Only the target's own files are found, never the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/lib/${PAX2VOK_WASI_TRIPLE} /usr/include/${PAX2VOK_WASI_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# A check that links a test program builds a static library instead: there is
# no shared library in WASI to link against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Programs built here run under Node's WASI, which the wrapper sets up as a
# native run of the same arguments would find the host: its files, its
# standard streams, its exit status.
find_program(PAX2VOK_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PAX2VOK_NODE} ${CMAKE_CURRENT_LIST_DIR}/wasi-run.mjs)
