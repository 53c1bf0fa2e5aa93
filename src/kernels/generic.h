// The loops that every way shares, each written once over the steps that a
// way supplies for its instruction set (a chunk's masks, one data line's
// stores), and the tables they look up.
//
// Everything here has internal linkage: each kernel file builds its own copy
// for its own instruction set, and no copy built for one processor can be
// taken by the linker for a file built for another.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "format.h"
#include "kernels/interface.h"

namespace pax2vok::kernels {
namespace {  // NOLINT(cert-dcl59-cpp,google-build-namespaces): one copy per kernel file

// --- Chunk masks -------------------------------------------------------------
//
// The vector ways look at 64 bytes at a time, a chunk: bit k of a chunk's
// mask stands for byte k.

// A finder looks at the chunk after each chunk that starts before stop, and
// a line's first 16 bytes may start in the last.
static_assert(input_slack >= 2 * 64);

// Keeps the bits that stand for bytes before stop, of the chunk at from.
inline std::uint64_t bits_before(std::uint64_t mask, std::size_t from, std::size_t stop) {
    if (stop - from < 64) {
        mask &= (std::uint64_t{1} << (stop - from)) - 1;
    }
    return mask;
}

// --- Listing line ends -------------------------------------------------------

// Appends the offset of each set bit of mask to list: bit k stands for the
// byte at offset base + k. The first eight go out whatever their number, so
// that the usual few line ends of a chunk cost no branch; the count says how
// many of them are real.
inline std::uint32_t* put_offsets(std::uint32_t* list, std::uint32_t base, std::uint64_t mask) {
    // The compiler's count: one instruction where the target has it, else
    // libgcc's helper, linked into the executable (see CMakeLists.txt). Counts
    // written out here made the plain way a quarter slower on long lines.
    const int count = std::popcount(mask);
    for (int k = 0; k < 8; ++k) {
        list[k] = base + static_cast<std::uint32_t>(lowest_set_bit(mask));
        mask &= mask - 1;
    }
    for (int k = 8; k < count; ++k) {
        list[k] = base + static_cast<std::uint32_t>(lowest_set_bit(mask));
        mask &= mask - 1;
    }
    return list + count;
}

// The lister of a way, over its fold_and_mask: the step that folds the CR LF
// pairs of a chunk and gives the chunk's LF mask. The bytes of the last
// chunk past stop are slack or stale: they hold no CR LF that could be
// folded wrongly, and their bits are dropped here.
template <std::uint64_t (*fold_and_mask)(unsigned char*)>
inline std::uint32_t* list_line_ends(unsigned char* buffer, std::size_t from, std::size_t stop,
                                     std::uint32_t* list) {
    for (std::size_t at = from; at < stop; at += 64) {
        const std::uint64_t mask = bits_before(fold_and_mask(buffer + at), at, stop);
        // Long lines leave most chunks without a line end.
        if (mask == 0) {
            continue;
        }
        list = put_offsets(list, static_cast<std::uint32_t>(at), mask);
    }
    return list;
}

// --- Finding data lines ------------------------------------------------------

// Bit k: one of the bytes k + 1 to k + 3 is a LF, which ends the line before
// its separator; feeds are the chunk's LF bytes, feeds_after those of the
// chunk after it.
inline std::uint64_t ends_early(std::uint64_t feeds, std::uint64_t feeds_after) {
    static_assert(format::separator_offset == 4, "three shifts each way: bytes 1 to 3");
    return feeds >> 1 | feeds >> 2 | feeds >> 3 | feeds_after << 63 | feeds_after << 62 |
           feeds_after << 61;
}

// What a finder carries from one chunk to the next: the LF bytes of the
// chunk it looks at next, and whether that chunk's first byte starts a line.
struct finder_place {
    std::uint64_t feeds = 0;
    std::uint64_t line_start = 0;
    std::size_t kept = 0;
};

// The starts of the lines a chunk lists, over a way's heads_of, which gives
// the bytes a listed line starts with (a '#' with a ':' at the separator's
// offset, for data lines; every '#' otherwise): a listed line also starts a
// line (the byte before is a LF, or it is the span's first and the span
// starts a line), and a data line does not end before its separator. feeds
// and feeds_after are the LF bytes of the chunk and of the chunk after it,
// line_start bit 0 whether the chunk's first byte starts a line.
template <std::uint64_t (*heads_of)(const unsigned char*), bool data_lines>
inline std::uint64_t listed_starts(const unsigned char* chunk, std::uint64_t feeds,
                                   std::uint64_t feeds_after, std::uint64_t line_start) {
    std::uint64_t found = (feeds << 1 | line_start) & heads_of(chunk);
    if constexpr (data_lines) {
        found &= ~ends_early(feeds, feeds_after);
    }
    return found;
}

// A chunk's starts as listed_starts gives them.
using starts_step = std::uint64_t (*)(const unsigned char* chunk, std::uint64_t feeds,
                                      std::uint64_t feeds_after, std::uint64_t line_start);

// One chunk of a finder, over the way's feeds_of, which gives a chunk's LF
// bytes, and its starts_of. The LF bytes of each chunk are found once, as
// those of the chunk after, then of the chunk. The chunk's starts are
// stored, and kept when there are any, with no branch on what they are:
// lines of every kind come mixed. A chunk known to end before stop
// (before_stop) keeps all its bits.
template <std::uint64_t (*feeds_of)(const unsigned char*), starts_step starts_of,
          bool before_stop = false>
inline void find_in_chunk(const unsigned char* buffer, std::size_t at, std::size_t stop,
                          finder_place& place, std::uint64_t* starts, std::uint32_t* chunks) {
    const std::uint64_t feeds = place.feeds;
    const std::uint64_t feeds_after = feeds_of(buffer + at + 64);
    std::uint64_t found = starts_of(buffer + at, feeds, feeds_after, place.line_start);
    if constexpr (!before_stop) {
        found = bits_before(found, at, stop);
    }
    starts[place.kept] = found;
    chunks[place.kept] = static_cast<std::uint32_t>(at);
    place.kept += found != 0 ? 1 : 0;
    place.line_start = feeds >> 63;
    place.feeds = feeds_after;
}

// The finder of a way for every line that starts with '#' (the uniform
// spans, nearly all of whose lines do): every chunk the same way.
template <std::uint64_t (*feeds_of)(const unsigned char*),
          std::uint64_t (*heads_of)(const unsigned char*), bool data_lines>
inline std::size_t find_lines(const unsigned char* buffer, std::size_t from, std::size_t stop,
                              bool at_line_start, std::uint64_t* starts, std::uint32_t* chunks) {
    finder_place place{feeds_of(buffer + from), at_line_start ? 1U : 0U, 0};
    for (std::size_t at = from; at < stop; at += 64) {
        find_in_chunk<feeds_of, listed_starts<heads_of, data_lines>>(buffer, at, stop, place,
                                                                     starts, chunks);
    }
    return place.kept;
}

// The finder of a way for data lines, over its feeds_of and starts_of (a
// chunk's data-line starts) and marks_in_group, which tells whether a group
// of marker_group bytes holds a '#' anywhere. A group without one holds no
// data line and is passed over whole: of the chunk after it only its LF
// bytes are needed, and whether the group's last byte is a LF. Long lines
// of text leave most groups so. The test is made only after a group that
// kept fewer than two chunks, so that groups full of data lines cost
// nothing more, and a group of four chunks makes each branch a sure guess
// on both kinds of text (one chunk was not: many chunks among data lines
// hold no '#', and a test of each cost mixed text a sixth more time). The
// last chunks, too few for a group, are looked at one by one.
inline constexpr std::size_t marker_group = 4 * 64;

template <std::uint64_t (*feeds_of)(const unsigned char*), starts_step starts_of,
          bool (*marks_in_group)(const unsigned char*)>
inline std::size_t find_data_lines(const unsigned char* buffer, std::size_t from, std::size_t stop,
                                   bool at_line_start, std::uint64_t* starts,
                                   std::uint32_t* chunks) {
    finder_place place{feeds_of(buffer + from), at_line_start ? 1U : 0U, 0};
    std::size_t at = from;
    bool test = true;
    while (stop - at >= marker_group) {
        if (test && !marks_in_group(buffer + at)) {
            // This group and every one after it without a '#'.
            do {
                at += marker_group;
            } while (stop - at >= marker_group && !marks_in_group(buffer + at));
            place.line_start = buffer[at - 1] == format::line_feed ? 1U : 0U;
            place.feeds = feeds_of(buffer + at);
            continue;
        }
        const std::size_t kept_before = place.kept;
        for (std::size_t k = 0; k < marker_group / 64; ++k, at += 64) {
            find_in_chunk<feeds_of, starts_of, true>(buffer, at, stop, place, starts, chunks);
        }
        test = place.kept - kept_before < 2;
    }
    for (; at < stop; at += 64) {
        find_in_chunk<feeds_of, starts_of>(buffer, at, stop, place, starts, chunks);
    }
    return place.kept;
}

// --- Uniform spans -------------------------------------------------------------

// Calls write with the token length guessed for a uniform span (a short or a
// full row) as a constant, so that each way's writers are built once for
// each kind of row, their fixed bytes known.
template <class Write>
inline int with_guessed_length(int token_length, Write write) {
    constexpr int short_row = format::short_row_token_length;
    constexpr int full_row = format::full_row_token_length;
    return token_length == short_row ? write(std::integral_constant<int, short_row>{})
                                     : write(std::integral_constant<int, full_row>{});
}

// The sizes of the lines of a uniform span whose tokens have token_length
// bytes (a short or a full row), which the ways' uniform and stride writers
// build in. A line's first 16 bytes hold all of a short row's echo line, all
// but the line end of a full row's.
template <int token_length>
struct uniform_line_sizes {
    static constexpr bool short_row =
        format::row_kind_of(token_length) == format::row_kind::short_row;
    static_assert(short_row || format::row_kind_of(token_length) == format::row_kind::full_row);
    static constexpr std::size_t echo_size =
        static_cast<std::size_t>(format::echo_line_size(token_length));
    static constexpr std::size_t row_size = format::row_size + format::line_end_size;
    static_assert(short_row ? echo_size <= 16 : echo_size == 16 + format::line_end_size);
};

// --- Writing listed lines ----------------------------------------------------

// The bytes that follow a token on its echo line (format::put_echo_tail) for
// every token length, stored eight bytes at a time (the bytes past the size
// are overwritten by what comes next). The bytes and the sizes are kept
// apart, in entries of 8 and of 1 byte, which a load can index with the
// token length as it is.
struct echo_tail_table {
    std::array<std::array<unsigned char, 8>, format::longest_piece + 1> bytes{};
    std::array<std::uint8_t, format::longest_piece + 1> sizes{};
};

constexpr echo_tail_table make_echo_tails() {
    static_assert(format::longest_echo_tail <= 8);
    echo_tail_table tails{};
    for (int length = 0; length <= format::longest_piece; ++length) {
        std::array<unsigned char, 8>& tail = tails.bytes[static_cast<std::size_t>(length)];
        unsigned char* const end = format::put_echo_tail(tail.data(), length);
        tails.sizes[static_cast<std::size_t>(length)] =
            static_cast<std::uint8_t>(end - tail.data());
    }
    return tails;
}

inline constexpr echo_tail_table echo_tails = make_echo_tails();

inline unsigned char* put_echo_tail(unsigned char* at, std::size_t token_size) {
    std::memcpy(at, echo_tails.bytes[token_size].data(), 8);
    const std::size_t size = echo_tails.sizes[token_size];
    return at + size;
}

// --- The row rule as the fast ways build it in ------------------------------
//
// The fast ways make a short row by putting a filler after each of the
// first four cells (an interleave), and a full row by copying the eight
// cells in order. Each way that does so asserts that this is still the rule.

constexpr bool short_row_is_cells_with_fillers_between() {
    for (int k = 0; k < format::row_size; ++k) {
        const int cell = format::first_cell + k / 2;
        if (format::row_byte_source(format::row_kind::short_row, k) != (k % 2 == 0 ? cell : -1)) {
            return false;
        }
    }
    return format::short_row_cells * 2 == format::row_size;
}

constexpr bool full_row_is_cells_in_order() {
    for (int k = 0; k < format::row_size; ++k) {
        if (format::row_byte_source(format::row_kind::full_row, k) != format::first_cell + k) {
            return false;
        }
    }
    return format::full_row_cells == format::row_size;
}

// What each token length makes of a row line, looked up rather than worked
// out with compares: whether to keep the short row (a pick of all ones) or
// the full one, and the number of row bytes kept (8, or 0 for an empty row
// line). Kept apart in entries of 8 and of 1 byte, which a load can index
// with the token length as it is.
struct row_kind_table {
    std::array<std::uint64_t, format::longest_piece + 1> pick_short{};
    std::array<std::uint8_t, format::longest_piece + 1> sizes{};
};

constexpr row_kind_table make_row_kinds() {
    row_kind_table kinds{};
    for (int length = 0; length <= format::longest_piece; ++length) {
        const format::row_kind kind = format::row_kind_of(length);
        const auto at = static_cast<std::size_t>(length);
        kinds.pick_short[at] = kind == format::row_kind::short_row ? ~std::uint64_t{0} : 0;
        kinds.sizes[at] = static_cast<std::uint8_t>(format::row_bytes(kind));
    }
    return kinds;
}

inline constexpr row_kind_table row_kinds = make_row_kinds();

// What each token length makes of a data line's two lines, for the vector
// ways, in one entry that one index (the token length, shifted) reaches. A
// row line is 16 bytes stored, of which row_size count: the cells taken
// from the line's first 16 bytes, put in place either by a byte shuffle
// (row_cells: where each byte comes from, 0x80 from nowhere) or by keeping
// the full row's cells as they stand (full_cells) or a short row's widened
// with fillers (short_cells); then the fixed bytes added (row_fill: the
// fillers and the line end). The echo line's tail is stored eight bytes at a
// time; the bytes stored past a size are overwritten by what comes next.
struct listed_line_entry {
    std::array<unsigned char, 16> row_cells{};
    std::array<unsigned char, 16> row_fill{};
    std::array<unsigned char, 16> full_cells{};
    std::array<unsigned char, 16> short_cells{};
    std::array<unsigned char, 8> echo_tail{};
    // Words that an add can take as they stand.
    std::uint64_t echo_size = 0;
    std::uint64_t row_size = 0;
    std::array<unsigned char, 40> unused{};
};
static_assert(sizeof(listed_line_entry) == 128, "an entry is reached by one shift");

constexpr listed_line_entry listed_line_entry_for(int token_length) {
    static_assert(format::row_size + format::line_end_size <= 16);
    static_assert(format::longest_echo_tail <= 8);
    // A cell is taken from the line's first 16 bytes.
    static_assert(format::first_cell + format::full_row_cells <= 16);
    listed_line_entry entry{};
    const format::row_kind kind = format::row_kind_of(token_length);
    const int row_bytes = format::row_bytes(kind);
    for (int k = 0; k < 16; ++k) {
        const int source = k < row_bytes ? format::row_byte_source(kind, k) : -1;
        const auto at = static_cast<std::size_t>(k);
        entry.row_cells[at] = static_cast<unsigned char>(source < 0 ? 0x80 : source);
        entry.row_fill[at] = k < row_bytes && source < 0 ? format::filler : 0;
        entry.full_cells[at] = kind == format::row_kind::full_row && k < row_bytes ? 0xFF : 0;
        entry.short_cells[at] = kind == format::row_kind::short_row && k < row_bytes ? 0xFF : 0;
    }
    entry.row_fill[static_cast<std::size_t>(row_bytes)] = format::line_end[0];
    entry.row_fill[static_cast<std::size_t>(row_bytes) + 1] = format::line_end[1];
    format::put_echo_tail(entry.echo_tail.data(), token_length);
    entry.echo_size = static_cast<std::uint64_t>(format::echo_line_size(token_length));
    const int row_line_size = row_bytes + format::line_end_size;
    entry.row_size = static_cast<std::uint64_t>(row_line_size);
    return entry;
}

struct listed_line_table {
    alignas(128) std::array<listed_line_entry, format::longest_piece + 1> entries{};
};

constexpr listed_line_table make_listed_lines() {
    listed_line_table table{};
    for (int length = 0; length <= format::longest_piece; ++length) {
        table.entries[static_cast<std::size_t>(length)] = listed_line_entry_for(length);
    }
    return table;
}

inline constexpr listed_line_table listed_lines = make_listed_lines();

// The number of chunks whose lines fit in the room left at both places.
inline std::size_t chunks_with_room(const output_place& echo_place, const output_place& vok_place) {
    const auto echo_chunks =
        static_cast<std::size_t>(echo_place.room_end - echo_place.at) / chunk_echo_room;
    const auto row_chunks =
        static_cast<std::size_t>(vok_place.room_end - vok_place.at) / chunk_row_room;
    return echo_chunks < row_chunks ? echo_chunks : row_chunks;
}

// The listed-lines writer of a way, over its put_data_line: the echo line
// and the row line of the data line at the start of a listed piece, stored
// at the two places, which have room for them. Room is made for a chunk's
// lines where less is left, and then the chunks that fit in what is left
// are written with no check. A call would cost in this loop, so each way's
// put_data_line is built into it. The places are copied into locals, which
// the compiler can keep in registers, where the caller's would be loaded
// again after every byte stored (a byte store may alias anything).
template <void (*put_data_line)(output_place&, output_place&, const piece&)>
inline void put_listed_lines(const unsigned char* buffer, const data_line_list& lines,
                             output_stream& echo, output_place& echo_place, output_stream& vok,
                             output_place& vok_place) {
    output_place echo_at = echo_place;
    output_place vok_at = vok_place;
    walk_listed_starts(
        buffer, lines,
        [&] {
            make_room(echo, echo_at, chunk_echo_room);
            make_room(vok, vok_at, chunk_row_room);
            return vok.failed ? 0 : chunks_with_room(echo_at, vok_at);
        },
        [&](const unsigned char* start) {
            put_data_line(echo_at, vok_at, listed_piece(start));
            return true;
        });
    echo_place = echo_at;
    vok_place = vok_at;
}

}  // namespace
}  // namespace pax2vok::kernels
