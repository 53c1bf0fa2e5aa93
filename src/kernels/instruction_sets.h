// Which ways this build has, decided here alone from what the compiler
// offers and what the build asks for. The portable way is in every build.
//
// PAX2VOK_SSE2_WAY: x86 (32 or 64 bits) with a compiler that can build SSE2
// code into one file whatever the rest is built for; not when the build asks
// for the portable way alone (PAX2VOK_PORTABLE), so that the code other
// processors run is tested here too.
//
// PAX2VOK_AVX2_WAY: x86 (32 or 64 bits) with AVX2 and BMI code in chosen
// functions; not when the build asks for SSE2 code alone (PAX2VOK_NO_AVX2),
// to test that here. On Windows GCC does not align the stack for the
// 32-byte spills such code may make, so the vector files are assembled there
// with every aligned vector move made an unaligned one
// (cmake/mingw-common.cmake), and a test holds both exes to it.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(PAX2VOK_PORTABLE)
#define PAX2VOK_SSE2_WAY 1
#endif

#if defined(PAX2VOK_SSE2_WAY) && !defined(PAX2VOK_NO_AVX2)
#define PAX2VOK_AVX2_WAY 1
#define PAX2VOK_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))
#endif

namespace pax2vok::kernels {

// The names of the ways this build has, best first, as decided above:
// kernels/dispatch.cpp must offer each of them, in this order, and the tests
// must run each (tests/unit/ways_test.cpp holds them together).
inline constexpr const char* built_way_names[] = {
#if defined(PAX2VOK_AVX2_WAY)
    "avx2",
#endif
#if defined(PAX2VOK_SSE2_WAY)
    "sse2",
#endif
    "portable",
};

}  // namespace pax2vok::kernels
