// Counting the set bits of a mask without a call into the compiler's run-time
// library, so that the executable needs no library but the C library.
#pragma once

#include <bit>
#include <cstdint>

namespace pax2vok {

// The number of set bits of mask. Where the build's target has a count
// instruction, the compiler's own count is that one instruction. Elsewhere
// GCC would call libgcc's __popcountdi2, so the bits are added up in
// parallel instead: a few shifts, masks and one multiply, and no branch.
// (Code built for processors that have the instruction, in functions with a
// target attribute, uses _mm_popcnt_u64.)
inline int count_ones(std::uint64_t mask) {
#if defined(__POPCNT__) || defined(__aarch64__)
    return std::popcount(mask);
#else
    mask -= (mask >> 1) & 0x5555555555555555U;
    mask = (mask & 0x3333333333333333U) + ((mask >> 2) & 0x3333333333333333U);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0FU;
    return static_cast<int>((mask * 0x0101010101010101U) >> 56);
#endif
}

}  // namespace pax2vok
