#include "command_line.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>

#include "vok_writer.h"

#if defined(PAX2VOK_AVX2)
#include <immintrin.h>
#endif

namespace pax2vok {

void quit_with_message(const char* message) {
    write_text(2, message);
    std::exit(1);
}

std::int32_t parse_tempo(const char* text) {
    // Any magnitude above the largest tempo reads as this one, which is out
    // of range too.
    constexpr std::int32_t saturated = 256;
    const char* at = text;
    while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\v' || *at == '\f' || *at == '\r') {
        ++at;
    }
    bool negative = false;
    if (*at == '-' || *at == '+') {
        negative = *at == '-';
        ++at;
    }
    std::int32_t value = 0;
    while (*at >= '0' && *at <= '9') {
        value = value * 10 + (*at - '0');
        if (value > saturated) {
            value = saturated;
        }
        ++at;
    }
    return negative ? -value : value;
}

namespace {

// The echo line and the row line of a data line whose bytes may be loaded
// ahead (read_piece gave it, or it was listed), where both places have room
// for them. Its first bytes are loaded once for the token, the echo copy and
// the cells. It is the body of the conversion loop's inner loop, where a call
// would cost.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline void
put_data_line(output_place& echo_place, output_place& vok_place, const piece& p) {
    assert(p.readable_ahead);
#if defined(PAX2VOK_SSE2)
    const __m128i front = load_front(p);
    const echoed echo = put_echo_of(echo_place.at, p, front);
    echo_place.at = echo.end;
    vok_place.at = put_row_bytes(vok_place.at, front, echo.token_length);
#else
    const int token_length = cut_token(p);
    echo_place.at = put_echo_bytes(echo_place.at, p.bytes, token_length, true);
    vok_place.at = put_row_bytes(vok_place.at, p.bytes, token_length, true);
#endif
}

// Closes both files before a message that ends the run, so that neither is
// left open whatever the message.
[[noreturn]] void quit_closing(int vok_fd, int pax_fd, const char* message) {
    close_file(vok_fd);
    close_file(pax_fd);
    quit_with_message(message);
}

// A data line with room made for it first in both buffers; on a terminal its
// echo line is written out at once.
inline void put_one_line(output_stream& echo, output_place& echo_place, output_stream& vok,
                         output_place& vok_place, const piece& p) {
    make_room(echo, echo_place, echo_line_room);
    make_room(vok, vok_place, row_line_room);
    put_data_line(echo_place, vok_place, p);
    if (echo.flush_each_line) {
        store_place(echo, echo_place);
        flush(echo);
        echo_place = load_place(echo);
    }
}

// Room the lines that start in one chunk can need.
constexpr std::size_t chunk_echo_room = most_data_lines_in_chunk * echo_line_room;
constexpr std::size_t chunk_row_room = most_data_lines_in_chunk * row_line_room;
static_assert(output_least_capacity >= chunk_echo_room);
// Buffers sized to a small file take the same ways as large ones.
static_assert(output_least_capacity >= uniform_span_echo_room);

// The echo lines and row lines of the listed data lines, a chunk at a time:
// where both buffers have room for as many lines as a chunk can hold, its
// lines are written with no other check. On a terminal each echo line is
// written out as it is made, and buffers too small for a chunk's lines are
// made room in line by line.
void put_listed_lines(const pax_file& pax, const data_line_list& lines, output_stream& echo,
                      output_place& echo_place, output_stream& vok, output_place& vok_place) {
    const bool line_by_line =
        echo.flush_each_line || echo.capacity < chunk_echo_room || vok.capacity < chunk_row_room;
    for (std::size_t k = 0; k != lines.count; ++k) {
        const unsigned char* const chunk = pax.in.buffer + lines.chunks[k];
        // A listed chunk holds at least one start.
        std::uint64_t starts = lines.starts[k];
        if (line_by_line) [[unlikely]] {
            do {
                put_one_line(echo, echo_place, vok, vok_place,
                             listed_piece(chunk + std::countr_zero(starts)));
                starts &= starts - 1;
                if (vok.failed) {
                    return;
                }
            } while (starts != 0);
            continue;
        }
        make_room(echo, echo_place, chunk_echo_room);
        make_room(vok, vok_place, chunk_row_room);
        if (vok.failed) {
            return;
        }
        do {
            put_data_line(echo_place, vok_place, listed_piece(chunk + std::countr_zero(starts)));
            starts &= starts - 1;
        } while (starts != 0);
    }
}

// --- Uniform spans -----------------------------------------------------------
//
// Most pax files hold long runs of data lines of one kind: all short rows or
// all full rows. A span of such lines is written on that guess, with no
// token cut: every line of the span that starts with '#' is taken for a data
// line whose token has the guessed length, and its echo line and row line
// are made by fixed steps. What the guess takes for granted is checked for
// all the lines at once, from the least and the greatest value each of their
// first 16 bytes takes over the span (as signed bytes): every token goes on
// through bytes 1 to L - 1 (each above the blank in every line), stops at
// byte L (no line has it above the blank), and byte 4 is a ':' in every
// line. Such a line starts a line, has a '#' first and a ':' fifth, so it is
// a data line, and its token is L bytes long; every data line of the span is
// among them. Where the check fails, nothing is kept and the span is taken
// the general way.
//
// The lines that start with '#' are listed as the data lines are
// (list_hash_lines). Where all lines of a span have one length, they need
// no list: they are taken at that stride, and each line's LF is checked to
// stand where the stride puts it.

// The size of an echo line of a short row (a token of 9 bytes, ":9", CR LF)
// and of a full row (13 bytes, ":13", CR LF).
constexpr std::size_t uniform_echo_size(int token_length) {
    return token_length == short_row_token_length ? 13 : 18;
}

// The token length shared by the lines looked at, from the least and
// greatest values of their first 16 bytes: 9 or 13 when all their tokens have
// that length and all are data lines, else 0; guess when there was no line.
#if defined(PAX2VOK_SSE2)
int shared_token_length(__m128i least, __m128i most, int guess) {
    if ((_mm_cvtsi128_si32(least) & 0xFF) == 0x7F) {
        // A '#' would be the least first byte: no line was there.
        return guess;
    }
    const __m128i blank = _mm_set1_epi8(0x20);
    const __m128i colon = _mm_set1_epi8(':');
    const auto all_go_on = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(least, blank)));
    const auto some_go_on = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(most, blank)));
    const auto all_from_colon = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpgt_epi8(least, _mm_sub_epi8(colon, _mm_set1_epi8(1)))));
    const auto some_past_colon =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(most, colon)));
    const int length = std::countr_one(all_go_on);
    const bool all_stop = length < 16 && (some_go_on >> length & 1U) == 0;
    const bool colons = (all_from_colon >> 4 & 1U) != 0 && (some_past_colon >> 4 & 1U) == 0;
    if (!all_stop || !colons ||
        (length != short_row_token_length && length != full_row_token_length)) {
        return 0;
    }
    return length;
}

// The fixed bytes of the echo line and the row line for a token length:
// kept_token keeps the token of the 16 bytes at a line's start, echo_tail
// adds ':' and the length (and CR LF for a short row; a full row's line end
// falls past the 16 bytes); row_fill is the line end of a row and, for a
// short row, its fillers.
template <int token_length>
struct uniform_bytes {
    static_assert(token_length == short_row_token_length || token_length == full_row_token_length);
    static constexpr bool short_row = token_length == short_row_token_length;
    static constexpr std::size_t echo_size = uniform_echo_size(token_length);
    static constexpr std::size_t row_size = 10;

    __m128i kept_token =
        short_row ? _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0)
                  : _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0);
    __m128i echo_tail =
        short_row ? _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, ':', '9', '\r', '\n', 0, 0, 0)
                  : _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ':', '1', '3');
    __m128i row_fill =
        short_row ? _mm_setr_epi8(0, '0', 0, '0', 0, '0', 0, '0', '\r', '\n', 0, 0, 0, 0, 0, 0)
                  : _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, '\r', '\n', 0, 0, 0, 0, 0, 0);
};

// The least and greatest value each of the first 16 bytes of the lines
// takes, as signed bytes. SSE2 has the least and greatest of unsigned bytes
// only: the bytes are kept with their top bit turned over, which orders
// them as signed bytes.
struct byte_range_sse2 {
    __m128i least_turned = _mm_set1_epi8(-1);
    __m128i most_turned = _mm_setzero_si128();

    void take(__m128i front) {
        const __m128i turned = _mm_xor_si128(front, _mm_set1_epi8(-128));
        least_turned = _mm_min_epu8(least_turned, turned);
        most_turned = _mm_max_epu8(most_turned, turned);
    }
    __m128i least() const {
        return _mm_xor_si128(least_turned, _mm_set1_epi8(-128));
    }
    __m128i most() const {
        return _mm_xor_si128(most_turned, _mm_set1_epi8(-128));
    }
};

// The echo line and row line of the line whose first 16 bytes are front,
// with SSE2.
template <int token_length>
inline void put_line_sse2(const uniform_bytes<token_length>& fixed, __m128i front,
                          unsigned char* echo_at, unsigned char* row_at) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(echo_at),
                     _mm_or_si128(_mm_and_si128(front, fixed.kept_token), fixed.echo_tail));
    __m128i cells = _mm_srli_si128(front, 5);
    if constexpr (uniform_bytes<token_length>::short_row) {
        cells = _mm_unpacklo_epi8(cells, _mm_set1_epi8('0'));
    } else {
        put_line_end(echo_at + 16);
    }
    const __m128i keep_cells =
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row_at),
                     _mm_or_si128(_mm_and_si128(cells, keep_cells), fixed.row_fill));
}

// A line at a time, with SSE2.
template <int token_length>
int put_uniform_span_sse2(const unsigned char* buffer, const data_line_list& lines,
                          output_place& echo_place, output_place& vok_place) {
    using bytes = uniform_bytes<token_length>;
    const bytes fixed;
    byte_range_sse2 range;
    unsigned char* echo_at = echo_place.at;
    unsigned char* row_at = vok_place.at;
    for (std::size_t k = 0; k != lines.count; ++k) {
        const unsigned char* const chunk = buffer + lines.chunks[k];
        // A listed chunk holds at least one start.
        std::uint64_t starts = lines.starts[k];
        do {
            const __m128i front =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + std::countr_zero(starts)));
            range.take(front);
            put_line_sse2(fixed, front, echo_at, row_at);
            echo_at += bytes::echo_size;
            row_at += bytes::row_size;
            starts &= starts - 1;
        } while (starts != 0);
    }
    const int shared = shared_token_length(range.least(), range.most(), token_length);
    if (shared == token_length) {
        echo_place.at = echo_at;
        vok_place.at = row_at;
    }
    return shared;
}

// Lines of one stride. The lines of the span are taken at the stride of its
// first whole line, and each is checked to have its LF where the stride puts
// it and none before: then every line that starts in the span is one of
// them. With the check of the lines' first bytes, the '#' included, they are
// data lines of one token length as in the listed way.

// Where the first LF of the 16 bytes at at stands, or 16.
inline std::size_t first_line_feed(const unsigned char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const auto feeds =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
    return static_cast<std::size_t>(std::countr_zero(feeds | 0x10000U));
}

// Where a span's lines of one stride begin, how many there are and their
// stride; or, where stride is 0, what the stride writer gives without
// looking further: the guess where no line starts in the span, 0 where its
// first whole line is too long or too short for a stride.
struct stride_lines {
    std::size_t at = 0;
    std::size_t count = 0;
    std::size_t stride = 0;
    int result = 0;
    // Of a line's 16 bytes, those before the next line, and the LF among
    // them.
    __m128i own = _mm_setzero_si128();
    __m128i feed_place = _mm_setzero_si128();
};

stride_lines find_stride_lines(const unsigned char* buffer, const line_span& span,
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

// Whether lines taken at a stride hold the guess: each had its LF in place
// (misplaced_feeds tells), a '#' first, and a token of the length guessed.
bool stride_lines_hold(__m128i least, __m128i most, bool misplaced_feeds, int token_length) {
    const bool hashes =
        (_mm_cvtsi128_si32(least) & 0xFF) == '#' && (_mm_cvtsi128_si32(most) & 0xFF) == '#';
    return !misplaced_feeds && hashes &&
           shared_token_length(least, most, token_length) == token_length;
}

template <int token_length>
int put_stride_span_sse2(const unsigned char* buffer, const line_span& span,
                         output_place& echo_place, output_place& vok_place) {
    using bytes = uniform_bytes<token_length>;
    const stride_lines lines = find_stride_lines(buffer, span, token_length);
    if (lines.stride == 0) {
        return lines.result;
    }
    const bytes fixed;
    byte_range_sse2 range;
    __m128i misplaced_feeds = _mm_setzero_si128();
    const unsigned char* line = buffer + lines.at;
    unsigned char* echo_at = echo_place.at;
    unsigned char* row_at = vok_place.at;
    for (std::size_t k = 0; k < lines.count; ++k) {
        const __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
        range.take(front);
        const __m128i feeds = _mm_and_si128(_mm_cmpeq_epi8(front, _mm_set1_epi8('\n')), lines.own);
        misplaced_feeds = _mm_or_si128(misplaced_feeds, _mm_xor_si128(feeds, lines.feed_place));
        put_line_sse2(fixed, front, echo_at, row_at);
        echo_at += bytes::echo_size;
        row_at += bytes::row_size;
        line += lines.stride;
    }
    if (!stride_lines_hold(range.least(), range.most(), _mm_movemask_epi8(misplaced_feeds) != 0,
                           token_length)) {
        return 0;
    }
    echo_place.at = echo_at;
    vok_place.at = row_at;
    return token_length;
}

int put_stride_span_sse2(const unsigned char* buffer, const line_span& span, int token_length,
                         output_place& echo_place, output_place& vok_place) {
    return token_length == short_row_token_length
               ? put_stride_span_sse2<short_row_token_length>(buffer, span, echo_place, vok_place)
               : put_stride_span_sse2<full_row_token_length>(buffer, span, echo_place, vok_place);
}

int put_uniform_span_sse2(const unsigned char* buffer, const data_line_list& lines,
                          int token_length, output_place& echo_place, output_place& vok_place) {
    return token_length == short_row_token_length
               ? put_uniform_span_sse2<short_row_token_length>(buffer, lines, echo_place, vok_place)
               : put_uniform_span_sse2<full_row_token_length>(buffer, lines, echo_place, vok_place);
}
#endif

#if defined(PAX2VOK_AVX2)
// The AVX2 writers take two lines at a time, one in each half of the
// registers: the fixed bytes of uniform_bytes in both halves, and the shuffle
// that takes a row's cells from the line.
template <int token_length>
struct uniform_bytes_avx2 {
    using bytes = uniform_bytes<token_length>;
    __m256i kept_token;
    __m256i echo_tail;
    __m256i row_fill;
    __m256i cells;

    PAX2VOK_AVX2_TARGET uniform_bytes_avx2() {
        const bytes fixed;
        kept_token = _mm256_broadcastsi128_si256(fixed.kept_token);
        echo_tail = _mm256_broadcastsi128_si256(fixed.echo_tail);
        row_fill = _mm256_broadcastsi128_si256(fixed.row_fill);
        cells = _mm256_broadcastsi128_si256(
            bytes::short_row
                ? _mm_setr_epi8(5, -1, 6, -1, 7, -1, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1)
                : _mm_setr_epi8(5, 6, 7, 8, 9, 10, 11, 12, -1, -1, -1, -1, -1, -1, -1, -1));
    }
};

// The least and greatest value each of the first 16 bytes of the lines
// takes, as signed bytes, over both halves.
struct byte_range_avx2 {
    __m256i least;
    __m256i most;

    PAX2VOK_AVX2_TARGET byte_range_avx2()
        : least(_mm256_set1_epi8(127)), most(_mm256_set1_epi8(-128)) {}
    PAX2VOK_AVX2_TARGET void take(__m256i fronts) {
        least = _mm256_min_epi8(least, fronts);
        most = _mm256_max_epi8(most, fronts);
    }
    PAX2VOK_AVX2_TARGET __m128i least_of_both() const {
        return _mm_min_epi8(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
    }
    PAX2VOK_AVX2_TARGET __m128i most_of_both() const {
        return _mm_max_epi8(_mm256_castsi256_si128(most), _mm256_extracti128_si256(most, 1));
    }
};

// The first 16 bytes of two lines, first and second.
PAX2VOK_AVX2_TARGET inline __m256i load_pair(const unsigned char* first,
                                             const unsigned char* second) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(second),
                               reinterpret_cast<const __m128i*>(first));
}

// The echo lines and row lines of the two lines in fronts, stored one after
// the other at echo_pair and row_pair.
template <int token_length>
PAX2VOK_AVX2_TARGET inline void put_pair(const uniform_bytes_avx2<token_length>& fixed,
                                         __m256i fronts, unsigned char* echo_pair,
                                         unsigned char* row_pair) {
    using bytes = uniform_bytes<token_length>;
    const __m256i echo =
        _mm256_or_si256(_mm256_and_si256(fronts, fixed.kept_token), fixed.echo_tail);
    const __m256i row = _mm256_or_si256(_mm256_shuffle_epi8(fronts, fixed.cells), fixed.row_fill);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(echo_pair), _mm256_castsi256_si128(echo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(echo_pair + bytes::echo_size),
                     _mm256_extracti128_si256(echo, 1));
    if constexpr (!bytes::short_row) {
        put_line_end(echo_pair + 16);
        put_line_end(echo_pair + bytes::echo_size + 16);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row_pair), _mm256_castsi256_si128(row));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row_pair + bytes::row_size),
                     _mm256_extracti128_si256(row, 1));
}

// A chunk with an odd number of lines takes its last one twice: the copy
// changes neither the check nor the bytes kept, as the places move on by
// the count of lines.
template <int token_length>
PAX2VOK_AVX2_TARGET int put_uniform_span_avx2(const unsigned char* buffer,
                                              const data_line_list& lines, output_place& echo_place,
                                              output_place& vok_place) {
    using bytes = uniform_bytes<token_length>;
    const uniform_bytes_avx2<token_length> fixed;
    byte_range_avx2 range;
    unsigned char* echo_at = echo_place.at;
    unsigned char* row_at = vok_place.at;
    for (std::size_t k = 0; k != lines.count; ++k) {
        const unsigned char* const chunk = buffer + lines.chunks[k];
        // A listed chunk holds at least one start.
        std::uint64_t starts = lines.starts[k];
        const auto count = static_cast<std::size_t>(_mm_popcnt_u64(starts));
        unsigned char* echo_pair = echo_at;
        unsigned char* row_pair = row_at;
        do {
            const std::uint64_t first = _tzcnt_u64(starts);
            starts = _blsr_u64(starts);
            const std::uint64_t second = starts != 0 ? _tzcnt_u64(starts) : first;
            starts = _blsr_u64(starts);
            const __m256i fronts = load_pair(chunk + first, chunk + second);
            range.take(fronts);
            put_pair(fixed, fronts, echo_pair, row_pair);
            echo_pair += 2 * bytes::echo_size;
            row_pair += 2 * bytes::row_size;
        } while (starts != 0);
        echo_at += count * bytes::echo_size;
        row_at += count * bytes::row_size;
    }
    const int shared =
        shared_token_length(range.least_of_both(), range.most_of_both(), token_length);
    if (shared == token_length) {
        echo_place.at = echo_at;
        vok_place.at = row_at;
    }
    return shared;
}

PAX2VOK_AVX2_TARGET int put_uniform_span_avx2(const unsigned char* buffer,
                                              const data_line_list& lines, int token_length,
                                              output_place& echo_place, output_place& vok_place) {
    return token_length == short_row_token_length
               ? put_uniform_span_avx2<short_row_token_length>(buffer, lines, echo_place, vok_place)
               : put_uniform_span_avx2<full_row_token_length>(buffer, lines, echo_place, vok_place);
}

// Lines of one stride, two at a time.
template <int token_length>
PAX2VOK_AVX2_TARGET int put_stride_span_avx2(const unsigned char* buffer, const line_span& span,
                                             output_place& echo_place, output_place& vok_place) {
    using bytes = uniform_bytes<token_length>;
    const stride_lines lines = find_stride_lines(buffer, span, token_length);
    if (lines.stride == 0) {
        return lines.result;
    }
    const __m256i own = _mm256_broadcastsi128_si256(lines.own);
    const __m256i feed_place = _mm256_broadcastsi128_si256(lines.feed_place);
    const __m256i line_feed = _mm256_set1_epi8('\n');
    const uniform_bytes_avx2<token_length> fixed;
    byte_range_avx2 range;
    __m256i misplaced_feeds = _mm256_setzero_si256();
    const std::size_t count = lines.count;
    const std::size_t stride = lines.stride;
    const unsigned char* line = buffer + lines.at;
    unsigned char* echo_pair = echo_place.at;
    unsigned char* row_pair = vok_place.at;
    for (std::size_t k = 0; k < count; k += 2) {
        // An odd count takes the last line twice, as the listed way does.
        const __m256i fronts = load_pair(line, k + 1 < count ? line + stride : line);
        range.take(fronts);
        const __m256i feeds = _mm256_and_si256(_mm256_cmpeq_epi8(fronts, line_feed), own);
        misplaced_feeds = _mm256_or_si256(misplaced_feeds, _mm256_xor_si256(feeds, feed_place));
        put_pair(fixed, fronts, echo_pair, row_pair);
        echo_pair += 2 * bytes::echo_size;
        row_pair += 2 * bytes::row_size;
        line += 2 * stride;
    }
    if (!stride_lines_hold(range.least_of_both(), range.most_of_both(),
                           _mm256_testz_si256(misplaced_feeds, misplaced_feeds) == 0,
                           token_length)) {
        return 0;
    }
    echo_place.at += count * bytes::echo_size;
    vok_place.at += count * bytes::row_size;
    return token_length;
}

PAX2VOK_AVX2_TARGET int put_stride_span_avx2(const unsigned char* buffer, const line_span& span,
                                             int token_length, output_place& echo_place,
                                             output_place& vok_place) {
    return token_length == short_row_token_length
               ? put_stride_span_avx2<short_row_token_length>(buffer, span, echo_place, vok_place)
               : put_stride_span_avx2<full_row_token_length>(buffer, span, echo_place, vok_place);
}
#endif

uniform_span_writers make_uniform_span_writers() {
    uniform_span_writers writers;
#if defined(PAX2VOK_AVX2)
    if (processor_runs_avx2_code()) {
        writers.ways[writers.count++] = {put_uniform_span_avx2, put_stride_span_avx2};
    }
#endif
#if defined(PAX2VOK_SSE2)
    writers.ways[writers.count++] = {put_uniform_span_sse2, put_stride_span_sse2};
#endif
    return writers;
}

const uniform_span_writers writers_here = make_uniform_span_writers();

}  // namespace

uniform_span_writers all_uniform_span_writers() {
    return writers_here;
}

namespace {

// When to guess, and what. A guess is made for a span that follows one with
// many data lines: where they are few, writing them the general way costs
// little, and a span taken twice would cost more. The token length guessed
// is that of the last uniform span. After a span where no guess held, so many
// spans are taken the general way before the next guess; that wait doubles
// with each failed guess, up to most_spans_between_guesses, so that input
// where no guess holds pays for one guess in so many spans, and a guess that
// holds ends it. Lines of one stride are guessed at first, in the same way.
constexpr std::size_t most_spans_between_guesses = 64;

struct guess_wait {
    std::size_t wait = 1;
    std::size_t spans_left = 0;

    // Whether to guess for this span; counts it when not.
    bool now() {
        if (spans_left == 0) {
            return true;
        }
        --spans_left;
        return false;
    }
    void held() {
        wait = 1;
    }
    void failed() {
        spans_left = wait;
        wait = std::min(2 * wait, most_spans_between_guesses);
    }
};

struct uniform_guess {
    int token_length = short_row_token_length;
    bool lines_are_many = true;
    guess_wait uniform;
    guess_wait stride;
};

// Many data lines: in most chunks of a span of the general way.
inline bool most_chunks_listed(const data_line_list& lines) {
    return lines.count >= data_line_span_chunks / 2;
}

// And as many in a uniform span, from where its echo lines began and ended.
inline bool many_echo_lines(const unsigned char* from, const unsigned char* to, int token_length) {
    return static_cast<std::size_t>(to - from) >=
           data_line_span_chunks / 2 * uniform_echo_size(token_length);
}

// Writes the span as uniform when it is time for a guess and the guess holds;
// gives false when the span is still to be taken the general way. Kept out
// of the conversion loop, whose general steps it would otherwise crowd.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
bool put_uniform_span(const pax_file& pax, const line_span& span, data_line_list& lines,
                      output_stream& echo, output_place& echo_place, output_stream& vok,
                      output_place& vok_place, uniform_guess& guess) {
    if (!guess.uniform.now() || !guess.lines_are_many) {
        return false;
    }
    make_room(echo, echo_place, uniform_span_echo_room);
    make_room(vok, vok_place, uniform_span_row_room);
    if (vok.failed) {
        // The run ends here, as the conversion loop sees.
        return true;
    }
    const unsigned char* const echo_from = echo_place.at;
    const uniform_span_way& way = writers_here.ways[0];
    // At a stride first, else from the list.
    int shared = 0;
    if (guess.stride.now()) {
        shared = way.stride(pax.in.buffer, span, guess.token_length, echo_place, vok_place);
        if (shared == guess.token_length) {
            guess.stride.held();
        } else {
            guess.stride.failed();
        }
    }
    if (shared != guess.token_length) {
        list_hash_lines(pax, span, lines);
        shared = way.listed(pax.in.buffer, lines, guess.token_length, echo_place, vok_place);
    }
    if (shared == guess.token_length) [[likely]] {
        guess.uniform.held();
        guess.lines_are_many = many_echo_lines(echo_from, echo_place.at, shared);
        return true;
    }
    if (shared != 0) {
        // The lines are uniform, of the other kind: the next span is guessed
        // to be so too.
        guess.token_length = shared;
    } else {
        guess.uniform.failed();
    }
    return false;
}

}  // namespace

void run_conversion(pax_file& pax, output_stream& vok, output_stream& echo) {
    // The loop keeps both writers' places in locals and writes them back
    // only around the steps that need the streams: writing out a full
    // buffer, a terminal's echo line, the end.
    output_place echo_place = load_place(echo);
    output_place vok_place = load_place(vok);
    data_line_list lines;
    // Uniform spans are guessed at only where both buffers have room for a
    // span's lines, and not on a terminal, where each echo line is written
    // out as it is made.
    const bool uniform_spans = writers_here.count != 0 && !echo.flush_each_line &&
                               echo.capacity >= uniform_span_echo_room &&
                               vok.capacity >= uniform_span_row_room;
    uniform_guess guess;
    while (!vok.failed) {
        // The complete lines ahead, a span at a time.
        line_span span;
        if (take_line_span(pax, span)) {
            if (uniform_spans) {
                // Copies go to the call, so that the places themselves can
                // stay in registers through the general steps.
                output_place uniform_echo = echo_place;
                output_place uniform_vok = vok_place;
                const bool done =
                    put_uniform_span(pax, span, lines, echo, uniform_echo, vok, uniform_vok, guess);
                echo_place = uniform_echo;
                vok_place = uniform_vok;
                if (done) {
                    continue;
                }
            }
            list_data_lines(pax, span, lines);
            put_listed_lines(pax, lines, echo, echo_place, vok, vok_place);
            guess.lines_are_many = most_chunks_listed(lines);
            continue;
        }
        // Else one piece the general way: a line end listed by read_piece,
        // the piece of a line that goes on past the bytes read, a refill or
        // the end of the input. These are the steps of print_echo_line and
        // write_row_line.
        piece p;
        if (read_piece(pax, p) == 0) {
            break;
        }
        if (is_data_line(p)) {
            put_one_line(echo, echo_place, vok, vok_place, p);
        }
    }
    store_place(echo, echo_place);
    store_place(vok, vok_place);
}

namespace {

// Kept for the whole process, like the C library's own stream buffers.
pax_file pax;
output_stream vok;
output_stream echo;

}  // namespace

int run(int argc, const char* const* argv) {
    guard_standard_descriptors();
    ignore_broken_pipes();
    if (argc != 4) {
        quit_with_message(usage_message);
    }
    const std::int32_t tempo = parse_tempo(argv[2]);
    if (tempo <= 0 || tempo >= 256) {
        quit_with_message(tempo_message);
    }

    bool is_device = false;
    const int pax_fd = open_for_reading(argv[1], is_device);
    if (pax_fd < 0) {
        quit_with_message(pax_open_message);
    }
    // Echo lines appended to the pax file are data lines read back again: the
    // file would grow without end. Nothing else is opened then.
    if (same_regular_file(pax_fd, 1)) {
        close_file(pax_fd);
        quit_with_message(pax_output_message);
    }
    // The vok file is emptied only once it is known not to be the pax file,
    // which would otherwise be lost before a byte of it was read.
    const int vok_fd = open_for_writing(argv[3]);
    if (vok_fd < 0) {
        close_file(pax_fd);
        quit_with_message(vok_open_message);
    }
    if (same_regular_file(pax_fd, vok_fd)) {
        quit_closing(vok_fd, pax_fd, same_file_message);
    }
    // Echo lines written into the vok file would garble it.
    if (same_regular_file(vok_fd, 1)) {
        quit_closing(vok_fd, pax_fd, vok_output_message);
    }
    if (!empty_file(vok_fd)) {
        quit_closing(vok_fd, pax_fd, vok_open_message);
    }

    open_input(pax.in, pax_fd, is_device);
    pax.at_line_start = true;
    // A small pax file gets small buffers, which cost it no more than it needs.
    const std::size_t capacity = output_capacity_for(pax.in);
    open_output(vok, vok_fd, false, capacity);
    open_output(echo, 1, is_terminal(1), capacity);

    set_space_aside(vok);
    write_tempo_line(vok, tempo);
    run_conversion(pax, vok, echo);
    if (!vok.failed) {
        write_closing_line(vok);
    }
    flush(vok);
    give_back_space(vok);
    const bool vok_complete = close_file(vok_fd) == 0 && !vok.failed;
    const int status = close_file(pax_fd);
    // Failed echo writes change nothing: standard output is not looked at.
    flush(echo);

    if (pax.in.failed) {
        quit_with_message(pax_read_message);
    }
    if (!vok_complete) {
        quit_with_message(vok_write_message);
    }
    return status;
}

}  // namespace pax2vok
