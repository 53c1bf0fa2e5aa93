// The fast ways of the conversion's inner steps, and the one place that
// picks them. A way is a table of functions, all written for one instruction
// set, in the folder of that set under kernels/; kernels/way_list.h lists
// them, best first, and the portable one (plain C++, which every build has
// and which reads as the rules do) last. kernels/dispatch.cpp checks the
// processor once and hands out the best way it runs; the conversion asks for
// it once a run and calls it once a span of input, never once a line.
//
// Every function of every way gives the same bytes as the plain functions of
// the reader and the writer; tests/unit holds each way this machine runs
// against the model in tests/model.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "kernels/interface.h"
#include "kernels/way_list.h"

namespace pax2vok::kernels {

// Every way there is, in any build, best first (kernels/way_list.h): the
// order in which PAX2VOK_WAYS refuses them (see chosen_way).
#define PAX2VOK_WAY_NAME(name, file) #name,
inline constexpr const char* way_order[] = {PAX2VOK_EVERY_WAY(PAX2VOK_WAY_NAME)};
#undef PAX2VOK_WAY_NAME

// The names of the ways this build has, best first: kernels/dispatch.cpp
// offers each of them, in this order (tests/unit/ways_test.cpp holds them
// together).
#define PAX2VOK_BUILT_WAY_NAME(name, file) PAX2VOK_IF_BUILT(name, #name, )
inline constexpr const char* built_way_names[] = {PAX2VOK_EVERY_WAY(PAX2VOK_BUILT_WAY_NAME)};
#undef PAX2VOK_BUILT_WAY_NAME

// The ways this build has and this processor runs, best first; the portable
// way, last, is always among them.
struct way_list {
    std::array<const way*, std::size(way_order)> ways{};
    std::size_t count = 0;
};
const way_list& ways_this_machine_runs();
// Every way this build has, whether this processor runs it or not.
way_list ways_this_build_has();

// The way a run uses: the first of ways_this_machine_runs, unless the
// environment variable PAX2VOK_WAYS names a lesser one of way_order, for the
// tests that run the program with each way. It can only refuse ways: a name
// the processor does not run leaves the best way it runs below that name.
const way& chosen_way();
// What chosen_way gives for that name (nullptr: the variable is not set).
const way& best_way_allowed(const char* wanted);

// For each way of the build, whether the processor runs everything it uses
// (for AVX2: AVX2, BMI, BMI2, popcount, and a system that saves the AVX
// registers), asked of the processor on each call. Each is defined beside
// the ways of its instruction set.
#define PAX2VOK_PROCESSOR_CHECK(name, file) PAX2VOK_IF_BUILT(name, bool processor_runs_##name();)
PAX2VOK_EVERY_WAY(PAX2VOK_PROCESSOR_CHECK)
#undef PAX2VOK_PROCESSOR_CHECK

}  // namespace pax2vok::kernels
