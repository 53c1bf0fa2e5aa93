// Which ways this build has, decided here alone from what the compiler
// offers and what the build asks for: PAX2VOK_BUILDS(name) is 1 for each way
// of kernels/way_list.h the build has, else 0. A way file tests it with
// #if PAX2VOK_BUILDS(name), which does not compile at all where this file
// was not included first. The portable way is in every build.
//
// sse2: x86 (32 or 64 bits) with a compiler that can build SSE2 code into
// one file whatever the rest is built for; not when the build asks for the
// portable way alone (PAX2VOK_PORTABLE), so that the code other processors
// run is tested here too.
//
// avx2: x86 (32 or 64 bits) with AVX2 and BMI code in chosen functions; not
// when the build asks for SSE2 code alone (PAX2VOK_NO_AVX2), to test that
// here. On Windows GCC does not align the stack for the 32-byte spills such
// code may make, so the vector files are assembled there with every aligned
// vector move made an unaligned one (cmake/windows-exe.cmake), and a test
// holds both exes to it.
#pragma once

#define PAX2VOK_BUILDS(name) PAX2VOK_BUILDS_##name

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(PAX2VOK_PORTABLE)
#define PAX2VOK_BUILDS_sse2 1
#else
#define PAX2VOK_BUILDS_sse2 0
#endif

#if PAX2VOK_BUILDS_sse2 && !defined(PAX2VOK_NO_AVX2)
#define PAX2VOK_BUILDS_avx2 1
#define PAX2VOK_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))
#else
#define PAX2VOK_BUILDS_avx2 0
#endif

#define PAX2VOK_BUILDS_portable 1
