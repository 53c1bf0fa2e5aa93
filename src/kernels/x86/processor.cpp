// What the x86 ways ask of the processor, once a run (kernels/dispatch.cpp
// asks): built for any x86 processor, whatever the ways are built for.
#include "kernels/way_list.h"
#include "kernels/ways.h"

#if PAX2VOK_BUILDS(sse2)

#include <cpuid.h>

namespace pax2vok::kernels {

// Every x86-64 processor has SSE2; a 32-bit one is asked.
bool processor_runs_sse2() {
#if defined(__x86_64__)
    return true;
#else
    unsigned int a = 0;
    unsigned int b = 0;
    unsigned int c = 0;
    unsigned int d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (d & bit_SSE2) != 0;
#endif
}

#if PAX2VOK_BUILDS(avx2)
// Asks the processor for everything PAX2VOK_AVX2_TARGET code uses, and
// whether the system saves the AVX registers, in three CPUID instructions.
// (The compiler's __builtin_cpu_init asks a dozen questions before main.
// Where a hypervisor traps every CPUID, each costs microseconds: together
// a good part of a small file's run.)
bool processor_runs_avx2() {
    unsigned int a = 0;
    unsigned int b = 0;
    unsigned int c = 0;
    unsigned int d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) {
        return false;
    }
    __cpuid(1, a, b, c, d);
    if ((c & bit_POPCNT) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) {
        return false;
    }
    // The SSE and AVX registers are saved by the system (XCR0 bits 1, 2).
    unsigned int xcr0 = 0;
    unsigned int xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    if ((xcr0 & 6) != 6) {
        return false;
    }
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_AVX2) != 0 && (b & bit_BMI) != 0 && (b & bit_BMI2) != 0;
}
#endif

}  // namespace pax2vok::kernels

#endif
