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

// Calls put_line with the start of each listed line of buffer, in order, and
// before the lines of each chunk, at_chunk. The walk stops where either gives
// false; a writer whose step cannot fail gives true, and the test goes.
template <class AtChunk, class PutLine>
inline void walk_listed_starts(const unsigned char* buffer, const data_line_list& lines,
                               AtChunk at_chunk, PutLine put_line) {
    for (std::size_t k = 0; k != lines.count; ++k) {
        if (!at_chunk()) {
            return;
        }
        const unsigned char* const chunk = buffer + lines.chunks[k];
        // A listed chunk holds at least one start.
        std::uint64_t starts = lines.starts[k];
        do {
            if (!put_line(chunk + std::countr_zero(starts))) {
                return;
            }
            starts &= starts - 1;
        } while (starts != 0);
    }
}

}  // namespace
}  // namespace pax2vok::kernels
