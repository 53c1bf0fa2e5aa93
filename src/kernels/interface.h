// What the fast ways are written against, and all they know of the rest:
// the bytes of the input block and the slack behind them, the lists of line
// ends and of data lines that the reader hands them a span at a time, and the
// places in the output buffers that they store lines at. A way includes this
// and format.h (and kernels/generic.h, the loops the ways share); never the
// reader or the streams, which include this in turn.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "format.h"
#include "output_stream.h"
#include "piece.h"
#include "text_encoding.h"

namespace pax2vok {

// Bytes behind the data that may be loaded (never used) by scans that look
// at several bytes at once: up to two chunks of 64 bytes past the last one
// that holds data (a finder looks at the chunk after each chunk, and a
// line's 16 bytes may start in the last). They stay zero.
inline constexpr std::size_t input_slack = 128;
// The line ends are listed this many bytes of input at a time: a list that
// stays in the first-level cache, and one mispredicted branch per span
// rather than one per line.
inline constexpr std::size_t line_end_span = 4096;

// Folds every CR LF pair of bytes [from, stop) of a block (the CR is
// overwritten by a LF, so that the piece that ends in the pair can end one
// byte early, in place) and lists the offset of every LF there, in order;
// gives the end of the list. It loads up to 64 bytes past stop and one byte
// before from, and stores up to eight offsets (never used) past the end of
// the list. The bytes past stop may be slack or stale: nothing there is
// folded or listed. One of the fast ways.
using line_end_lister = std::uint32_t* (*)(unsigned char* buffer, std::size_t from,
                                           std::size_t stop, std::uint32_t* list);

// The complete lines ahead of the reader, a span at a time. Among them a
// data line starts where a line starts (after a LF, or where the reader
// stands at a line start), with a '#', a ':' at the separator's offset and
// no LF in between: the fast ways find these from bit masks of the span's
// bytes, and every other line costs nothing of its own. As the LF ends every
// token, a complete line gives the same token and row whether it is cut into
// pieces or not; so a data line of more than one piece gives what its first
// piece gives.
inline constexpr std::size_t data_line_span = line_end_span;
// The finders look at the bytes a chunk of this many at a time.
inline constexpr std::size_t data_line_chunk = 64;
inline constexpr std::size_t data_line_span_chunks = data_line_span / data_line_chunk;
static_assert(data_line_span % data_line_chunk == 0);
// A data line takes at least six bytes with its LF, so that no chunk holds
// the starts of more than this many (11).
inline constexpr std::size_t most_data_lines_in_chunk =
    (data_line_chunk + format::shortest_data_line) / (format::shortest_data_line + 1);

struct data_line_list {
    // The chunks of the span that hold data lines, count of them: bit k of
    // starts[i] is set when a data line starts at byte k of the chunk at
    // offset chunks[i] of pax.in.buffer. One place more than a span has
    // chunks: walk_listed_starts reads the place after the last.
    std::array<std::uint64_t, data_line_span_chunks + 1> starts{};
    std::array<std::uint32_t, data_line_span_chunks + 1> chunks{};
    std::size_t count = 0;
};

// A span of the complete lines ahead: bytes [from, stop) of pax.in.buffer,
// the first of which starts a line when at_line_start says so. Its last line
// may go on past stop; bytes up to stop + input_slack may be loaded.
struct line_span {
    std::size_t from = 0;
    std::size_t stop = 0;
    bool at_line_start = true;
};

// The first piece of the listed data line at start. Its length is given as
// the longest a piece can be: the line's end ends its token anyway, and the
// bytes behind the line may be loaded.
inline piece listed_piece(const unsigned char* start) {
    return {start, format::longest_piece, true};
}

// What a fast way's finder does with the bytes of one span, [from, stop) of
// buffer, whose first byte starts a line when at_line_start says so: for each
// chunk of 64 bytes from from on that holds the start of a listed line,
// stores the starts (bits for bytes at or past stop are clear) and the
// chunk's offset, and gives the number of such chunks. The lines listed are
// the data lines, or (for the uniform spans) every line that starts with
// '#', up to 32 in a chunk. Bytes up to stop + input_slack are loaded, and
// one place past the count of each list may be written.
using data_line_finder = std::size_t (*)(const unsigned char* buffer, std::size_t from,
                                         std::size_t stop, bool at_line_start,
                                         std::uint64_t* starts, std::uint32_t* chunks);

}  // namespace pax2vok

// The one loop over the starts of the lines that a finder listed
// (data_line_list, above), which the writers that take listed lines
// one at a time share: the fast ways' listed-lines writers, their uniform
// writer of SSE2, and the conversion's one-by-one steps on a terminal.
//
// Internal linkage, as in kernels/generic.h: each file that includes it
// builds its own copy, for its own instruction set, into its own loops.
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
        // Each chunk's place in the list is read a chunk ahead, before the
        // lines of the chunk before are stored: the compiler may not move a
        // load past a byte store (which may alias it), and read after them
        // it cost mixed text a twentieth more time.
        const unsigned char* chunk = buffer + lines.chunks[k];
        std::uint64_t starts = lines.starts[k];
        do {
            const unsigned char* const next_chunk = buffer + lines.chunks[k + 1];
            const std::uint64_t next_starts = lines.starts[k + 1];
            // A listed chunk holds at least one start.
            do {
                if (!put_line(chunk + lowest_set_bit(starts))) {
                    return;
                }
                starts &= starts - 1;
            } while (starts != 0);
            chunk = next_chunk;
            starts = next_starts;
        } while (++k != stop);
    }
}

}  // namespace

// The echo lines and row lines of the data lines of a list, chunks at a
// time: room is made for as many lines as a chunk can hold where less is
// left, then the lines of as many chunks as the room left holds are written
// with no other check. Stops when a write of the vok file fails.
using listed_lines_writer = void (*)(const unsigned char* buffer, const data_line_list& lines,
                                     output_stream& echo, output_place& echo_place,
                                     output_stream& vok, output_place& vok_place);

// The lines of a span that the way's find_hash_lines listed, written on the guess that
// every one is a data line whose token has token_length bytes (a short or a
// full row). The echo lines and row lines go to the two places, which need
// uniform_span_echo_room and uniform_span_row_room bytes of room; the places
// are moved past them only where the guess holds. Gives the token length the
// lines share: the short or full row's where all are data lines whose tokens
// have that length (whatever the guess), the guess where the span has no
// such line, else 0. Loads up to input_slack bytes past the span's stop.
using uniform_span_writer = int (*)(const unsigned char* buffer, const data_line_list& lines,
                                    int token_length, output_place& echo_place,
                                    output_place& vok_place);

// The same for a span that take_line_span gave, its lines taken at the
// stride of its first whole line (at most 16 bytes with its LF) without a
// list. Gives the guess where every line that starts in the span has that
// length, a '#' first, and is a data line whose token has the length
// guessed (or where no line starts in it); it may give the other row kind's
// token length where every such line is a data line of that kind (and keeps
// nothing), as a way without a uniform_span_writer learns the kind from it;
// else 0.
using stride_span_writer = int (*)(const unsigned char* buffer, const line_span& span,
                                   int token_length, output_place& echo_place,
                                   output_place& vok_place);

struct way {
    const char* name = nullptr;
    line_end_lister list_line_ends = nullptr;
    data_line_finder find_data_lines = nullptr;
    data_line_finder find_hash_lines = nullptr;
    listed_lines_writer put_listed_lines = nullptr;
    // Both null where the way writes no uniform span: a span is then always
    // taken the general way. A way may have the stride writer alone (the
    // portable one): only spans of one stride are then guessed.
    uniform_span_writer put_uniform_span = nullptr;
    stride_span_writer put_stride_span = nullptr;
    // The units between lone surrogates in UTF-16 input (text_encoding.h): the
    // portable way takes the plain step, the others units a register at a
    // time.
    utf16_units_decoder decode_utf16_units = nullptr;
};

// Room one data line's stores need: the longest token, its tail stored eight
// bytes at a time (and never less than the 32 bytes that the AVX2 way stores
// of a line's start); the row stored 16 bytes at a time. A data line takes at
// least six bytes with its LF, so that no chunk of 64 bytes holds the starts
// of more than most_data_lines_in_chunk, and the listed-lines writer makes
// room for that many at a time.
inline constexpr std::size_t echo_line_room = format::longest_piece + 8;
static_assert(echo_line_room >= 32);
inline constexpr std::size_t row_line_room = 16;
inline constexpr std::size_t chunk_echo_room = most_data_lines_in_chunk * echo_line_room;
inline constexpr std::size_t chunk_row_room = most_data_lines_in_chunk * row_line_room;
static_assert(output_least_capacity >= chunk_echo_room);

// A line that starts with '#' takes at least two bytes with its LF, so that a
// span holds at most this many; each takes at most 18 bytes of echo line and
// 10 of row line, and the last may be stored twice, 16 bytes at a time.
inline constexpr std::size_t most_hash_lines_in_span = data_line_span / 2 + 1;
inline constexpr std::size_t uniform_span_echo_room =
    (most_hash_lines_in_span + 1) * format::echo_line_size(format::full_row_token_length) + 16;
inline constexpr std::size_t uniform_span_row_room =
    (most_hash_lines_in_span + 1) * (format::row_size + format::line_end_size) + 16;
// Buffers sized to a small file take the same ways as large ones.
static_assert(output_least_capacity >= uniform_span_echo_room);

}  // namespace pax2vok::kernels
