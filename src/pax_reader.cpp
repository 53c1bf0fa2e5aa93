#include "pax_reader.h"

#if defined(PAX2VOK_AVX2)
#include <immintrin.h>
#endif

namespace pax2vok {

namespace {

// The masks of a chunk of 64 bytes: bit k stands for byte k.

// Bit k: one of the bytes k + 1 to k + 3 is a LF, which ends the line before
// its fifth byte; feeds are the chunk's LF bytes, feeds_after those of the
// chunk after it.
inline std::uint64_t ends_early(std::uint64_t feeds, std::uint64_t feeds_after) {
    return feeds >> 1 | feeds >> 2 | feeds >> 3 | feeds_after << 63 | feeds_after << 62 |
           feeds_after << 61;
}

// Keeps the bits that stand for bytes before stop, of the chunk at from.
inline std::uint64_t bits_before(std::uint64_t mask, std::size_t from, std::size_t stop) {
    if (stop - from < 64) {
        mask &= (std::uint64_t{1} << (stop - from)) - 1;
    }
    return mask;
}

// The loop over the chunks of a span, for whichever way of making the masks.
// feeds_of gives a chunk's LF bytes, heads_of the bytes a listed line starts
// with: '#' bytes with a ':' four places on for data lines, or every '#'.
// Data lines must also not end before their fifth byte (ends_early). The LF
// bytes of each chunk are found once, as those of the chunk after, then of
// the chunk. Each chunk's starts are stored, and kept when there are any,
// with no branch on what they are: lines of every kind come mixed.
template <std::uint64_t (*feeds_of)(const unsigned char*),
          std::uint64_t (*heads_of)(const unsigned char*), bool data_lines>
inline std::size_t find_lines(const unsigned char* buffer, std::size_t from, std::size_t stop,
                              bool at_line_start, std::uint64_t* starts, std::uint32_t* chunks) {
    std::size_t kept = 0;
    std::uint64_t line_start = at_line_start ? 1 : 0;
    std::uint64_t feeds = feeds_of(buffer + from);
    for (std::size_t at = from; at < stop; at += 64) {
        const std::uint64_t feeds_after = feeds_of(buffer + at + 64);
        const std::uint64_t starts_line = feeds << 1 | line_start;
        std::uint64_t found = starts_line & heads_of(buffer + at);
        if constexpr (data_lines) {
            found &= ~ends_early(feeds, feeds_after);
        }
        found = bits_before(found, at, stop);
        starts[kept] = found;
        chunks[kept] = static_cast<std::uint32_t>(at);
        kept += found != 0 ? 1 : 0;
        line_start = feeds >> 63;
        feeds = feeds_after;
    }
    return kept;
}

#if defined(PAX2VOK_AVX2)
PAX2VOK_AVX2_TARGET inline std::uint64_t mask_of_avx2(__m256i low, __m256i high) {
    const auto low_bits = static_cast<unsigned>(_mm256_movemask_epi8(low));
    const auto high_bits = static_cast<unsigned>(_mm256_movemask_epi8(high));
    return static_cast<std::uint64_t>(high_bits) << 32 | low_bits;
}

PAX2VOK_AVX2_TARGET inline __m256i load_avx2(const unsigned char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Each byte of the chunk that is byte: with '\n' its LF bytes, with '#' the
// first bytes of the lines that start with '#'.
template <char byte>
PAX2VOK_AVX2_TARGET inline std::uint64_t equal_bytes_avx2(const unsigned char* chunk) {
    const __m256i wanted = _mm256_set1_epi8(byte);
    return mask_of_avx2(_mm256_cmpeq_epi8(load_avx2(chunk), wanted),
                        _mm256_cmpeq_epi8(load_avx2(chunk + 32), wanted));
}

// Each byte that is a '#' with a ':' four places on.
PAX2VOK_AVX2_TARGET inline __m256i heads_of_avx2(const unsigned char* at) {
    return _mm256_and_si256(_mm256_cmpeq_epi8(load_avx2(at), _mm256_set1_epi8('#')),
                            _mm256_cmpeq_epi8(load_avx2(at + 4), _mm256_set1_epi8(':')));
}

PAX2VOK_AVX2_TARGET inline std::uint64_t heads_avx2(const unsigned char* chunk) {
    return mask_of_avx2(heads_of_avx2(chunk), heads_of_avx2(chunk + 32));
}

// Everything the loop calls is built into it, with AVX2.
PAX2VOK_AVX2_TARGET __attribute__((flatten)) std::size_t find_data_lines_avx2(
    const unsigned char* buffer, std::size_t from, std::size_t stop, bool at_line_start,
    std::uint64_t* starts, std::uint32_t* chunks) {
    return find_lines<equal_bytes_avx2<'\n'>, heads_avx2, true>(buffer, from, stop, at_line_start,
                                                                starts, chunks);
}

PAX2VOK_AVX2_TARGET __attribute__((flatten)) std::size_t find_hash_lines_avx2(
    const unsigned char* buffer, std::size_t from, std::size_t stop, bool at_line_start,
    std::uint64_t* starts, std::uint32_t* chunks) {
    return find_lines<equal_bytes_avx2<'\n'>, equal_bytes_avx2<'#'>, false>(
        buffer, from, stop, at_line_start, starts, chunks);
}
#endif

#if defined(PAX2VOK_SSE2)
inline __m128i load_sse2(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

inline std::uint64_t mask_of_sse2(const __m128i (&quarters)[4]) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(quarters[k]));
        mask |= static_cast<std::uint64_t>(bits) << (16 * k);
    }
    return mask;
}

template <char byte>
inline std::uint64_t equal_bytes_sse2(const unsigned char* chunk) {
    const __m128i wanted = _mm_set1_epi8(byte);
    __m128i quarters[4];
    for (int k = 0; k < 4; ++k) {
        quarters[k] = _mm_cmpeq_epi8(load_sse2(chunk + 16 * k), wanted);
    }
    return mask_of_sse2(quarters);
}

inline std::uint64_t heads_sse2(const unsigned char* chunk) {
    const __m128i hash = _mm_set1_epi8('#');
    const __m128i colon = _mm_set1_epi8(':');
    __m128i quarters[4];
    for (int k = 0; k < 4; ++k) {
        quarters[k] = _mm_and_si128(_mm_cmpeq_epi8(load_sse2(chunk + 16 * k), hash),
                                    _mm_cmpeq_epi8(load_sse2(chunk + 16 * k + 4), colon));
    }
    return mask_of_sse2(quarters);
}

std::size_t find_data_lines_sse2(const unsigned char* buffer, std::size_t from, std::size_t stop,
                                 bool at_line_start, std::uint64_t* starts, std::uint32_t* chunks) {
    return find_lines<equal_bytes_sse2<'\n'>, heads_sse2, true>(buffer, from, stop, at_line_start,
                                                                starts, chunks);
}

std::size_t find_hash_lines_sse2(const unsigned char* buffer, std::size_t from, std::size_t stop,
                                 bool at_line_start, std::uint64_t* starts, std::uint32_t* chunks) {
    return find_lines<equal_bytes_sse2<'\n'>, equal_bytes_sse2<'#'>, false>(
        buffer, from, stop, at_line_start, starts, chunks);
}
#endif

// A byte at a time, for any other machine.
template <char byte>
std::uint64_t equal_bytes_portable(const unsigned char* chunk) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) {
        mask |= static_cast<std::uint64_t>(chunk[k] == static_cast<unsigned char>(byte)) << k;
    }
    return mask;
}

std::uint64_t heads_portable(const unsigned char* chunk) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) {
        mask |= static_cast<std::uint64_t>(chunk[k] == '#' && chunk[k + 4] == ':') << k;
    }
    return mask;
}

std::size_t find_data_lines_portable(const unsigned char* buffer, std::size_t from,
                                     std::size_t stop, bool at_line_start, std::uint64_t* starts,
                                     std::uint32_t* chunks) {
    return find_lines<equal_bytes_portable<'\n'>, heads_portable, true>(
        buffer, from, stop, at_line_start, starts, chunks);
}

std::size_t find_hash_lines_portable(const unsigned char* buffer, std::size_t from,
                                     std::size_t stop, bool at_line_start, std::uint64_t* starts,
                                     std::uint32_t* chunks) {
    return find_lines<equal_bytes_portable<'\n'>, equal_bytes_portable<'#'>, false>(
        buffer, from, stop, at_line_start, starts, chunks);
}

data_line_finders make_finders(bool data_lines) {
    data_line_finders finders;
#if defined(PAX2VOK_AVX2)
    if (processor_runs_avx2_code()) {
        finders.ways[finders.count++] = data_lines ? find_data_lines_avx2 : find_hash_lines_avx2;
    }
#endif
#if defined(PAX2VOK_SSE2)
    finders.ways[finders.count++] = data_lines ? find_data_lines_sse2 : find_hash_lines_sse2;
#endif
    finders.ways[finders.count++] =
        data_lines ? find_data_lines_portable : find_hash_lines_portable;
    return finders;
}

const data_line_finders finders_here = make_finders(true);
const data_line_finder find_data_lines_here = finders_here.ways[0];
const data_line_finders hash_finders_here = make_finders(false);
const data_line_finder find_hash_lines_here = hash_finders_here.ways[0];

// Where the last LF of [begin, end) is, or nullptr.
const unsigned char* last_line_feed(const unsigned char* begin, const unsigned char* end) {
#if defined(__GLIBC__)
    return static_cast<const unsigned char*>(
        ::memrchr(begin, '\n', static_cast<std::size_t>(end - begin)));
#else
    while (end != begin) {
        --end;
        if (*end == '\n') {
            return end;
        }
    }
    return nullptr;
#endif
}

int take_piece(pax_file& pax, piece& out, std::size_t length, bool ends_line) {
    input_stream& in = pax.in;
    out.bytes = in.buffer + in.begin;
    out.length = static_cast<int>(length);
    out.starts_line = pax.at_line_start;
    out.readable_ahead = true;
    pax.at_line_start = ends_line;
    in.begin += length;
    return out.length;
}

}  // namespace

data_line_finders all_data_line_finders() {
    return finders_here;
}

data_line_finders all_hash_line_finders() {
    return hash_finders_here;
}

bool take_line_span(pax_file& pax, line_span& span) {
    input_stream& in = pax.in;
    if (in.lines_end <= in.begin) {
        // The line ends read_piece has listed are its own to take: their CR
        // LF pairs are folded already, which the bytes here would not show.
        // Once they are taken, nothing from begin on has been folded.
        if (in.next_line_end != in.line_end_count || in.scanned >= in.end) {
            return false;
        }
        const unsigned char* const last = last_line_feed(in.buffer + in.begin, in.buffer + in.end);
        if (last == nullptr) {
            // No LF is ahead: read_piece need not look again.
            in.scanned = in.end;
            return false;
        }
        in.lines_end = static_cast<std::size_t>(last - in.buffer) + 1;
    }
    span.from = in.begin;
    span.stop = std::min(span.from + data_line_span, in.lines_end);
    span.at_line_start = pax.at_line_start;
    in.begin = span.stop;
    // The reader goes on at the next span as if it had taken every piece up
    // to it: no line end of it is left, and the rest of the block is still
    // to be looked at, unless no LF is left in it.
    in.scanned = span.stop == in.lines_end ? in.end : span.stop;
    pax.at_line_start = in.buffer[span.stop - 1] == '\n';
    return true;
}

void list_data_lines(const pax_file& pax, const line_span& span, data_line_list& list) {
    list.count = find_data_lines_here(pax.in.buffer, span.from, span.stop, span.at_line_start,
                                      list.starts.data(), list.chunks.data());
}

void list_hash_lines(const pax_file& pax, const line_span& span, data_line_list& list) {
    list.count = find_hash_lines_here(pax.in.buffer, span.from, span.stop, span.at_line_start,
                                      list.starts.data(), list.chunks.data());
}

int read_piece_slow_path(pax_file& pax, piece& out) {
    input_stream& in = pax.in;
    const auto most = static_cast<std::size_t>(max_piece_length);
    for (;;) {
        const unsigned char* const buffer = in.buffer;
        while (in.next_line_end == in.line_end_count && in.scanned < in.end) {
            find_line_ends(in);
        }
        if (in.next_line_end < in.line_end_count) {
            // A line end is listed: the fast path takes the piece.
            return read_piece(pax, out);
        }
        // No LF is left in [begin, end). 255 bytes make a piece, unless the
        // 255th is a CR that a LF in the next block would fold away.
        const std::size_t left = in.end - in.begin;
        if (left > most || (left == most && buffer[in.end - 1] != '\r')) {
            return take_piece(pax, out, most, false);
        }
        if (refill(in)) {
            continue;
        }
        // The input has ended: what is left, if anything, is the last piece
        // (refill has moved it to the front). It lacks its LF.
        if (in.begin == in.end) {
            return 0;
        }
        return take_piece(pax, out, in.end - in.begin, false);
    }
}

}  // namespace pax2vok
