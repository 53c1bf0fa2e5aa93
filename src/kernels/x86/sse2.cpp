// The SSE2 way: 16 bytes at a time. Every x86-64 processor runs it; a 32-bit
// build has it too, built for SSE2 here alone and chosen only where the
// processor has SSE2 (kernels/dispatch.cpp).
#include "kernels/instruction_sets.h"

#if PAX2VOK_BUILDS(sse2)

// Everything that other files share is included before the SSE2 code.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "format.h"
#include "kernels/interface.h"

// From here on, SSE2 code (see kernels/x86/sse2_code_begin.h).
#include "kernels/x86/sse2_code_begin.h"

#include "kernels/generic.h"
#include "kernels/x86/sse2_steps.h"
#include "kernels/x86/sse2_uniform.h"

namespace pax2vok::kernels {
namespace {

std::uint32_t* list_line_ends_sse2(unsigned char* buffer, std::size_t from, std::size_t stop,
                                   std::uint32_t* list) {
    return list_line_ends<fold_and_mask_sse2>(buffer, from, stop, list);
}

std::size_t find_data_lines_sse2(const unsigned char* buffer, std::size_t from, std::size_t stop,
                                 bool at_line_start, std::uint64_t* starts, std::uint32_t* chunks) {
    return find_data_lines<equal_bytes_sse2<format::line_feed>, listed_starts<heads_sse2, true>,
                           marks_in_group_sse2>(buffer, from, stop, at_line_start, starts, chunks);
}

std::size_t find_hash_lines_sse2(const unsigned char* buffer, std::size_t from, std::size_t stop,
                                 bool at_line_start, std::uint64_t* starts, std::uint32_t* chunks) {
    return find_lines<equal_bytes_sse2<format::line_feed>, equal_bytes_sse2<format::marker>, false>(
        buffer, from, stop, at_line_start, starts, chunks);
}

// A uniform span from its list, a line at a time, the range of the lines'
// bytes kept as unsigned bytes (unsigned_byte_range_sse2).
template <int token_length>
int put_uniform_span_sse2(const unsigned char* buffer, const data_line_list& lines,
                          output_place& echo_place, output_place& vok_place) {
    using bytes = uniform_bytes<token_length>;
    const bytes fixed;
    unsigned_byte_range_sse2 unsigned_range;
    unsigned char* echo_at = echo_place.at;
    unsigned char* row_at = vok_place.at;
    walk_listed_starts(
        buffer, lines, [] { return true; },
        [&](const unsigned char* start) {
            const __m128i front = load_sse2(start);
            unsigned_range.take(front);
            put_line_sse2(fixed, front, echo_at, row_at);
            echo_at += bytes::echo_size;
            row_at += bytes::row_size;
            return true;
        });
    unsigned_range.settle();
    byte_range_sse2 range = unsigned_range.as_signed();
    if (!unsigned_range.reads_as_signed(token_places)) {
        range = byte_range_sse2{};
        walk_listed_starts(
            buffer, lines, [] { return true; },
            [&](const unsigned char* start) {
                range.take(load_sse2(start));
                return true;
            });
    }
    return keep_if_guessed(shared_token_length(range.least(), range.most(), token_length),
                           token_length, echo_place, echo_at, vok_place, row_at);
}

int put_uniform_span_sse2(const unsigned char* buffer, const data_line_list& lines,
                          int token_length, output_place& echo_place, output_place& vok_place) {
    return with_guessed_length(token_length, [&](auto length) {
        return put_uniform_span_sse2<decltype(length)::value>(buffer, lines, echo_place, vok_place);
    });
}

// A span of lines of one stride, a group at a time (put_group_sse2) and the
// lines left over one at a time, the range of their bytes kept as unsigned
// bytes (unsigned_byte_range_sse2). The LFs are checked from the range too
// (stride_lines_hold).
template <int token_length>
int put_stride_span_sse2(const unsigned char* buffer, const line_span& span,
                         output_place& echo_place, output_place& vok_place) {
    using bytes = uniform_bytes<token_length>;
    const stride_lines lines = find_stride_lines(buffer, span, token_length);
    if (lines.stride == 0) {
        return lines.result;
    }
    const bytes fixed;
    unsigned_byte_range_sse2 unsigned_range;
    const unsigned char* line = buffer + lines.at;
    const unsigned char* const end = line + lines.count * lines.stride;
    unsigned char* echo_at = echo_place.at;
    unsigned char* row_at = vok_place.at;
    // Whole groups first, then the lines left one at a time.
    const std::size_t group_span = stride_group * lines.stride;
    for (std::size_t left = lines.count; left >= stride_group; left -= stride_group) {
        put_group_sse2(fixed, line, lines.stride, unsigned_range, echo_at, row_at,
                       std::make_index_sequence<stride_group>{});
        line += group_span;
        echo_at += stride_group * bytes::echo_size;
        row_at += stride_group * bytes::row_size;
        unsigned_range.settle();
    }
    for (; line != end; line += lines.stride) {
        const __m128i front = load_sse2(line);
        unsigned_range.take(front);
        put_line_sse2(fixed, front, echo_at, row_at);
        echo_at += bytes::echo_size;
        row_at += bytes::row_size;
        unsigned_range.settle();
    }
    unsigned_range.settle();
    // The places up to the stride's LF are read, the token's among them.
    const byte_range_sse2 range = unsigned_range.reads_as_signed((1U << lines.stride) - 1)
                                      ? unsigned_range.as_signed()
                                      : stride_range_sse2(buffer, lines);
    if (!stride_lines_hold(buffer, lines, range.least(), range.most(), token_length)) {
        return 0;
    }
    echo_place.at = echo_at;
    vok_place.at = row_at;
    return token_length;
}

int put_stride_span_sse2(const unsigned char* buffer, const line_span& span, int token_length,
                         output_place& echo_place, output_place& vok_place) {
    return with_guessed_length(token_length, [&](auto length) {
        return put_stride_span_sse2<decltype(length)::value>(buffer, span, echo_place, vok_place);
    });
}

void put_listed_lines_sse2(const unsigned char* buffer, const data_line_list& lines,
                           output_stream& echo, output_place& echo_place, output_stream& vok,
                           output_place& vok_place) {
    put_listed_lines<put_data_line_sse2>(buffer, lines, echo, echo_place, vok, vok_place);
}

units_decoded decode_utf16_units_sse2(const unsigned char* from, std::size_t units,
                                      unsigned char* to, std::size_t room, bool big_endian) {
    return big_endian ? decode_utf16_units_sse2<true>(from, units, to, room)
                      : decode_utf16_units_sse2<false>(from, units, to, room);
}

}  // namespace

extern const way sse2_way;
const way sse2_way = {
    "sse2",
    list_line_ends_sse2,
    find_data_lines_sse2,
    find_hash_lines_sse2,
    put_listed_lines_sse2,
    put_uniform_span_sse2,
    put_stride_span_sse2,
    decode_utf16_units_sse2,
};

}  // namespace pax2vok::kernels

#include "kernels/x86/sse2_code_end.h"

#endif
