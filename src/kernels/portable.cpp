// The portable way: plain C++ for any processor, the fallback of every build,
// and the way that reads as the rules do. The masks are made a byte at a
// time; one data line is stored a machine word at a time, its row picked from
// both kinds without a branch.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format.h"
#include "kernels/generic.h"
#include "kernels/ways.h"
#include "pax_reader.h"
#include "text_stream.h"

namespace pax2vok::kernels {
namespace {

// Folds the CR LF pairs of a chunk and gives its LF mask. Byte -1 is the
// last byte of the chunk before (or of the data kept from the block before).
std::uint64_t fold_and_mask_portable(unsigned char* chunk) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) {
        const bool is_lf = chunk[k] == format::line_feed;
        if (is_lf && chunk[k - 1] == format::carriage_return) {
            chunk[k - 1] = format::line_feed;
        }
        mask |= static_cast<std::uint64_t>(is_lf) << k;
    }
    return mask;
}

template <unsigned char byte>
std::uint64_t equal_bytes_portable(const unsigned char* chunk) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) {
        mask |= static_cast<std::uint64_t>(chunk[k] == byte) << k;
    }
    return mask;
}

std::uint64_t heads_portable(const unsigned char* chunk) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) {
        const bool head =
            chunk[k] == format::marker && chunk[k + format::separator_offset] == format::separator;
        mask |= static_cast<std::uint64_t>(head) << k;
    }
    return mask;
}

std::uint32_t* list_line_ends_portable(unsigned char* buffer, std::size_t from, std::size_t stop,
                                       std::uint32_t* list) {
    return list_line_ends<fold_and_mask_portable>(buffer, from, stop, list);
}

std::size_t find_data_lines_portable(const unsigned char* buffer, std::size_t from,
                                     std::size_t stop, bool at_line_start, std::uint64_t* starts,
                                     std::uint32_t* chunks) {
    return find_lines<equal_bytes_portable<format::line_feed>, heads_portable, true>(
        buffer, from, stop, at_line_start, starts, chunks);
}

std::size_t find_hash_lines_portable(const unsigned char* buffer, std::size_t from,
                                     std::size_t stop, bool at_line_start, std::uint64_t* starts,
                                     std::uint32_t* chunks) {
    return find_lines<equal_bytes_portable<format::line_feed>, equal_bytes_portable<format::marker>,
                      false>(buffer, from, stop, at_line_start, starts, chunks);
}

// The short row of the first four cells in the low half of cells (bytes in
// little-endian order): each cell followed by a filler.
inline std::uint64_t interleave_fillers(std::uint64_t cells) {
    static_assert(short_row_is_cells_with_fillers_between());
    constexpr std::uint64_t fillers = 0x0100010001000100ULL * format::filler;
    std::uint64_t wide = cells & 0xFFFFFFFFU;
    wide = (wide | wide << 16) & 0x0000FFFF0000FFFFULL;
    wide = (wide | wide << 8) & 0x00FF00FF00FF00FFULL;
    return wide | fillers;
}

// The row line of a listed data line, its token being token_length bytes:
// both rows are made and one is kept, without a branch, as the row kinds come
// mixed and a branch on them would guess wrong often.
inline unsigned char* put_row_bytes(unsigned char* at, const unsigned char* token,
                                    int token_length) {
    static_assert(full_row_is_cells_in_order());
    const unsigned char* const cells = token + format::first_cell;
    if constexpr (std::endian::native == std::endian::little) {
        const auto kind = static_cast<std::size_t>(token_length);
        std::uint64_t full = 0;
        std::memcpy(&full, cells, sizeof full);
        const std::uint64_t row =
            full ^ ((full ^ interleave_fillers(full)) & row_kinds.pick_short[kind]);
        std::memcpy(at, &row, sizeof row);
        return put_line_end(at + row_kinds.sizes[kind]);
    } else {
        const format::row_kind kind = format::row_kind_of(token_length);
        for (int k = 0; k < format::row_bytes(kind); ++k) {
            const int source = format::row_byte_source(kind, k);
            *at++ = source < 0 ? format::filler : token[source];
        }
        return put_line_end(at);
    }
}

// The echo line of a listed data line: fixed-size copies instead of a call
// whose cost depends on the size, the first alone for nearly every token.
// The bytes past the token are overwritten by the tail.
inline unsigned char* put_echo_bytes(unsigned char* at, const unsigned char* token,
                                     int token_length) {
    const auto size = static_cast<std::size_t>(token_length);
    for (std::size_t from = 0; from < size; from += 16) {
        std::memcpy(at + from, token + from, 16);
    }
    return put_echo_tail(at + size, size);
}

#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline void
put_data_line_portable(output_place& echo_place, output_place& vok_place, const piece& p) {
    const int length = cut_token(p);
    echo_place.at = put_echo_bytes(echo_place.at, p.bytes, length);
    vok_place.at = put_row_bytes(vok_place.at, p.bytes, length);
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
};

}  // namespace pax2vok::kernels
