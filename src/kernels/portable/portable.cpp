// The portable way: plain C++ for any processor, the fallback of every build,
// and the way that reads as the rules do. The LF masks are made eight bytes
// at a time in 64-bit words, and a data line's '#' and ':' looked at only
// where a line starts; one data line is cut and stored a machine word at a
// time, its row picked from both kinds without a branch.
#include "kernels/instruction_sets.h"

#if PAX2VOK_BUILDS(portable)

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "format.h"
#include "kernels/generic.h"
#include "kernels/interface.h"
#include "kernels/ways.h"

namespace pax2vok::kernels {
namespace {

// --- Words of eight bytes ----------------------------------------------------
//
// The vector ways' steps in plain integer arithmetic, on 64-bit words of
// eight bytes each. A word holds byte k of the eight in its bits 8k to
// 8k + 7 whatever the processor's byte order, so that a mask's bit k stands
// for byte k on a big-endian processor too.

// A word in memory's order from one in the order above, and back: the same
// swap either way, and none on a little-endian processor.
inline std::uint64_t swap_on_big_endian(std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) {
#if defined(__GNUC__)
        return __builtin_bswap64(word);
#else
        std::uint64_t swapped = 0;
        for (int k = 0; k < 8; ++k) {
            swapped = swapped << 8 | (word >> (8 * k) & 0xFF);
        }
        return swapped;
#endif
    }
    return word;
}

inline std::uint64_t load_word(const unsigned char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return swap_on_big_endian(word);
}

inline void store_word(unsigned char* at, std::uint64_t word) {
    word = swap_on_big_endian(word);
    std::memcpy(at, &word, sizeof word);
}

constexpr std::uint64_t every_byte(unsigned char byte) {
    return 0x0101010101010101ULL * byte;
}

constexpr std::uint64_t low_bits = every_byte(0x7F);
constexpr std::uint64_t top_bits = every_byte(0x80);

// The top bit of each byte of word that is zero, and no other bit. A byte's
// low seven bits plus 0x7F reach its top bit unless they are all clear, and
// never carry into the next byte, so no byte's result depends on another's.
constexpr std::uint64_t zero_bytes(std::uint64_t word) {
    return ~(((word & low_bits) + low_bits) | word) & top_bits;
}

// A word with byte at byte 1 and, around it, the bytes of around.
constexpr std::uint64_t word_around(unsigned byte, std::uint64_t around) {
    return (around & ~std::uint64_t{0xFF00}) | std::uint64_t{byte} << 8;
}

// The test is exact for every byte, whatever the bytes beside it.
constexpr bool zero_bytes_are_exact() {
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (const std::uint64_t around : {std::uint64_t{0}, ~std::uint64_t{0}}) {
            const std::uint64_t tops = zero_bytes(word_around(byte, around));
            if (((tops >> 15 & 1) != 0) != (byte == 0)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(zero_bytes_are_exact());

inline std::uint64_t equal_bytes(std::uint64_t word, unsigned char byte) {
    return zero_bytes(word ^ every_byte(byte));
}

// The top bits of a word's bytes (the others clear) as the eight bits of a
// mask, bit k for byte k: the multiply moves the bit of byte k to bit 56 + k,
// and no two of the bits it adds up meet, so nothing carries.
constexpr std::uint64_t mask_of_tops(std::uint64_t tops) {
    return (tops >> 7) * 0x0102040810204080ULL >> 56;
}

constexpr bool tops_gather_in_order() {
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint64_t tops = 0;
        for (unsigned k = 0; k < 8; ++k) {
            tops |= std::uint64_t{mask >> k & 1U} << (8 * k + 7);
        }
        if (mask_of_tops(tops) != mask) {
            return false;
        }
    }
    return true;
}
static_assert(tops_gather_in_order());

// Folds the CR LF pairs of a chunk and gives its LF mask. Byte -1 is the
// last byte of the chunk before (or of the data kept from the block before):
// the word that ends in byte 8w + 6 holds the CR of each pair whose LF is in
// word w, at the LF's place in it. A chunk without a LF is done after the
// mask.
std::uint64_t fold_and_mask_portable(unsigned char* chunk) {
    std::uint64_t feeds[8];
    std::uint64_t mask = 0;
    for (int w = 0; w < 8; ++w) {
        feeds[w] = equal_bytes(load_word(chunk + 8 * w), format::line_feed);
        mask |= mask_of_tops(feeds[w]) << (8 * w);
    }
    if (mask == 0) {
        return 0;
    }
    // CR ^ LF: turns one into the other, with no carry out of a byte.
    constexpr std::uint64_t swap = format::carriage_return ^ format::line_feed;
    static_assert(swap < 0x80);
    for (int w = 0; w < 8; ++w) {
        unsigned char* const before = chunk + 8 * w - 1;
        const std::uint64_t bytes = load_word(before);
        const std::uint64_t folds = equal_bytes(bytes, format::carriage_return) & feeds[w];
        store_word(before, bytes ^ (folds >> 7) * swap);
    }
    return mask;
}

template <unsigned char byte>
std::uint64_t equal_bytes_portable(const unsigned char* chunk) {
    std::uint64_t mask = 0;
    for (int w = 0; w < 8; ++w) {
        mask |= mask_of_tops(equal_bytes(load_word(chunk + 8 * w), byte)) << (8 * w);
    }
    return mask;
}

std::uint32_t* list_line_ends_portable(unsigned char* buffer, std::size_t from, std::size_t stop,
                                       std::uint32_t* list) {
    return list_line_ends<fold_and_mask_portable>(buffer, from, stop, list);
}

// A chunk's data-line starts (listed_starts in generic.h) with the heads
// looked at only where a line starts: the LF bytes come eight at a time,
// but a word holds few line starts, and a '#' and a ':' tested at each of
// them cost less than testing every byte (the vector ways test 16 or 32 at
// once).
std::uint64_t data_starts_portable(const unsigned char* chunk, std::uint64_t feeds,
                                   std::uint64_t feeds_after, std::uint64_t line_start) {
    std::uint64_t lines = (feeds << 1 | line_start) & ~ends_early(feeds, feeds_after);
    std::uint64_t found = 0;
    for (; lines != 0; lines &= lines - 1) {
        const auto k = static_cast<std::size_t>(std::countr_zero(lines));
        // Both bytes tested, with no branch on the first: most lines of
        // most files start with '#', but not all.
        const unsigned head =
            static_cast<unsigned>(chunk[k] == format::marker) &
            static_cast<unsigned>(chunk[k + format::separator_offset] == format::separator);
        found |= static_cast<std::uint64_t>(head) << k;
    }
    return found;
}

// Some top bit set where word has a zero byte, none where it has none (which
// byte is not told, and other bits may be set): the lowest zero byte borrows
// and sets its own top bit, and no byte below it borrows. Fewer steps than
// zero_bytes, for a group's one answer.
constexpr std::uint64_t any_zero_byte(std::uint64_t word) {
    return (word - every_byte(1)) & ~word;
}

// The answer is exact for every byte, between bytes that are not zero.
constexpr bool any_zero_byte_is_exact() {
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (const std::uint64_t around : {every_byte(1), every_byte(0x80), ~std::uint64_t{0}}) {
            const bool any = (any_zero_byte(word_around(byte, around)) & top_bits) != 0;
            if (any != (byte == 0)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(any_zero_byte_is_exact());

// Whether a group of marker_group bytes holds a '#': whether any of its
// words, every byte xored with '#', has a zero byte (in whatever order the
// bytes stand).
bool marks_in_group_portable(const unsigned char* group) {
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < marker_group; k += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, group + k, sizeof word);
        any |= any_zero_byte(word ^ every_byte(format::marker));
    }
    return (any & top_bits) != 0;
}

std::size_t find_data_lines_portable(const unsigned char* buffer, std::size_t from,
                                     std::size_t stop, bool at_line_start, std::uint64_t* starts,
                                     std::uint32_t* chunks) {
    return find_data_lines<equal_bytes_portable<format::line_feed>, data_starts_portable,
                           marks_in_group_portable>(buffer, from, stop, at_line_start, starts,
                                                    chunks);
}

std::size_t find_hash_lines_portable(const unsigned char* buffer, std::size_t from,
                                     std::size_t stop, bool at_line_start, std::uint64_t* starts,
                                     std::uint32_t* chunks) {
    return find_lines<equal_bytes_portable<format::line_feed>, equal_bytes_portable<format::marker>,
                      false>(buffer, from, stop, at_line_start, starts, chunks);
}

// The short row of the first four cells in the low half of a word of cells:
// each cell followed by a filler.
inline std::uint64_t interleave_fillers(std::uint64_t cells) {
    static_assert(short_row_is_cells_with_fillers_between());
    constexpr std::uint64_t fillers = 0x0100010001000100ULL * format::filler;
    std::uint64_t wide = cells & 0xFFFFFFFFU;
    wide = (wide | wide << 16) & 0x0000FFFF0000FFFFULL;
    wide = (wide | wide << 8) & 0x00FF00FF00FF00FFULL;
    return wide | fillers;
}

// --- One data line -------------------------------------------------------------
//
// A listed piece may be loaded 16 bytes at a time, whatever its length. Its
// first 16 bytes are loaded once, as two words, for the token, the echo copy
// and the cells: a load after a store to the output could not be shared by
// the compiler, as the two might overlap.

// The row line of a listed data line whose cells are the bytes of cells,
// its token being token_length bytes: both rows are made and one is kept,
// without a branch, as the row kinds come mixed and a branch on them would
// guess wrong often.
inline unsigned char* put_row_bytes(unsigned char* at, std::uint64_t cells, int token_length) {
    static_assert(full_row_is_cells_in_order());
    const auto kind = static_cast<std::size_t>(token_length);
    const std::uint64_t row =
        cells ^ ((cells ^ interleave_fillers(cells)) & row_kinds.pick_short[kind]);
    store_word(at, row);
    return put_line_end(at + row_kinds.sizes[kind]);
}

// The eight bytes from the first cell on, of a line whose first 16 bytes are
// the words first and second.
inline std::uint64_t cells_of(std::uint64_t first, std::uint64_t second) {
    static_assert(format::first_cell > 0 && format::first_cell < 8);
    return first >> (8 * format::first_cell) | second << (64 - 8 * format::first_cell);
}

// The top bit of each byte that ends a token, and no other bit: a byte
// above 0x7F, or one whose low seven bits plus the distance from the first
// token byte to 0x80 stay below 0x80 (a byte up to the blank).
constexpr std::uint64_t token_stops(std::uint64_t word) {
    static_assert(format::last_token_byte == 0x7F);
    constexpr std::uint64_t to_top = every_byte(0x80 - (format::last_byte_before_tokens + 1));
    return (word | ~((word & low_bits) + to_top)) & top_bits;
}

// The test is the rule's for every byte, whatever the bytes beside it.
constexpr bool token_stops_are_the_rule() {
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (const std::uint64_t around : {std::uint64_t{0}, ~std::uint64_t{0}}) {
            const bool stops = (token_stops(word_around(byte, around)) >> 15 & 1) != 0;
            if (stops == format::is_token_byte(static_cast<unsigned char>(byte))) {
                return false;
            }
        }
    }
    return true;
}
static_assert(token_stops_are_the_rule());

// The token length of a piece whose first 16 bytes are the words first and
// second: nearly every token ends in them. The first byte ('#') always
// belongs to the token, and no word is loaded past the one that holds the
// LF.
inline int cut_token_portable(const piece& p, std::uint64_t first, std::uint64_t second) {
    int at = 0;
    std::uint64_t stops = token_stops(first) & ~std::uint64_t{0x80};
    if (stops == 0) {
        at = 8;
        stops = token_stops(second);
        while (stops == 0) {
            at += 8;
            if (at >= p.length) {
                return p.length;
            }
            stops = token_stops(load_word(p.bytes + at));
        }
    }
    const int stop = at + std::countr_zero(stops) / 8;
    return stop < p.length ? stop : p.length;
}

// The echo line of a token whose first 16 bytes are the words first and
// second: the rest, for the few longer tokens, by fixed-size copies instead
// of a call whose cost depends on the size. The bytes past the token are
// overwritten by the tail.
inline unsigned char* put_echo_bytes(unsigned char* at, std::uint64_t first, std::uint64_t second,
                                     const unsigned char* token, int token_length) {
    const auto size = static_cast<std::size_t>(token_length);
    store_word(at, first);
    store_word(at + 8, second);
    for (std::size_t from = 16; from < size; from += 16) {
        std::memcpy(at + from, token + from, 16);
    }
    return put_echo_tail(at + size, size);
}

#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline void
put_data_line_portable(output_place& echo_place, output_place& vok_place, const piece& p) {
    const std::uint64_t first = load_word(p.bytes);
    const std::uint64_t second = load_word(p.bytes + 8);
    const int length = cut_token_portable(p, first, second);
    echo_place.at = put_echo_bytes(echo_place.at, first, second, p.bytes, length);
    vok_place.at = put_row_bytes(vok_place.at, cells_of(first, second), length);
}

void put_listed_lines_portable(const unsigned char* buffer, const data_line_list& lines,
                               output_stream& echo, output_place& echo_place, output_stream& vok,
                               output_place& vok_place) {
    put_listed_lines<put_data_line_portable>(buffer, lines, echo, echo_place, vok, vok_place);
}

}  // namespace

extern const way portable_way;
const way portable_way = {
    "portable",
    list_line_ends_portable,
    find_data_lines_portable,
    find_hash_lines_portable,
    put_listed_lines_portable,
    nullptr,
    nullptr,
    pax2vok::decode_utf16_units,
};

// Plain C++ runs anywhere.
bool processor_runs_portable() {
    return true;
}

}  // namespace pax2vok::kernels

#endif
