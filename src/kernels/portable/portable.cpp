// The portable way: plain C++ for any processor, the fallback of every build,
// and the way that reads as the rules do. The LF masks and a data line's
// '#' and ':' are found eight bytes at a time in 64-bit words; one data line
// is cut and stored a machine word at a time, its row picked from both kinds
// without a branch; lines of one stride are written without a list, and
// checked all at once.
#include "kernels/instruction_sets.h"

#if PAX2VOK_BUILDS(portable)

#include <array>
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
// The top bit of each byte of word that is not zero, and no other bit: where
// a chunk's mask is gathered from many words, it is turned over once, after
// the gather, rather than in every word.
constexpr std::uint64_t nonzero_bytes(std::uint64_t word) {
    return (((word & low_bits) + low_bits) | word) & top_bits;
}

constexpr std::uint64_t zero_bytes(std::uint64_t word) {
    return ~nonzero_bytes(word) & top_bits;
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

// The top bits of the bytes of eight words (the others clear) as the 64 bits
// of a chunk's mask, bit 8w + k for byte k of word w: each word's bits are
// put at a place of their own in every byte (bit w of byte k), and that
// square of 8 by 8 bits is turned over its diagonal in three steps, each of
// which swaps the two corners of squares of 1, 2 and 4 bits. Fewer steps
// than a gather of each word by itself (mask_of_tops).
constexpr std::uint64_t mask_of_word_tops(const std::uint64_t (&tops)[8]) {
    std::uint64_t square = 0;
    for (int w = 0; w < 8; ++w) {
        square |= tops[w] >> (7 - w);
    }
    std::uint64_t swap = (square ^ square >> 7) & 0x00AA00AA00AA00AAULL;
    square ^= swap ^ swap << 7;
    swap = (square ^ square >> 14) & 0x0000CCCC0000CCCCULL;
    square ^= swap ^ swap << 14;
    swap = (square ^ square >> 28) & 0x00000000F0F0F0F0ULL;
    square ^= swap ^ swap << 28;
    return square;
}

constexpr bool word_tops_gather_in_order() {
    for (int bit = 0; bit < 64; ++bit) {
        std::uint64_t tops[8] = {};
        tops[bit / 8] = std::uint64_t{0x80} << (8 * (bit % 8));
        if (mask_of_word_tops(tops) != std::uint64_t{1} << bit) {
            return false;
        }
    }
    return true;
}
static_assert(word_tops_gather_in_order());

// Folds the CR LF pairs of a chunk and gives its LF mask. Byte -1 is the
// last byte of the chunk before (or of the data kept from the block before):
// the word that ends in byte 8w + 6 holds the CR of each pair whose LF is in
// word w, at the LF's place in it. A chunk without a LF is done after the
// mask.
std::uint64_t fold_and_mask_portable(unsigned char* chunk) {
    std::uint64_t feeds[8];
    for (int w = 0; w < 8; ++w) {
        feeds[w] = equal_bytes(load_word(chunk + 8 * w), format::line_feed);
    }
    const std::uint64_t mask = mask_of_word_tops(feeds);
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
    std::uint64_t others[8];
    for (int w = 0; w < 8; ++w) {
        others[w] = nonzero_bytes(load_word(chunk + 8 * w) ^ every_byte(byte));
    }
    return ~mask_of_word_tops(others);
}

std::uint32_t* list_line_ends_portable(unsigned char* buffer, std::size_t from, std::size_t stop,
                                       std::uint32_t* list) {
    return list_line_ends<fold_and_mask_portable>(buffer, from, stop, list);
}

// A chunk's data-line starts (listed_starts in generic.h): a byte with a '#'
// and a ':' at the separator's offset is a head, tested eight at a time,
// each word against the word four bytes on, with no branch. (A '#' and a ':'
// tested at each line start alone cost fewer steps but more time: the loop
// over them guessed its end wrong about once a chunk, as mixed text holds
// any number of line starts in one.) Built into the finder's loop, as a
// call a chunk would cost.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline std::uint64_t
data_starts_portable(const unsigned char* chunk, std::uint64_t feeds, std::uint64_t feeds_after,
                     std::uint64_t line_start) {
    const std::uint64_t lines = (feeds << 1 | line_start) & ~ends_early(feeds, feeds_after);
    std::uint64_t no_heads[8];
    for (int w = 0; w < 8; ++w) {
        const std::uint64_t marks = load_word(chunk + 8 * w) ^ every_byte(format::marker);
        const std::uint64_t separators =
            load_word(chunk + 8 * w + format::separator_offset) ^ every_byte(format::separator);
        no_heads[w] = nonzero_bytes(marks | separators);
    }
    return lines & ~mask_of_word_tops(no_heads);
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

// What each token length makes of a data line's two lines, from the tables
// of kernels/generic.h, in one entry that one index reaches: the echo line's
// tail and its whole size, and the row's pick of the short row and its bytes
// before the line end.
struct portable_line_entry {
    std::uint64_t echo_tail = 0;
    std::uint64_t echo_size = 0;
    std::uint64_t pick_short = 0;
    std::uint64_t row_size = 0;
};

struct portable_line_table {
    std::array<portable_line_entry, format::longest_piece + 1> entries{};
};

constexpr portable_line_table make_portable_lines() {
    portable_line_table table{};
    for (std::size_t length = 0; length <= format::longest_piece; ++length) {
        portable_line_entry& entry = table.entries[length];
        for (std::size_t k = 0; k < 8; ++k) {
            entry.echo_tail |= std::uint64_t{echo_tails.bytes[length][k]} << (8 * k);
        }
        entry.echo_size = length + echo_tails.sizes[length];
        entry.pick_short = row_kinds.pick_short[length];
        entry.row_size = row_kinds.sizes[length];
    }
    return table;
}

inline constexpr portable_line_table portable_lines = make_portable_lines();

// The row line of a listed data line whose cells are the bytes of cells,
// its token being token_length bytes: both rows are made and one is kept,
// without a branch, as the row kinds come mixed and a branch on them would
// guess wrong often.
inline unsigned char* put_row_bytes(unsigned char* at, std::uint64_t cells,
                                    const portable_line_entry& entry) {
    static_assert(full_row_is_cells_in_order());
    const std::uint64_t row = cells ^ ((cells ^ interleave_fillers(cells)) & entry.pick_short);
    store_word(at, row);
    return put_line_end(at + entry.row_size);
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
                                     const unsigned char* token, int token_length,
                                     const portable_line_entry& entry) {
    const auto size = static_cast<std::size_t>(token_length);
    store_word(at, first);
    store_word(at + 8, second);
    for (std::size_t from = 16; from < size; from += 16) {
        std::memcpy(at + from, token + from, 16);
    }
    store_word(at + size, entry.echo_tail);
    return at + entry.echo_size;
}

#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline void
put_data_line_portable(output_place& echo_place, output_place& vok_place, const piece& p) {
    const std::uint64_t first = load_word(p.bytes);
    const std::uint64_t second = load_word(p.bytes + 8);
    const int length = cut_token_portable(p, first, second);
    const portable_line_entry& entry = portable_lines.entries[static_cast<std::size_t>(length)];
    echo_place.at = put_echo_bytes(echo_place.at, first, second, p.bytes, length, entry);
    vok_place.at = put_row_bytes(vok_place.at, cells_of(first, second), entry);
}

// --- Lines of one stride -------------------------------------------------------
//
// Where all lines of a span have one length of at most 16 bytes with its LF,
// they need no list: they are taken at the stride of the span's first whole
// line, and each is written from its first 16 bytes, two words, on the guess
// that it is a data line whose token has the guessed length, with no token
// cut. The guess is checked for all the lines at once, from what is or'ed and
// and'ed together over them: each line has a '#' first, a ':' at the
// separator's offset, its LF where the stride puts it and none before it,
// and its token goes on through the bytes before one place and stops there
// in every line. Then every line that starts in the span is a data line of
// that token length, as in the listed way. Where the check fails, nothing is
// kept and the span is taken the general way.

// Where the first LF of the 16 bytes at at stands, or 16.
inline std::size_t first_line_feed_portable(const unsigned char* at) {
    const std::uint64_t low = mask_of_tops(equal_bytes(load_word(at), format::line_feed));
    const std::uint64_t high = mask_of_tops(equal_bytes(load_word(at + 8), format::line_feed));
    return static_cast<std::size_t>(std::countr_zero(low | high << 8 | 0x10000U));
}

// The lines of one stride of a span: where the first begins, how many there
// are and their stride. Where stride is 0 there are none to take, and result
// is what the stride writer gives: the guess where no line starts in the
// span, 0 where its first whole line is too long, or too short for a data
// line of either row kind (a line too short for the guess but not for the
// other kind is taken, so that the check can tell the other kind).
struct stride_lines_portable {
    std::size_t at = 0;
    std::size_t count = 0;
    std::size_t stride = 0;
    int result = 0;
};

inline stride_lines_portable find_stride_lines_portable(const unsigned char* buffer,
                                                        const line_span& span, int token_length) {
    static_assert(format::short_row_token_length < format::full_row_token_length);
    stride_lines_portable lines;
    std::size_t at = span.from;
    if (!span.at_line_start) {
        // The rest of a line that the span before began.
        const std::size_t feed = first_line_feed_portable(buffer + at);
        if (feed == 16) {
            return lines;
        }
        at += feed + 1;
    }
    if (at >= span.stop) {
        lines.result = token_length;
        return lines;
    }
    const std::size_t stride = first_line_feed_portable(buffer + at) + 1;
    if (stride > 16 || stride <= static_cast<std::size_t>(format::short_row_token_length)) {
        return lines;
    }
    lines.at = at;
    lines.count = (span.stop - at + stride - 1) / stride;
    lines.stride = stride;
    return lines;
}

// What the lines taken at a stride hold, gathered a line at a time from the
// two words of its first 16 bytes: the bytes that stop a token in some line
// (the first word's, and the second's) and in every line (the second's:
// every token of a row kind goes on through the first word), and the places
// where some line lacks the '#', the ':' or its LF, or has a LF before it.
struct stride_check_portable {
    // The '#' and the ':' of a data line's first word, and the bytes they
    // stand at.
    static constexpr std::uint64_t heads =
        std::uint64_t{format::marker} | std::uint64_t{format::separator}
                                            << (8 * format::separator_offset);
    static constexpr std::uint64_t head_places =
        std::uint64_t{0xFF} | std::uint64_t{0xFF} << (8 * format::separator_offset);
    static_assert(format::separator_offset < 8 && format::short_row_token_length > 8);

    // Of the second word: the bytes past the line, made no LF, and the top
    // bit of the line's LF.
    std::uint64_t past_line;
    std::uint64_t feed_place;
    std::uint64_t some_stop_first = 0;
    std::uint64_t some_stop_second = 0;
    std::uint64_t every_stop_second = top_bits;
    std::uint64_t misplaced = 0;

    explicit stride_check_portable(std::size_t stride)
        : past_line(stride == 16 ? 0 : ~std::uint64_t{0} << (8 * (stride - 8))),
          feed_place(std::uint64_t{0x80} << (8 * (stride - 9))) {}

    void take(std::uint64_t first, std::uint64_t second) {
        some_stop_first |= token_stops(first);
        const std::uint64_t stops = token_stops(second);
        some_stop_second |= stops;
        every_stop_second &= stops;
        const std::uint64_t feeds =
            zero_bytes((second ^ every_byte(format::line_feed)) | past_line);
        misplaced |= ((first ^ heads) & head_places) | (feeds ^ feed_place);
    }

    // The token length every line has, where all are data lines of one row
    // kind, else 0.
    [[nodiscard]] int shared_token_length() const {
        const std::uint64_t some_stop =
            mask_of_tops(some_stop_first) | mask_of_tops(some_stop_second) << 8;
        const std::uint64_t every_stop = mask_of_tops(every_stop_second) << 8;
        const int length = std::countr_zero(some_stop | 0x10000U);
        if (misplaced != 0 || (every_stop >> length & 1U) == 0 ||
            format::row_kind_of(length) == format::row_kind::empty) {
            return 0;
        }
        return length;
    }
};

// The fixed bytes of the echo lines of a token length, in a line's second
// word: the token bytes kept, and the tail after them as far as it falls in
// the word (a full row's line end falls past it and is stored by itself).
// Every token of a row kind fills the first word.
template <int token_length>
struct stride_words_portable : uniform_line_sizes<token_length> {
    static_assert(token_length >= 8 && token_length < 16);

    static constexpr std::uint64_t kept_token = ~std::uint64_t{0} >> (8 * (16 - token_length));

    static constexpr std::uint64_t make_echo_tail() {
        unsigned char tail[format::longest_echo_tail] = {};
        const auto size = static_cast<int>(format::put_echo_tail(tail, token_length) - tail);
        std::uint64_t word = 0;
        for (int k = 0; k < size && token_length + k < 16; ++k) {
            word |= std::uint64_t{tail[k]} << (8 * (token_length + k - 8));
        }
        return word;
    }
    static constexpr std::uint64_t echo_tail = make_echo_tail();
};

template <int token_length>
int put_stride_span_portable(const unsigned char* buffer, const line_span& span,
                             output_place& echo_place, output_place& vok_place) {
    static_assert(short_row_is_cells_with_fillers_between() && full_row_is_cells_in_order());
    using words = stride_words_portable<token_length>;
    const stride_lines_portable lines = find_stride_lines_portable(buffer, span, token_length);
    if (lines.stride == 0) {
        return lines.result;
    }
    stride_check_portable check(lines.stride);
    const unsigned char* line = buffer + lines.at;
    const unsigned char* const end = line + lines.count * lines.stride;
    unsigned char* echo_at = echo_place.at;
    unsigned char* row_at = vok_place.at;
    for (; line != end; line += lines.stride) {
        const std::uint64_t first = load_word(line);
        const std::uint64_t second = load_word(line + 8);
        check.take(first, second);
        store_word(echo_at, first);
        store_word(echo_at + 8, (second & words::kept_token) | words::echo_tail);
        const std::uint64_t cells = cells_of(first, second);
        if constexpr (words::short_row) {
            store_word(row_at, interleave_fillers(cells));
        } else {
            put_line_end(echo_at + 16);
            store_word(row_at, cells);
        }
        put_line_end(row_at + format::row_size);
        echo_at += words::echo_size;
        row_at += words::row_size;
    }
    const int shared = check.shared_token_length();
    if (shared == token_length) {
        echo_place.at = echo_at;
        vok_place.at = row_at;
    }
    return shared;
}

int put_stride_span_portable(const unsigned char* buffer, const line_span& span, int token_length,
                             output_place& echo_place, output_place& vok_place) {
    return with_guessed_length(token_length, [&](auto length) {
        return put_stride_span_portable<decltype(length)::value>(buffer, span, echo_place,
                                                                 vok_place);
    });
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
    put_stride_span_portable,
    pax2vok::decode_utf16_units,
};

// Plain C++ runs anywhere.
bool processor_runs_portable() {
    return true;
}

}  // namespace pax2vok::kernels

#endif
