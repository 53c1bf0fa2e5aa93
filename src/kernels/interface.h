// The one loop over the starts of the lines that a finder listed
// (data_line_list, pax_reader.h), which the writers that take listed lines
// one at a time share: the fast ways' listed-lines writers, their uniform
// writer of SSE2, and the conversion's one-by-one steps on a terminal.
//
// Internal linkage, as in kernels/generic.h: each file that includes it
// builds its own copy, for its own instruction set, into its own loops.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "pax_reader.h"

namespace pax2vok::kernels {
namespace {  // NOLINT(cert-dcl59-cpp,google-build-namespaces): one copy per file

// A 32-bit x86 build has no instruction for the bits of a 64-bit value: the
// compiler calls libgcc for each count, once a data line. There the lowest
// set bit of a 64-bit mask is found in its two 32-bit halves, with the
// compiler's builtin, which is always built in. Every other build takes the
// standard function.

// The number of the lowest set bit of a mask that has one. (Of a mask of
// none: 64, or 63 in a 32-bit x86 build; put_offsets stores such a number
// where it is never used.)
inline int lowest_set_bit(std::uint64_t mask) {
#if defined(__i386__)
    const auto low = static_cast<std::uint32_t>(mask);
    const auto high = static_cast<std::uint32_t>(mask >> 32);
    return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(high | 0x80000000U);
#else
    return std::countr_zero(mask);
#endif
}

// Calls put_line with the start of each listed line of buffer, in order.
// Before the lines of a chunk, when the chunks it allowed before are done,
// it asks chunks_ahead how many chunks it may take now before it asks again
// (0 stops the walk; true, one chunk): a writer that makes room for its
// lines asks once for as many chunks as both its buffers have room for, not
// once a chunk. The walk stops too where put_line gives false; a writer whose
// step cannot fail gives true, and the test goes.
template <class ChunksAhead, class PutLine>
inline void walk_listed_starts(const unsigned char* buffer, const data_line_list& lines,
                               ChunksAhead chunks_ahead, PutLine put_line) {
    std::size_t k = 0;
    while (k != lines.count) {
        const std::size_t ahead = chunks_ahead();
        if (ahead == 0) {
            return;
        }
        const std::size_t stop = lines.count - k > ahead ? k + ahead : lines.count;
        do {
            const unsigned char* const chunk = buffer + lines.chunks[k];
            // A listed chunk holds at least one start.
            std::uint64_t starts = lines.starts[k];
            do {
                if (!put_line(chunk + lowest_set_bit(starts))) {
                    return;
                }
                starts &= starts - 1;
            } while (starts != 0);
        } while (++k != stop);
    }
}

}  // namespace
}  // namespace pax2vok::kernels
