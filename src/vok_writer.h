// The vok writer: the tempo line, one row line per data line and the empty
// closing line, each ending in CR LF.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pax_reader.h"
#include "text_stream.h"

#if defined(PAX2VOK_SSE2)
#include <emmintrin.h>
#endif

namespace pax2vok {

// Token lengths of the two rows that carry cells: four cells (a short row,
// widened to eight with a filler '0' after each cell) and eight cells.
inline constexpr int short_row_token_length = 9;
inline constexpr int full_row_token_length = 13;

// The tempo in decimal, 1..255 once accepted, and the line end.
void write_tempo_line(output_stream& vok, int tempo);

// Room a row line needs in the buffer: eight cells, the line end, and the
// cells stored eight bytes at a time.
inline constexpr std::size_t row_line_room = 16;

// What each token length makes of a row line, looked up rather than worked
// out with compares: the short row (a pick of all ones) or the full one, and
// the number of cells written (8, or 0 for an empty row line). Kept apart in
// entries of 8 and of 1 byte, which a load can index with the token length as
// it is.
struct row_kind_table {
    std::array<std::uint64_t, max_piece_length + 1> pick_short{};
    std::array<std::uint8_t, max_piece_length + 1> sizes{};
};

constexpr row_kind_table make_row_kinds() {
    row_kind_table kinds{};
    kinds.pick_short[short_row_token_length] = ~std::uint64_t{0};
    kinds.sizes[short_row_token_length] = 8;
    kinds.sizes[full_row_token_length] = 8;
    return kinds;
}

inline constexpr row_kind_table row_kinds = make_row_kinds();

// The short row of the first four cells in the low half of cells (bytes in
// little-endian order): each cell followed by a filler '0'.
inline std::uint64_t interleave_fillers(std::uint64_t cells) {
#if defined(PAX2VOK_SSE2) && (defined(__x86_64__) || defined(_M_X64))
    const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(cells));
    return static_cast<std::uint64_t>(
        _mm_cvtsi128_si64(_mm_unpacklo_epi8(bytes, _mm_set1_epi8('0'))));
#else
    std::uint64_t wide = cells & 0xFFFFFFFFU;
    wide = (wide | wide << 16) & 0x0000FFFF0000FFFFULL;
    wide = (wide | wide << 8) & 0x00FF00FF00FF00FFULL;
    return wide | 0x3000300030003000ULL;
#endif
}

#if defined(PAX2VOK_SSE2)
// put_row_bytes for a token that allows it, its first 16 bytes being front:
// the cells are taken from them, not loaded again.
inline unsigned char* put_row_bytes(unsigned char* at, __m128i front, int token_length) {
    const auto kind = static_cast<std::size_t>(token_length);
    const __m128i full = _mm_srli_si128(front, 5);
    const __m128i widened = _mm_unpacklo_epi8(full, _mm_set1_epi8('0'));
    const __m128i pick =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&row_kinds.pick_short[kind]));
    const __m128i row = _mm_xor_si128(full, _mm_and_si128(_mm_xor_si128(full, widened), pick));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), row);
    return put_line_end(at + row_kinds.sizes[kind]);
}
#endif

// Stores the row line of a token at at, which has row_line_room bytes of
// room, and gives where it ends. The token may be loaded 13 bytes at once
// (readable_ahead) or only within its length.
inline unsigned char* put_row_bytes(unsigned char* at, const unsigned char* token, int token_length,
                                    bool readable_ahead) {
    const unsigned char* cells = token + 5;
    if constexpr (std::endian::native == std::endian::little) {
        if (readable_ahead) [[likely]] {
            // Both rows are made and one is kept, without a branch: the row
            // kinds come mixed, and a branch on them would guess wrong often.
            const auto kind = static_cast<std::size_t>(token_length);
            std::uint64_t full = 0;
            std::memcpy(&full, cells, sizeof full);
            const std::uint64_t row =
                full ^ ((full ^ interleave_fillers(full)) & row_kinds.pick_short[kind]);
            std::memcpy(at, &row, sizeof row);
            return put_line_end(at + row_kinds.sizes[kind]);
        }
    }
    if (token_length == short_row_token_length) {
        for (int k = 0; k < 4; ++k) {
            *at++ = cells[k];
            *at++ = '0';
        }
    } else if (token_length == full_row_token_length) {
        std::memcpy(at, cells, 8);
        at += 8;
    }
    return put_line_end(at);
}

// The row line for a data line whose token (front of token) has the given
// length: eight bytes for a short or a full row, nothing for any other
// length, then the line end. The cells stand at token[5] onward; they may be
// loaded eight at once when readable_ahead says so.
inline void write_row_line(output_stream& vok, const unsigned char* token, int token_length,
                           bool readable_ahead = false) {
    output_place place = load_place(vok);
    make_room(vok, place, row_line_room);
    place.at = put_row_bytes(place.at, token, token_length, readable_ahead);
    store_place(vok, place);
}

// The same for the token at the front of a piece.
inline void write_row_line(output_stream& vok, const piece& p, int token_length) {
    write_row_line(vok, p.bytes, token_length, p.readable_ahead);
}

// The empty last line.
void write_closing_line(output_stream& vok);

}  // namespace pax2vok
