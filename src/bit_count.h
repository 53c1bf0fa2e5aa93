// Counting the set bits of a mask, in one place for every way.
#pragma once

#include <bit>
#include <cstdint>

namespace pax2vok {

// The number of set bits of mask. Where the build's target has a count
// instruction, the compiler's count is that one instruction; elsewhere GCC
// calls libgcc's __popcountdi2, which the executable links statically (see
// CMakeLists.txt), so that it needs no run-time library but the C library.
// Counts written out here (by shifts and a multiply, or by a table of the
// bytes' counts, inline or not) made the plain way a quarter slower on long
// lines, as measured, with about as many instructions. Code built for processors that have the instruction, in
// functions with a target attribute, uses _mm_popcnt_u64.
inline int count_ones(std::uint64_t mask) {
    return std::popcount(mask);
}

}  // namespace pax2vok
