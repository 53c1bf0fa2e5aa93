// Every way there is, in any build, best first: the one list from which the
// names, the order in which PAX2VOK_WAYS refuses ways (way_order), the
// dispatcher's ways and processor checks, the kernel files of the build and
// the ways the end-to-end suite runs with are all made. CMakeLists.txt reads
// the lines below as they stand: one way a line, WAY(name, "its file under
// src/kernels"). The last way is the portable one, which every build has
// and every processor runs.
//
// For a way name, kernels/instruction_sets.h decides whether this build has
// it (PAX2VOK_BUILDS(name), 1 or 0), the way's file defines the table
// name_way inside #if PAX2VOK_BUILDS(name), and its instruction set's folder
// defines processor_runs_name(), which asks the processor once.
#pragma once

#include "kernels/instruction_sets.h"

// clang-format off
#define PAX2VOK_EVERY_WAY(WAY)              \
    WAY(avx2, "x86/avx2.cpp")               \
    WAY(sse2, "x86/sse2.cpp")               \
    WAY(portable, "portable/portable.cpp")
// clang-format on

// What PAX2VOK_IF_BUILT(name, ...) gives: its other arguments where this
// build has the way, else nothing.
#define PAX2VOK_IF_BUILT(name, ...) PAX2VOK_IF_BUILT_IS(PAX2VOK_BUILDS(name), __VA_ARGS__)
#define PAX2VOK_IF_BUILT_IS(built, ...) PAX2VOK_IF_BUILT_PASTE(built, __VA_ARGS__)
#define PAX2VOK_IF_BUILT_PASTE(built, ...) PAX2VOK_IF_BUILT_##built(__VA_ARGS__)
#define PAX2VOK_IF_BUILT_1(...) __VA_ARGS__
#define PAX2VOK_IF_BUILT_0(...)
