// The one place that picks a way: it asks the processor once what it runs,
// and hands out the ways of this build it can run, the best first.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "kernels/instruction_sets.h"
#include "kernels/ways.h"

#if defined(PAX2VOK_SSE2_WAY)
#include <cpuid.h>
#endif

namespace pax2vok::kernels {

extern const way portable_way;
#if defined(PAX2VOK_SSE2_WAY)
extern const way sse2_way;
#endif
#if defined(PAX2VOK_AVX2_WAY)
extern const way avx2_way;
#endif

namespace {

#if defined(PAX2VOK_SSE2_WAY)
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
#endif

bool processor_runs_portable() {
    return true;
}

// Every way this build has, best first, with the check of the processor
// that allows it: the one list that both the ways handed out and the tests
// take theirs from.
struct built_way {
    const way* table;
    bool (*runs)();
};
const built_way built_ways[] = {
#if defined(PAX2VOK_AVX2_WAY)
    {&avx2_way, processor_runs_avx2},
#endif
#if defined(PAX2VOK_SSE2_WAY)
    {&sse2_way, processor_runs_sse2},
#endif
    {&portable_way, processor_runs_portable},
};
static_assert(std::size(built_ways) <= way_list{}.ways.size());

// Filled on the first question. Constant-initialised and filled by plain
// code (no function-local static, whose guard would call into the C++
// run-time library), which the one thread of the program makes safe.
way_list ways_here{};
const way* chosen = nullptr;

void make_ways() {
    for (const built_way& built : built_ways) {
        if (built.runs()) {
            ways_here.ways[ways_here.count++] = built.table;
        }
    }
}

}  // namespace

#if defined(PAX2VOK_AVX2_WAY)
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

const way_list& ways_this_machine_runs() {
    if (ways_here.count == 0) {
        make_ways();
    }
    return ways_here;
}

const way& best_way_allowed(const char* wanted) {
    const way_list& ways = ways_this_machine_runs();
    if (wanted == nullptr) {
        return *ways.ways[0];
    }
    // The best way at or below the one named, in the order best first.
    std::size_t named = 0;
    while (named < std::size(way_order) && std::strcmp(way_order[named], wanted) != 0) {
        ++named;
    }
    for (std::size_t k = 0; k < ways.count; ++k) {
        for (std::size_t below = named; below < std::size(way_order); ++below) {
            if (std::strcmp(ways.ways[k]->name, way_order[below]) == 0) {
                return *ways.ways[k];
            }
        }
    }
    return portable_way;
}

way_list ways_this_build_has() {
    way_list ways;
    for (const built_way& built : built_ways) {
        ways.ways[ways.count++] = built.table;
    }
    return ways;
}

const way& chosen_way() {
    if (chosen == nullptr) {
        chosen = &best_way_allowed(std::getenv("PAX2VOK_WAYS"));
    }
    return *chosen;
}

}  // namespace pax2vok::kernels
