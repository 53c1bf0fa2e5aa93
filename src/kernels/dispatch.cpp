// The one place that picks a way: it asks the processor once what it runs,
// and hands out the ways of this build it can run, the best first.
#include <cstdlib>
#include <cstring>

#include "kernels/instruction_sets.h"
#include "kernels/ways.h"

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
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0;
#endif
}
#endif

#if defined(PAX2VOK_AVX2_WAY)
// Everything PAX2VOK_AVX2_TARGET code uses.
bool processor_runs_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
#endif

way_list make_ways() {
    way_list list;
#if defined(PAX2VOK_AVX2_WAY)
    if (processor_runs_avx2()) {
        list.ways[list.count++] = &avx2_way;
    }
#endif
#if defined(PAX2VOK_SSE2_WAY)
    if (processor_runs_sse2()) {
        list.ways[list.count++] = &sse2_way;
    }
#endif
    list.ways[list.count++] = &portable_way;
    return list;
}

}  // namespace

const way_list& ways_this_machine_runs() {
    static const way_list ways = make_ways();
    return ways;
}

const way& best_way_allowed(const char* wanted) {
    const way_list& ways = ways_this_machine_runs();
    if (wanted == nullptr) {
        return *ways.ways[0];
    }
    // The best way at or below the one named, in the order best first.
    static const char* const order[] = {"avx2", "sse2", "portable"};
    std::size_t named = 0;
    while (named < std::size(order) && std::strcmp(order[named], wanted) != 0) {
        ++named;
    }
    for (std::size_t k = 0; k < ways.count; ++k) {
        for (std::size_t below = named; below < std::size(order); ++below) {
            if (std::strcmp(ways.ways[k]->name, order[below]) == 0) {
                return *ways.ways[k];
            }
        }
    }
    return portable_way;
}

const way& chosen_way() {
    static const way& chosen = best_way_allowed(std::getenv("PAX2VOK_WAYS"));
    return chosen;
}

}  // namespace pax2vok::kernels
