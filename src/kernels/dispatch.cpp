// The one place that picks a way: it asks the processor once what it runs,
// and hands out the ways of this build it can run, the best first.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "kernels/ways.h"

namespace pax2vok::kernels {

#define PAX2VOK_WAY_TABLE(name, file) PAX2VOK_IF_BUILT(name, extern const way name##_way;)
PAX2VOK_EVERY_WAY(PAX2VOK_WAY_TABLE)
#undef PAX2VOK_WAY_TABLE

namespace {

// Every way this build has, best first, with the check of the processor
// that allows it: the one list that both the ways handed out and the tests
// take theirs from.
struct built_way {
    const way* table;
    bool (*runs)();
};
#define PAX2VOK_BUILT_WAY(name, file) PAX2VOK_IF_BUILT(name, {&name##_way, processor_runs_##name}, )
const built_way built_ways[] = {PAX2VOK_EVERY_WAY(PAX2VOK_BUILT_WAY)};
#undef PAX2VOK_BUILT_WAY
static_assert(std::size(built_ways) <= way_list{}.ways.size());

// The last way of the list is in every build, and every processor runs it:
// the one that is left when every other is refused.
static_assert(std::string_view(built_way_names[std::size(built_way_names) - 1]) ==
              way_order[std::size(way_order) - 1]);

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
    return *ways.ways[ways.count - 1];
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
