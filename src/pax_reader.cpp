#include "pax_reader.h"

#if defined(PAX2VOK_AVX2)
#include <immintrin.h>
#endif

namespace pax2vok {

namespace {

// A chunk of 64 bytes as bit masks: bit k is set when byte k is that byte.
struct chunk_masks {
    std::uint64_t line_feeds = 0;
    std::uint64_t hashes = 0;
    std::uint64_t colons = 0;
};

// The data lines that start in a chunk, from its masks, those of the chunk
// after it (for the bytes up to four places on) and whether its first byte
// starts a line (line_start is 0 or 1).
inline std::uint64_t data_line_starts(const chunk_masks& chunk, const chunk_masks& next,
                                      std::uint64_t line_start) {
    const std::uint64_t starts = chunk.line_feeds << 1 | line_start;
    // Bit k: byte k + 4 is a ':'.
    const std::uint64_t colon_four_on = chunk.colons >> 4 | next.colons << 60;
    // Bit k: one of the bytes k + 1 to k + 3 is a LF, which would end the
    // line before its fifth byte.
    const std::uint64_t feeds = chunk.line_feeds;
    const std::uint64_t feeds_after = next.line_feeds;
    const std::uint64_t ends_early = feeds >> 1 | feeds >> 2 | feeds >> 3 | feeds_after << 63 |
                                     feeds_after << 62 | feeds_after << 61;
    return starts & chunk.hashes & colon_four_on & ~ends_early;
}

// Keeps the bits that stand for bytes before stop, of the chunk at from.
inline std::uint64_t bits_before(std::uint64_t mask, std::size_t from, std::size_t stop) {
    if (stop - from < 64) {
        mask &= (std::uint64_t{1} << (stop - from)) - 1;
    }
    return mask;
}

// Appends from plus the place of each set bit of mask. The first eight go
// out whatever their number, so that the usual few data lines of a chunk
// cost no branch; the count says how many of them are real.
inline std::uint32_t* put_starts(std::uint32_t* put, std::size_t from, std::uint64_t mask) {
    const auto base = static_cast<std::uint32_t>(from);
    const int count = std::popcount(mask);
    for (int k = 0; k < 8; ++k) {
        put[k] = base + static_cast<std::uint32_t>(std::countr_zero(mask));
        mask &= mask - 1;
    }
    for (int k = 8; k < count; ++k) {
        put[k] = base + static_cast<std::uint32_t>(std::countr_zero(mask));
        mask &= mask - 1;
    }
    return put + count;
}

// The loop over the chunks of a span, for whichever way of making the masks
// and of storing the places of the bits. Each chunk's masks are made once:
// as the one after, then as the chunk.
template <chunk_masks (*masks_of)(const unsigned char*),
          std::uint32_t* (*put)(std::uint32_t*, std::size_t, std::uint64_t)>
inline std::size_t find_data_lines(const unsigned char* buffer, std::size_t from, std::size_t stop,
                                   bool at_line_start, std::uint32_t* starts) {
    std::uint32_t* at_start = starts;
    std::uint64_t line_start = at_line_start ? 1 : 0;
    chunk_masks chunk = masks_of(buffer + from);
    for (std::size_t at = from; at < stop; at += 64) {
        const chunk_masks next = masks_of(buffer + at + 64);
        const std::uint64_t found =
            bits_before(data_line_starts(chunk, next, line_start), at, stop);
        // Most chunks of text without data lines have none; nearly every
        // chunk of data lines has some.
        if (found != 0) {
            at_start = put(at_start, at, found);
        }
        line_start = chunk.line_feeds >> 63;
        chunk = next;
    }
    return static_cast<std::size_t>(at_start - starts);
}

#if defined(PAX2VOK_AVX2)
PAX2VOK_AVX2_TARGET inline std::uint64_t mask_avx2(const unsigned char* chunk, char byte) {
    const __m256i wanted = _mm256_set1_epi8(byte);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 32));
    const auto low_bits =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted)));
    const auto high_bits =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)));
    return static_cast<std::uint64_t>(high_bits) << 32 | low_bits;
}

// The two loads of a chunk are shared by the three compares once inlined.
PAX2VOK_AVX2_TARGET inline chunk_masks masks_avx2(const unsigned char* chunk) {
    return {mask_avx2(chunk, '\n'), mask_avx2(chunk, '#'), mask_avx2(chunk, ':')};
}

// put_starts with the BMI bit instructions, which are defined for a zero
// mask (64 trailing zeros): the compiler has no reason to branch out of the
// eight stores that go out whatever the number.
PAX2VOK_AVX2_TARGET inline std::uint32_t* put_starts_bmi(std::uint32_t* put, std::size_t from,
                                                         std::uint64_t bits) {
    const auto base = static_cast<std::uint32_t>(from);
    auto mask = static_cast<unsigned long long>(bits);
    const auto count = static_cast<std::ptrdiff_t>(_mm_popcnt_u64(mask));
    for (int k = 0; k < 8; ++k) {
        put[k] = base + static_cast<std::uint32_t>(_tzcnt_u64(mask));
        mask = _blsr_u64(mask);
    }
    for (std::ptrdiff_t k = 8; k < count; ++k) {
        put[k] = base + static_cast<std::uint32_t>(_tzcnt_u64(mask));
        mask = _blsr_u64(mask);
    }
    return put + count;
}

// Everything the loop calls is built into it, with AVX2 and the BMI bit
// instructions.
PAX2VOK_AVX2_TARGET __attribute__((flatten)) std::size_t find_data_lines_avx2(
    const unsigned char* buffer, std::size_t from, std::size_t stop, bool at_line_start,
    std::uint32_t* starts) {
    return find_data_lines<masks_avx2, put_starts_bmi>(buffer, from, stop, at_line_start, starts);
}
#endif

#if defined(PAX2VOK_SSE2)
inline chunk_masks masks_sse2(const unsigned char* chunk) {
    __m128i bytes[4];
    for (int k = 0; k < 4; ++k) {
        bytes[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16 * k));
    }
    const auto mask_of = [&](char byte) {
        const __m128i wanted = _mm_set1_epi8(byte);
        std::uint64_t mask = 0;
        for (int k = 0; k < 4; ++k) {
            const auto bits =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes[k], wanted)));
            mask |= static_cast<std::uint64_t>(bits) << (16 * k);
        }
        return mask;
    };
    return {mask_of('\n'), mask_of('#'), mask_of(':')};
}

std::size_t find_data_lines_sse2(const unsigned char* buffer, std::size_t from, std::size_t stop,
                                 bool at_line_start, std::uint32_t* starts) {
    return find_data_lines<masks_sse2, put_starts>(buffer, from, stop, at_line_start, starts);
}
#endif

// A byte at a time, for any other machine.
chunk_masks masks_portable(const unsigned char* chunk) {
    chunk_masks masks;
    for (int k = 0; k < 64; ++k) {
        const auto bit = std::uint64_t{1} << k;
        masks.line_feeds |= chunk[k] == '\n' ? bit : 0;
        masks.hashes |= chunk[k] == '#' ? bit : 0;
        masks.colons |= chunk[k] == ':' ? bit : 0;
    }
    return masks;
}

std::size_t find_data_lines_portable(const unsigned char* buffer, std::size_t from,
                                     std::size_t stop, bool at_line_start, std::uint32_t* starts) {
    return find_data_lines<masks_portable, put_starts>(buffer, from, stop, at_line_start, starts);
}

data_line_finders make_data_line_finders() {
    data_line_finders finders;
#if defined(PAX2VOK_AVX2)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt")) {
        finders.ways[finders.count++] = find_data_lines_avx2;
    }
#endif
#if defined(PAX2VOK_SSE2)
    finders.ways[finders.count++] = find_data_lines_sse2;
#endif
    finders.ways[finders.count++] = find_data_lines_portable;
    return finders;
}

const data_line_finders finders_here = make_data_line_finders();
const data_line_finder find_data_lines_here = finders_here.ways[0];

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

bool list_data_lines(pax_file& pax, data_line_list& list) {
    input_stream& in = pax.in;
    list.count = 0;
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
    const std::size_t from = in.begin;
    const std::size_t stop = std::min(from + data_line_span, in.lines_end);
    list.count = find_data_lines_here(in.buffer, from, stop, pax.at_line_start, list.starts.data());
    in.begin = stop;
    // The reader goes on at the next span as if it had taken every piece up
    // to it: no line end of it is left, and the rest of the block is still
    // to be looked at, unless no LF is left in it.
    in.scanned = stop == in.lines_end ? in.end : stop;
    pax.at_line_start = in.buffer[stop - 1] == '\n';
    return true;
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
