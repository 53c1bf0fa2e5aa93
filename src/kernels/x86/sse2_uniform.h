// The SSE2 steps of the uniform spans, which both x86 ways write: the check
// that a span's lines share one token length, the fixed bytes of their
// lines, and the lines taken at one stride. Included, after
// kernels/x86/sse2_steps.h, by kernels/x86/sse2.cpp and kernels/x86/avx2.cpp
// alone, each of which builds its own copy (internal linkage, see
// kernels/generic.h).
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "format.h"
#include "kernels/generic.h"
#include "kernels/interface.h"
#include "kernels/x86/sse2_steps.h"

namespace pax2vok::kernels {

namespace {  // NOLINT(cert-dcl59-cpp,google-build-namespaces): one copy per kernel file

// --- Uniform spans -------------------------------------------------------------
//
// Most pax files hold long runs of data lines of one kind: all short rows or
// all full rows. A span of such lines is written on that guess, with no token
// cut: every line of the span that starts with '#' is taken for a data line
// whose token has the guessed length L, and its echo line and row line are
// made by fixed steps from its first 16 bytes.
//
// What the guess takes for granted is then checked for all the lines at once,
// from the least and the greatest value each of those 16 bytes takes over the
// span (as signed bytes): every token goes on through bytes 1 to L - 1 (in
// every line above the blank), stops at byte L (in no line above the blank),
// and the byte at the separator's offset is a ':' in every line. Such a line
// starts a line, has a '#' first and a ':' fifth, so it is a data line, and
// its token is L bytes long; and every data line of the span is among them.
// Where the check fails, nothing is kept and the span is taken the general
// way.

// The token length shared by the lines looked at, from the least and
// greatest values of their first 16 bytes: the short or the full row's when
// all their tokens have that length and all are data lines, else 0; guess
// when there was no line.
inline int shared_token_length(__m128i least, __m128i most, int guess) {
    // The least first byte starts at 0x7F; any line would make it a '#'.
    if ((_mm_cvtsi128_si32(least) & 0xFF) == 0x7F) {
        return guess;
    }
    const __m128i separator = _mm_set1_epi8(static_cast<char>(format::separator));
    const unsigned all_go_on = token_bytes_sse2(least);
    const unsigned some_go_on = token_bytes_sse2(most);
    const auto all_from_separator = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpgt_epi8(least, _mm_sub_epi8(separator, _mm_set1_epi8(1)))));
    const auto some_past_separator =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(most, separator)));
    const int length = std::countr_one(all_go_on);
    const bool all_stop = length < 16 && (some_go_on >> length & 1U) == 0;
    const bool separators = (all_from_separator >> format::separator_offset & 1U) != 0 &&
                            (some_past_separator >> format::separator_offset & 1U) == 0;
    if (!all_stop || !separators || format::row_kind_of(length) == format::row_kind::empty) {
        return 0;
    }
    return length;
}

// The end of a uniform writer: the places are moved past the lines written
// (to echo_at and row_at) only where the check gave the guess.
inline int keep_if_guessed(int shared, int token_length, output_place& echo_place,
                           unsigned char* echo_at, output_place& vok_place, unsigned char* row_at) {
    if (shared == token_length) {
        echo_place.at = echo_at;
        vok_place.at = row_at;
    }
    return shared;
}

// The fixed bytes of a uniform span's lines for a token length, as 16-byte
// patterns made from the rules: kept_token keeps the token of the 16 bytes at
// a line's start; echo_tail adds the tail after it, as far as it falls in
// the 16 bytes (a full row's line end falls past them and is stored by
// itself); row_fill is a row's fillers and its line end; row_cells says
// where each byte of the row comes from in the line (for a byte shuffle),
// -1 where it is no cell.
constexpr std::array<unsigned char, 16> kept_token_pattern(int token_length) {
    std::array<unsigned char, 16> bytes{};
    for (int k = 0; k < 16; ++k) {
        bytes[static_cast<std::size_t>(k)] = k < token_length ? 0xFF : 0;
    }
    return bytes;
}

constexpr std::array<unsigned char, 16> echo_tail_pattern(int token_length) {
    std::array<unsigned char, 16> bytes{};
    unsigned char tail[format::longest_echo_tail] = {};
    const auto size = static_cast<int>(format::put_echo_tail(tail, token_length) - tail);
    for (int k = 0; k < size && token_length + k < 16; ++k) {
        bytes[static_cast<std::size_t>(token_length) + static_cast<std::size_t>(k)] = tail[k];
    }
    return bytes;
}

constexpr std::array<unsigned char, 16> row_fill_pattern(int token_length) {
    const format::row_kind kind = format::row_kind_of(token_length);
    std::array<unsigned char, 16> bytes{};
    for (int k = 0; k < format::row_size; ++k) {
        if (format::row_byte_source(kind, k) < 0) {
            bytes[static_cast<std::size_t>(k)] = format::filler;
        }
    }
    bytes[format::row_size] = format::line_end[0];
    bytes[format::row_size + 1] = format::line_end[1];
    return bytes;
}

constexpr std::array<unsigned char, 16> row_cells_pattern(int token_length) {
    const format::row_kind kind = format::row_kind_of(token_length);
    std::array<unsigned char, 16> bytes{};
    for (int k = 0; k < 16; ++k) {
        const int source = k < format::row_size ? format::row_byte_source(kind, k) : -1;
        bytes[static_cast<std::size_t>(k)] = static_cast<unsigned char>(source < 0 ? 0x80 : source);
    }
    return bytes;
}

template <int token_length>
struct uniform_bytes : uniform_line_sizes<token_length> {
    static constexpr std::array<unsigned char, 16> kept_token_bytes =
        kept_token_pattern(token_length);
    static constexpr std::array<unsigned char, 16> echo_tail_bytes =
        echo_tail_pattern(token_length);
    static constexpr std::array<unsigned char, 16> row_fill_bytes = row_fill_pattern(token_length);
    static constexpr std::array<unsigned char, 16> row_cells_bytes =
        row_cells_pattern(token_length);

    __m128i kept_token;
    __m128i echo_tail;
    __m128i row_fill;

    uniform_bytes()
        : kept_token(bytes_of(kept_token_bytes)),
          echo_tail(bytes_of(echo_tail_bytes)),
          row_fill(bytes_of(row_fill_bytes)) {}
};

// The least and greatest value each of the first 16 bytes of the lines
// takes, as signed bytes. SSE2 has the least and greatest of unsigned bytes
// only: the bytes are kept with their top bit turned over, which orders them
// as signed bytes.
struct byte_range_sse2 {
    __m128i least_turned;
    __m128i most_turned;

    // Constructors of their own, so that a build for SSE2 in one file alone
    // (kernels/x86/sse2.cpp) builds them for SSE2 too.
    byte_range_sse2() : least_turned(_mm_set1_epi8(-1)), most_turned(_mm_setzero_si128()) {}

    void take(__m128i front) {
        const __m128i turned = _mm_xor_si128(front, _mm_set1_epi8(-128));
        least_turned = _mm_min_epu8(least_turned, turned);
        most_turned = _mm_max_epu8(most_turned, turned);
    }
    [[nodiscard]] __m128i least() const {
        return _mm_xor_si128(least_turned, _mm_set1_epi8(-128));
    }
    [[nodiscard]] __m128i most() const {
        return _mm_xor_si128(most_turned, _mm_set1_epi8(-128));
    }
};

// Where a loop's accumulators are also used after it, GCC keeps them in one
// register in the loop and another after, and copies each from one to the
// other on every pass (two instructions a line). An empty statement that
// takes them in registers, in the loop and after it, keeps each in one.
inline void keep_in_registers(__m128i& first, __m128i& second) {
#if defined(__GNUC__)
    __asm__("" : "+x"(first), "+x"(second));
#else
    static_cast<void>(first);
    static_cast<void>(second);
#endif
}

// The same for a pointer that a loop moves on: where its steps are known,
// GCC keeps a pointer of its own for each step, more than there are
// registers.
inline void keep_in_register(const unsigned char*& pointer) {
#if defined(__GNUC__)
    __asm__("" : "+r"(pointer));
#else
    static_cast<void>(pointer);
#endif
}

// The same range kept as unsigned bytes, which SSE2 takes in two
// instructions a line (no turning over). It is the signed range at the
// places where no line has a byte of the other side of 0x80 than another;
// where one has, the lines are to be looked at again for the signed range.
struct unsigned_byte_range_sse2 {
    __m128i least;
    __m128i most;

    unsigned_byte_range_sse2() : least(_mm_set1_epi8(-1)), most(_mm_setzero_si128()) {}

    void take(__m128i front) {
        least = _mm_min_epu8(least, front);
        most = _mm_max_epu8(most, front);
    }
    // In a loop and after it (keep_in_registers).
    void settle() {
        keep_in_registers(least, most);
    }
    // Whether the places (bit k for byte k) give the signed range.
    [[nodiscard]] bool reads_as_signed(unsigned places) const {
        const auto both_sides =
            static_cast<unsigned>(_mm_movemask_epi8(most) & ~_mm_movemask_epi8(least));
        return (both_sides & places) == 0;
    }
    // The range of no line where none was taken (the least above the
    // greatest).
    [[nodiscard]] byte_range_sse2 as_signed() const {
        const __m128i turn = _mm_set1_epi8(-128);
        byte_range_sse2 range;
        if ((_mm_cvtsi128_si32(least) & 0xFF) > (_mm_cvtsi128_si32(most) & 0xFF)) {
            return range;
        }
        range.least_turned = _mm_xor_si128(least, turn);
        range.most_turned = _mm_xor_si128(most, turn);
        return range;
    }
};

// The places of a line's first bytes that the check of a uniform span reads
// (shared_token_length): those of the longest token it takes and the byte
// after it.
inline constexpr unsigned token_places = (1U << (format::full_row_token_length + 1)) - 1;

// The echo line and row line of the line whose first 16 bytes are front.
// SSE2 makes a short row by interleaving the cells with fillers, a full row
// by taking the cells as they stand.
template <int token_length>
inline void put_line_sse2(const uniform_bytes<token_length>& fixed, __m128i front,
                          unsigned char* echo_at, unsigned char* row_at) {
    static_assert(short_row_is_cells_with_fillers_between() && full_row_is_cells_in_order());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(echo_at),
                     _mm_or_si128(_mm_and_si128(front, fixed.kept_token), fixed.echo_tail));
    __m128i cells = _mm_srli_si128(front, format::first_cell);
    if constexpr (uniform_bytes<token_length>::short_row) {
        cells = _mm_unpacklo_epi8(cells, _mm_set1_epi8(static_cast<char>(format::filler)));
    } else {
        put_line_end(echo_at + 16);
    }
    const __m128i keep_cells =
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0);
    static_assert(format::row_size == 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row_at),
                     _mm_or_si128(_mm_and_si128(cells, keep_cells), fixed.row_fill));
}

// --- Lines of one stride -------------------------------------------------------
//
// Where all lines of a span have one length, they need no list: they are
// taken at the stride of the span's first whole line, and each is checked to
// have its LF where the stride puts it and none before. Then every line that
// starts in the span is one of them, and with the check of the lines' first
// bytes, the '#' included, they are data lines of one token length, as in
// the listed way.

// Where the first LF of the 16 bytes at at stands, or 16.
inline std::size_t first_line_feed(const unsigned char* at) {
    const __m128i line_feed = _mm_set1_epi8(static_cast<char>(format::line_feed));
    const auto feeds =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load_sse2(at), line_feed)));
    return static_cast<std::size_t>(std::countr_zero(feeds | 0x10000U));
}

// The lines of one stride of a span: where the first begins, how many there
// are and their stride. Where stride is 0 there are none to take, and result
// is what the stride writer gives: the guess where no line starts in the
// span, 0 where its first whole line is too long or too short for a stride.
struct stride_lines {
    std::size_t at = 0;
    std::size_t count = 0;
    std::size_t stride = 0;
    int result = 0;
    // Of a line's 16 bytes, those before the next line, and the LF among
    // them.
    __m128i own{};
    __m128i feed_place{};
};

inline stride_lines find_stride_lines(const unsigned char* buffer, const line_span& span,
                                      int token_length) {
    stride_lines lines;
    std::size_t at = span.from;
    if (!span.at_line_start) {
        // The rest of a line that the span before began.
        const std::size_t feed = first_line_feed(buffer + at);
        if (feed == 16) {
            return lines;
        }
        at += feed + 1;
    }
    if (at >= span.stop) {
        lines.result = token_length;
        return lines;
    }
    const std::size_t stride = first_line_feed(buffer + at) + 1;
    if (stride > 16 || stride <= static_cast<std::size_t>(token_length)) {
        return lines;
    }
    lines.at = at;
    lines.count = (span.stop - at + stride - 1) / stride;
    lines.stride = stride;
    const __m128i place = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    lines.own = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(stride)), place);
    lines.feed_place = _mm_cmpeq_epi8(_mm_set1_epi8(static_cast<char>(stride - 1)), place);
    return lines;
}

// The range of the bytes of lines taken at a stride, looked at again to
// have it as signed bytes (unsigned_byte_range_sse2::reads_as_signed).
inline byte_range_sse2 stride_range_sse2(const unsigned char* buffer, const stride_lines& lines) {
    byte_range_sse2 range;
    const unsigned char* line = buffer + lines.at;
    for (std::size_t k = 0; k < lines.count; ++k) {
        range.take(load_sse2(line));
        line += lines.stride;
    }
    return range;
}

// Whether every line taken at the stride has its LF where the stride puts it
// and none before, each line looked at by itself.
inline bool feeds_in_place(const unsigned char* buffer, const stride_lines& lines) {
    const __m128i line_feed = _mm_set1_epi8(static_cast<char>(format::line_feed));
    __m128i misplaced_feeds = _mm_setzero_si128();
    const unsigned char* line = buffer + lines.at;
    for (std::size_t k = 0; k < lines.count; ++k) {
        const __m128i feeds = _mm_and_si128(_mm_cmpeq_epi8(load_sse2(line), line_feed), lines.own);
        misplaced_feeds = _mm_or_si128(misplaced_feeds, _mm_xor_si128(feeds, lines.feed_place));
        line += lines.stride;
    }
    return _mm_movemask_epi8(misplaced_feeds) == 0;
}

// The same from the least and greatest value of each byte over the lines,
// where they tell: a place holds a LF in every line where both are a LF,
// and in none where the least is above it or the greatest below it. Only
// where some place before the stride's LF may hold one in some line (bytes
// after the token that vary around a LF) are the lines looked at again.
inline bool stride_feeds_hold(const unsigned char* buffer, const stride_lines& lines, __m128i least,
                              __m128i most) {
    const __m128i line_feed = _mm_set1_epi8(static_cast<char>(format::line_feed));
    const auto every_line = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(least, line_feed), _mm_cmpeq_epi8(most, line_feed))));
    const auto no_line = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpgt_epi8(least, line_feed), _mm_cmpgt_epi8(line_feed, most))));
    const unsigned feed_place = 1U << (lines.stride - 1);
    if ((every_line & feed_place) == 0) {
        return false;
    }
    if ((~no_line & (feed_place - 1)) == 0) {
        return true;
    }
    return feeds_in_place(buffer, lines);
}

// --- Lines of one stride, their output built whole ----------------------------
//
// Lines at a stride are written a group of 16 at a time: the echo lines of a
// group fill echo_size blocks of 16 bytes end to end, its row lines row_size
// blocks, whatever the stride. Each block is built in a register, from the
// bytes that each line taken puts there (shifted into place) and the fixed
// bytes of the lines (constants, stride_group_bytes), and stored once: 16
// bytes a store and none stored twice, where a store of 16 bytes a line
// stores over the next line's start.
inline constexpr std::size_t stride_group = 16;

// A line's output is size bytes of which the first variable ones come from
// the line (the token, or a row's cells); the rest is fixed. For each block
// of a group's output, its fixed bytes.
template <std::size_t blocks>
using group_blocks = std::array<std::array<unsigned char, 16>, blocks>;

template <int token_length>
constexpr group_blocks<static_cast<std::size_t>(format::echo_line_size(token_length))>
echo_group_pattern() {
    constexpr auto size = static_cast<std::size_t>(format::echo_line_size(token_length));
    unsigned char line[format::longest_piece + format::longest_echo_tail] = {};
    format::put_echo_tail(line + token_length, token_length);
    group_blocks<size> blocks{};
    for (std::size_t at = 0; at < stride_group * size; ++at) {
        blocks[at / 16][at % 16] = line[at % size];
    }
    return blocks;
}

template <int token_length>
constexpr group_blocks<format::row_size + format::line_end_size> row_group_pattern() {
    constexpr std::size_t size = format::row_size + format::line_end_size;
    const std::array<unsigned char, 16> line = row_fill_pattern(token_length);
    group_blocks<size> blocks{};
    for (std::size_t at = 0; at < stride_group * size; ++at) {
        blocks[at / 16][at % 16] = line[at % size];
    }
    return blocks;
}

template <int token_length>
struct stride_group_bytes {
    using bytes = uniform_bytes<token_length>;
    static constexpr std::size_t echo_blocks = bytes::echo_size;
    static constexpr std::size_t row_blocks = bytes::row_size;
    // The bytes of a line's echo line and row line that come from the line:
    // the token, and the cells (a short row's with a zero byte after each,
    // where a filler goes).
    static constexpr std::size_t echo_from_line = static_cast<std::size_t>(token_length);
    static constexpr std::size_t row_from_line =
        bytes::short_row ? 2 * format::short_row_cells - 1 : format::full_row_cells;
    alignas(16) static constexpr group_blocks<echo_blocks> echo_fixed =
        echo_group_pattern<token_length>();
    alignas(16) static constexpr group_blocks<row_blocks> row_fixed =
        row_group_pattern<token_length>();
};

// Where line line of a group (pitch bytes of output a line, width of them
// taken from the line) puts its bytes in the blocks of 16 of one output: the
// first block and the last they fall in (one or two), the shift of the
// line's byte 0 in each (negative where it begins in a block before), and
// the blocks that end in this line's output, [done_from, done_to): none, one
// or two, which no later line reaches.
template <std::size_t line, std::size_t pitch, std::size_t width>
struct group_line_blocks {
    static constexpr std::size_t begin = pitch * line;
    static constexpr std::size_t first = begin / 16;
    static constexpr std::size_t last = (begin + width - 1) / 16;
    static constexpr int shift_in_first = static_cast<int>(begin) - static_cast<int>(16 * first);
    static constexpr int shift_in_last = static_cast<int>(begin) - static_cast<int>(16 * last);
    static constexpr std::size_t done_from = first;
    static constexpr std::size_t done_to = (begin + pitch) / 16;
    static_assert(width <= 16 && last <= first + 1);
    static_assert(pitch <= 32 && done_to <= done_from + 2);
};

// The bytes a line puts in block j of its group's output: its own bytes
// (at 0 in from_line) moved by shift, the place of its byte 0 in the block
// (negative where it begins in a block before).
template <int shift>
inline __m128i moved_sse2(__m128i from_line) {
    static_assert(shift > -16 && shift < 16);
    if constexpr (shift > 0) {
        return _mm_slli_si128(from_line, shift);
    } else if constexpr (shift < 0) {
        return _mm_srli_si128(from_line, -shift);
    } else {
        return from_line;
    }
}

// What line line of a group puts in the blocks of one output (pitch bytes a
// line, width of them from the line, in from_line), added to them; then the
// blocks that no later line reaches are stored, with their fixed bytes.
template <std::size_t line, std::size_t pitch, std::size_t width, std::size_t blocks>
inline void add_to_blocks_sse2(__m128i from_line, __m128i (&built)[blocks],
                               const group_blocks<blocks>& fixed, unsigned char* out) {
    using place = group_line_blocks<line, pitch, width>;
    constexpr std::size_t first = place::first;
    constexpr std::size_t last = place::last;
    built[first] = _mm_or_si128(built[first], moved_sse2<place::shift_in_first>(from_line));
    if constexpr (last != first) {
        built[last] = _mm_or_si128(built[last], moved_sse2<place::shift_in_last>(from_line));
    }
    constexpr std::size_t done_from = place::done_from;
    constexpr std::size_t done_to = place::done_to;
    if constexpr (done_to > done_from) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * done_from),
                         _mm_or_si128(built[done_from], bytes_of(fixed[done_from])));
    }
    if constexpr (done_to > done_from + 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * (done_from + 1)),
                         _mm_or_si128(built[done_from + 1], bytes_of(fixed[done_from + 1])));
    }
}

// The line line of a group (from 0), at the stride: its first 16 bytes
// loaded, taken into the range, and what it puts in the echo blocks and the
// row blocks added to them.
template <int token_length, std::size_t line>
inline void put_group_line_sse2(const uniform_bytes<token_length>& fixed, const unsigned char*& at,
                                std::size_t stride, unsigned_byte_range_sse2& range,
                                __m128i (&echo)[stride_group_bytes<token_length>::echo_blocks],
                                __m128i (&rows)[stride_group_bytes<token_length>::row_blocks],
                                unsigned char* echo_at, unsigned char* row_at) {
    using group = stride_group_bytes<token_length>;
    const __m128i front = load_sse2(at);
    at += stride;
    // One pointer moved on a line, not one kept for each line of the group.
    keep_in_register(at);
    range.take(front);
    const __m128i token = _mm_and_si128(front, fixed.kept_token);
    __m128i cells = _mm_srli_si128(token, format::first_cell);
    if constexpr (uniform_bytes<token_length>::short_row) {
        cells = _mm_unpacklo_epi8(cells, _mm_setzero_si128());
    }
    add_to_blocks_sse2<line, group::bytes::echo_size, group::echo_from_line>(
        token, echo, group::echo_fixed, echo_at);
    add_to_blocks_sse2<line, group::bytes::row_size, group::row_from_line>(
        cells, rows, group::row_fixed, row_at);
}

// The stride_group lines from first_line on, their echo lines stored from
// echo_at and their row lines from row_at.
template <int token_length, std::size_t... line>
inline void put_group_sse2(const uniform_bytes<token_length>& fixed,
                           const unsigned char* first_line, std::size_t stride,
                           unsigned_byte_range_sse2& range, unsigned char* echo_at,
                           unsigned char* row_at, std::index_sequence<line...> /*lines*/) {
    using group = stride_group_bytes<token_length>;
    __m128i echo[group::echo_blocks];
    __m128i rows[group::row_blocks];
    for (__m128i& block : echo) {
        block = _mm_setzero_si128();
    }
    for (__m128i& block : rows) {
        block = _mm_setzero_si128();
    }
    const unsigned char* at = first_line;
    (put_group_line_sse2<token_length, line>(fixed, at, stride, range, echo, rows, echo_at, row_at),
     ...);
}

// Whether lines taken at a stride hold the guess: each has its LF in place
// (stride_feeds_hold), a '#' first, and a token of the length guessed. The
// LFs are looked at last, where the rest holds.
inline bool stride_lines_hold(const unsigned char* buffer, const stride_lines& lines, __m128i least,
                              __m128i most, int token_length) {
    const bool markers = (_mm_cvtsi128_si32(least) & 0xFF) == format::marker &&
                         (_mm_cvtsi128_si32(most) & 0xFF) == format::marker;
    return markers && shared_token_length(least, most, token_length) == token_length &&
           stride_feeds_hold(buffer, lines, least, most);
}

}  // namespace
}  // namespace pax2vok::kernels
