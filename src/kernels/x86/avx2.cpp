// The AVX2 way: 32 bytes at a time, and the BMI bit instructions, for the
// x86 processors that have them (kernels/dispatch.cpp checks). Each
// function that uses them is marked PAX2VOK_AVX2_TARGET; the file itself is
// built like any other, so that nothing it shares with other files (the
// steps of kernels/generic.h and kernels/x86/sse2_steps.h are built here in a
// copy of its own) runs AVX2 code where the processor lacks it. Where this
// way has nothing better, it takes the SSE2 way's steps; a 32-bit build
// builds them for SSE2 here, as kernels/x86/sse2.cpp does, since only a
// processor with AVX2 runs this way.
#include "kernels/instruction_sets.h"

#if PAX2VOK_BUILDS(avx2)

#include <immintrin.h>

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

PAX2VOK_AVX2_TARGET inline __m256i load_avx2(const unsigned char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

PAX2VOK_AVX2_TARGET inline std::uint64_t mask_of_avx2(__m256i low, __m256i high) {
    const auto low_bits = static_cast<unsigned>(_mm256_movemask_epi8(low));
    const auto high_bits = static_cast<unsigned>(_mm256_movemask_epi8(high));
    return static_cast<std::uint64_t>(high_bits) << 32 | low_bits;
}

// The bit instructions on a 64-bit mask. A 32-bit build has them for 32 bits
// only and takes the two halves. lowest_set is 64 for a zero mask, as the
// instruction is.
PAX2VOK_AVX2_TARGET inline std::uint64_t lowest_set(std::uint64_t mask) {
#if defined(__x86_64__)
    return _tzcnt_u64(mask);
#else
    const auto low = static_cast<std::uint32_t>(mask);
    return low != 0 ? _tzcnt_u32(low) : 32 + _tzcnt_u32(static_cast<std::uint32_t>(mask >> 32));
#endif
}

PAX2VOK_AVX2_TARGET inline std::uint64_t without_lowest(std::uint64_t mask) {
#if defined(__x86_64__)
    return _blsr_u64(mask);
#else
    return mask & (mask - 1);
#endif
}

PAX2VOK_AVX2_TARGET inline std::uint64_t set_bits(std::uint64_t mask) {
#if defined(__x86_64__)
    return static_cast<std::uint64_t>(_mm_popcnt_u64(mask));
#else
    return static_cast<std::uint64_t>(_mm_popcnt_u32(static_cast<std::uint32_t>(mask)) +
                                      _mm_popcnt_u32(static_cast<std::uint32_t>(mask >> 32)));
#endif
}

// --- Listing line ends -------------------------------------------------------

PAX2VOK_AVX2_TARGET std::uint64_t fold_and_mask_avx2(unsigned char* chunk) {
    const __m256i line_feed = _mm256_set1_epi8(static_cast<char>(format::line_feed));
    const __m256i low = _mm256_cmpeq_epi8(load_avx2(chunk), line_feed);
    const __m256i high = _mm256_cmpeq_epi8(load_avx2(chunk + 32), line_feed);
    const std::uint64_t mask = mask_of_avx2(low, high);
    if (mask == 0) {
        return 0;
    }
    const __m256i carriage_return = _mm256_set1_epi8(static_cast<char>(format::carriage_return));
    const __m256i swap =
        _mm256_set1_epi8(static_cast<char>(format::carriage_return ^ format::line_feed));
    const __m256i is_lf[2] = {low, high};
    for (int k = 0; k < 2; ++k) {
        auto* before = reinterpret_cast<__m256i*>(chunk + 32 * k - 1);
        const __m256i bytes = _mm256_loadu_si256(before);
        const __m256i folds = _mm256_and_si256(_mm256_cmpeq_epi8(bytes, carriage_return), is_lf[k]);
        _mm256_storeu_si256(before, _mm256_xor_si256(bytes, _mm256_and_si256(folds, swap)));
    }
    return mask;
}

// The loop of generic.h's list_line_ends with the BMI bit instructions. They
// are defined for a zero mask (64 trailing zeros), so the compiler has no
// reason to branch out of the eight unconditional stores.
PAX2VOK_AVX2_TARGET std::uint32_t* list_line_ends_avx2(unsigned char* buffer, std::size_t from,
                                                       std::size_t stop, std::uint32_t* list) {
    for (std::size_t at = from; at < stop; at += 64) {
        std::uint64_t mask = bits_before(fold_and_mask_avx2(buffer + at), at, stop);
        // Long lines leave most chunks without a line end.
        if (mask == 0) {
            continue;
        }
        const auto base = static_cast<std::uint32_t>(at);
        const auto count = static_cast<std::ptrdiff_t>(set_bits(mask));
        for (int k = 0; k < 8; ++k) {
            list[k] = base + static_cast<std::uint32_t>(lowest_set(mask));
            mask = without_lowest(mask);
        }
        for (std::ptrdiff_t k = 8; k < count; ++k) {
            list[k] = base + static_cast<std::uint32_t>(lowest_set(mask));
            mask = without_lowest(mask);
        }
        list += count;
    }
    return list;
}

// --- Finding data lines ------------------------------------------------------

template <unsigned char byte>
PAX2VOK_AVX2_TARGET inline std::uint64_t equal_bytes_avx2(const unsigned char* chunk) {
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(byte));
    return mask_of_avx2(_mm256_cmpeq_epi8(load_avx2(chunk), wanted),
                        _mm256_cmpeq_epi8(load_avx2(chunk + 32), wanted));
}

// Each byte that is a '#' with a ':' at the separator's offset.
PAX2VOK_AVX2_TARGET inline __m256i heads_of_avx2(const unsigned char* at) {
    const __m256i marker = _mm256_set1_epi8(static_cast<char>(format::marker));
    const __m256i separator = _mm256_set1_epi8(static_cast<char>(format::separator));
    return _mm256_and_si256(_mm256_cmpeq_epi8(load_avx2(at), marker),
                            _mm256_cmpeq_epi8(load_avx2(at + format::separator_offset), separator));
}

PAX2VOK_AVX2_TARGET inline std::uint64_t heads_avx2(const unsigned char* chunk) {
    return mask_of_avx2(heads_of_avx2(chunk), heads_of_avx2(chunk + 32));
}

// Whether a group of marker_group bytes holds a '#'.
PAX2VOK_AVX2_TARGET inline bool marks_in_group_avx2(const unsigned char* group) {
    const __m256i marker = _mm256_set1_epi8(static_cast<char>(format::marker));
    __m256i marks = _mm256_cmpeq_epi8(load_avx2(group), marker);
    for (std::size_t k = 32; k < marker_group; k += 32) {
        marks = _mm256_or_si256(marks, _mm256_cmpeq_epi8(load_avx2(group + k), marker));
    }
    return _mm256_testz_si256(marks, marks) == 0;
}

// Everything the loop calls is built into it, with AVX2.
PAX2VOK_AVX2_TARGET __attribute__((flatten)) std::size_t find_data_lines_avx2(
    const unsigned char* buffer, std::size_t from, std::size_t stop, bool at_line_start,
    std::uint64_t* starts, std::uint32_t* chunks) {
    return find_data_lines<equal_bytes_avx2<format::line_feed>, listed_starts<heads_avx2, true>,
                           marks_in_group_avx2>(buffer, from, stop, at_line_start, starts, chunks);
}

PAX2VOK_AVX2_TARGET __attribute__((flatten)) std::size_t find_hash_lines_avx2(
    const unsigned char* buffer, std::size_t from, std::size_t stop, bool at_line_start,
    std::uint64_t* starts, std::uint32_t* chunks) {
    return find_lines<equal_bytes_avx2<format::line_feed>, equal_bytes_avx2<format::marker>, false>(
        buffer, from, stop, at_line_start, starts, chunks);
}

// --- Listed lines ------------------------------------------------------------
//
// One data line from its first bytes, as the SSE2 step does, but 32 of them
// at a time, and with the byte shuffle that SSSE3 brought and AVX2 has: a
// row line is the line's bytes shuffled into place and its fixed bytes
// added, whatever its kind (listed_lines, kernels/generic.h).

// Bit k for each byte k of the 32 that goes on with a token (see
// token_bytes_sse2).
PAX2VOK_AVX2_TARGET inline std::uint32_t token_bytes_avx2(__m256i bytes) {
    const __m256i blank = _mm256_set1_epi8(static_cast<char>(format::last_byte_before_tokens));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(bytes, blank)));
}

// The first 32 bytes of a line are loaded and stored as one: the tokens of
// 16 to 31 bytes that a mixed file holds take no branch of their own. A
// listed line starts with '#', which the token always takes, and a listed
// piece is longer than 32 bytes (listed_piece), so a token that stops in
// its first 32 bytes stops there; one that does not is cut the long way.
static_assert(format::is_token_byte(format::marker) && format::longest_piece > 32);

PAX2VOK_AVX2_TARGET inline void put_data_line_avx2(output_place& echo_place,
                                                   output_place& vok_place, const piece& p) {
    const __m256i front = load_avx2(p.bytes);
    // 32 where every byte goes on with the token.
    std::size_t length = _tzcnt_u32(~token_bytes_avx2(front));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(echo_place.at), front);
    const __m128i first = _mm256_castsi256_si128(front);
    if (length == 32) [[unlikely]] {
        length = static_cast<std::size_t>(cut_token_sse2(p, first));
        for (std::size_t from = 32; from < length; from += 16) {
            std::memcpy(echo_place.at + from, p.bytes + from, 16);
        }
    }
    const listed_line_entry* const entry = listed_lines.entries.data() + length;
    std::memcpy(echo_place.at + length, entry->echo_tail.data(), 8);
    echo_place.at += entry->echo_size;
    const __m128i row = _mm_or_si128(_mm_shuffle_epi8(first, entry_bytes(entry->row_cells)),
                                     entry_bytes(entry->row_fill));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(vok_place.at), row);
    vok_place.at += entry->row_size;
}

// Everything the loop calls is built into it, with AVX2.
PAX2VOK_AVX2_TARGET __attribute__((flatten)) void put_listed_lines_avx2(
    const unsigned char* buffer, const data_line_list& lines, output_stream& echo,
    output_place& echo_place, output_stream& vok, output_place& vok_place) {
    put_listed_lines<put_data_line_avx2>(buffer, lines, echo, echo_place, vok, vok_place);
}

// --- Uniform spans -----------------------------------------------------------
//
// Two lines at a time, one in each half of the registers: the fixed bytes of
// uniform_bytes in both halves, and a byte shuffle that takes a row's cells
// from the line (row_cells_pattern).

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
        cells = _mm256_broadcastsi128_si256(bytes_of(bytes::row_cells_bytes));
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
    [[nodiscard]] PAX2VOK_AVX2_TARGET __m128i least_of_both() const {
        return _mm_min_epi8(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
    }
    [[nodiscard]] PAX2VOK_AVX2_TARGET __m128i most_of_both() const {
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
// the count of lines. This loop over the listed starts is its own, not
// walk_listed_starts (kernels/interface.h): it takes two starts a step,
// one for each half of the registers, and moves the places once a chunk.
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
        const auto count = static_cast<std::size_t>(set_bits(starts));
        unsigned char* echo_pair = echo_at;
        unsigned char* row_pair = row_at;
        do {
            const std::uint64_t first = lowest_set(starts);
            starts = without_lowest(starts);
            const std::uint64_t second = starts != 0 ? lowest_set(starts) : first;
            starts = without_lowest(starts);
            const __m256i fronts = load_pair(chunk + first, chunk + second);
            range.take(fronts);
            put_pair(fixed, fronts, echo_pair, row_pair);
            echo_pair += 2 * bytes::echo_size;
            row_pair += 2 * bytes::row_size;
        } while (starts != 0);
        echo_at += count * bytes::echo_size;
        row_at += count * bytes::row_size;
    }
    return keep_if_guessed(
        shared_token_length(range.least_of_both(), range.most_of_both(), token_length),
        token_length, echo_place, echo_at, vok_place, row_at);
}

PAX2VOK_AVX2_TARGET int put_uniform_span_avx2(const unsigned char* buffer,
                                              const data_line_list& lines, int token_length,
                                              output_place& echo_place, output_place& vok_place) {
    return with_guessed_length(token_length, [&](auto length) {
        return put_uniform_span_avx2<decltype(length)::value>(buffer, lines, echo_place, vok_place);
    });
}

// Lines of one stride, their output built whole (stride_group_bytes): two
// groups at a time, the lines of the first in the registers' low halves,
// those of the second in their high halves, so that both halves of a
// register take one shift to their place in their block.
inline constexpr std::size_t stride_pair_of_groups = 2 * stride_group;

template <int shift>
PAX2VOK_AVX2_TARGET inline __m256i moved_avx2(__m256i from_line) {
    static_assert(shift > -16 && shift < 16);
    if constexpr (shift > 0) {
        return _mm256_slli_si256(from_line, shift);
    } else if constexpr (shift < 0) {
        return _mm256_srli_si256(from_line, -shift);
    } else {
        return from_line;
    }
}

// Where the blocks of one output go, in stores aligned to 16 bytes: a store
// that crosses a cache line costs as much as two, and where the blocks were
// stored as built, at an output's place, one in four would. The blocks are
// built as if the output began at 16 bytes, and each block stored is the
// end of one built block and the start of the next (a byte shuffle of each):
// base is the place less its offset in its 16 bytes, the offset that the
// shuffles move bytes by. The first block stored of a span would hold bytes
// before the place; it goes to first_at instead, and the lines it holds are
// written one by one before. carry is the last block built (for the second
// group of a pair, in the high halves), whose end the next block stored
// begins with.
struct aligned_output_avx2 {
    unsigned char* base;
    unsigned char* first_at;
    __m256i from_before;
    __m256i from_this;
    __m128i carry;
};

// The shuffles for an offset: bytes 16 - offset to 15 of the block before
// to the start of the block stored, bytes 0 to 15 - offset of the block to
// the rest; 0x80 takes no byte.
struct realign_shuffles {
    std::array<unsigned char, 48> window{};
};

constexpr realign_shuffles make_realign_shuffles() {
    realign_shuffles shuffles{};
    for (std::size_t k = 0; k < 48; ++k) {
        shuffles.window[k] = k >= 16 && k < 32 ? static_cast<unsigned char>(k - 16) : 0x80;
    }
    return shuffles;
}

inline constexpr realign_shuffles realign_window = make_realign_shuffles();

PAX2VOK_AVX2_TARGET inline aligned_output_avx2 aligned_output_at(unsigned char* at,
                                                                 unsigned char* scratch) {
    const auto offset = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(at) % 16);
    const unsigned char* const window = realign_window.window.data();
    return {at - offset, scratch, _mm256_broadcastsi128_si256(load_sse2(window + 32 - offset)),
            _mm256_broadcastsi128_si256(load_sse2(window + 16 - offset)), _mm_setzero_si128()};
}

PAX2VOK_AVX2_TARGET inline __m256i realigned(const aligned_output_avx2& out, __m256i before,
                                             __m256i block) {
    return _mm256_or_si256(_mm256_shuffle_epi8(before, out.from_before),
                           _mm256_shuffle_epi8(block, out.from_this));
}

// Block j of each group stored, from the block before it and itself: the
// low half's at base, the high half's blocks further on.
template <std::size_t blocks>
PAX2VOK_AVX2_TARGET inline void store_realigned(const aligned_output_avx2& out, unsigned char* at,
                                                std::size_t j, __m256i before, __m256i block) {
    const __m256i stored = realigned(out, before, block);
    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(stored));
    _mm_store_si128(reinterpret_cast<__m128i*>(out.base + 16 * (blocks + j)),
                    _mm256_extracti128_si256(stored, 1));
}

// What line line of each group puts in the blocks of one output, added to
// them (as add_to_blocks_sse2); the blocks that no later line reaches get
// their fixed bytes, and each but the first is stored with the one before.
template <std::size_t line, std::size_t pitch, std::size_t width, std::size_t blocks>
PAX2VOK_AVX2_TARGET inline void add_to_blocks_avx2(
    __m256i from_line, __m256i (&built)[blocks],
    const std::array<std::array<unsigned char, 32>, blocks>& fixed,
    const aligned_output_avx2& out) {
    using place = group_line_blocks<line, pitch, width>;
    constexpr std::size_t first = place::first;
    constexpr std::size_t last = place::last;
    built[first] = _mm256_or_si256(built[first], moved_avx2<place::shift_in_first>(from_line));
    if constexpr (last != first) {
        built[last] = _mm256_or_si256(built[last], moved_avx2<place::shift_in_last>(from_line));
    }
    constexpr std::size_t done_from = place::done_from;
    constexpr std::size_t done_to = place::done_to;
    if constexpr (done_to > done_from) {
        built[done_from] = _mm256_or_si256(built[done_from], load_avx2(fixed[done_from].data()));
        if constexpr (done_from > 0) {
            store_realigned<blocks>(out, out.base + 16 * done_from, done_from, built[done_from - 1],
                                    built[done_from]);
        }
    }
    if constexpr (done_to > done_from + 1) {
        constexpr std::size_t j = done_from + 1;
        built[j] = _mm256_or_si256(built[j], load_avx2(fixed[j].data()));
        store_realigned<blocks>(out, out.base + 16 * j, j, built[j - 1], built[j]);
    }
}

// The first block of each group, stored last: the low half's begins with
// the end of the group pair before (carry), the high half's with the end
// of the first group. Then base moves past the pair, and carry is the end
// of the second group.
template <std::size_t blocks>
PAX2VOK_AVX2_TARGET inline void end_pair_of_groups(aligned_output_avx2& out,
                                                   const __m256i (&built)[blocks]) {
    const __m256i before = _mm256_inserti128_si256(_mm256_castsi128_si256(out.carry),
                                                   _mm256_castsi256_si128(built[blocks - 1]), 1);
    store_realigned<blocks>(out, out.first_at, 0, before, built[0]);
    out.carry = _mm256_extracti128_si256(built[blocks - 1], 1);
    out.base += 2 * 16 * blocks;
    out.first_at = out.base;
}

// The block after the last pair of groups: the end of the second group's
// output, then bytes that the lines after store over.
PAX2VOK_AVX2_TARGET inline void end_groups(const aligned_output_avx2& out) {
    _mm_store_si128(reinterpret_cast<__m128i*>(out.base),
                    _mm_shuffle_epi8(out.carry, _mm256_castsi256_si128(out.from_before)));
}

// The fixed bytes of each block in both halves, for a load of 32 bytes.
template <std::size_t blocks>
constexpr std::array<std::array<unsigned char, 32>, blocks> in_both_halves(
    const group_blocks<blocks>& fixed) {
    std::array<std::array<unsigned char, 32>, blocks> both{};
    for (std::size_t j = 0; j < blocks; ++j) {
        for (std::size_t k = 0; k < 16; ++k) {
            both[j][k] = fixed[j][k];
            both[j][16 + k] = fixed[j][k];
        }
    }
    return both;
}

template <int token_length>
struct stride_group_bytes_avx2 {
    using group = stride_group_bytes<token_length>;
    alignas(32) static constexpr std::array<std::array<unsigned char, 32>,
                                            group::echo_blocks> echo_fixed =
        in_both_halves(group::echo_fixed);
    alignas(32) static constexpr std::array<std::array<unsigned char, 32>,
                                            group::row_blocks> row_fixed =
        in_both_halves(group::row_fixed);
};

// Line line of each of two groups: the row's cells taken by a byte shuffle.
template <int token_length, std::size_t line>
PAX2VOK_AVX2_TARGET inline void put_group_line_avx2(
    const uniform_bytes_avx2<token_length>& fixed, const unsigned char*& at, std::size_t stride,
    std::size_t group_span, byte_range_avx2& range,
    __m256i (&echo)[stride_group_bytes<token_length>::echo_blocks],
    __m256i (&rows)[stride_group_bytes<token_length>::row_blocks],
    const aligned_output_avx2& echo_out, const aligned_output_avx2& row_out) {
    using group = stride_group_bytes<token_length>;
    const __m256i fronts = load_pair(at, at + group_span);
    at += stride;
    // One pointer moved on a line, not one kept for each line of the group.
    keep_in_register(at);
    range.take(fronts);
    const __m256i tokens = _mm256_and_si256(fronts, fixed.kept_token);
    const __m256i cells = _mm256_shuffle_epi8(fronts, fixed.cells);
    add_to_blocks_avx2<line, group::bytes::echo_size, group::echo_from_line>(
        tokens, echo, stride_group_bytes_avx2<token_length>::echo_fixed, echo_out);
    add_to_blocks_avx2<line, group::bytes::row_size, group::row_from_line>(
        cells, rows, stride_group_bytes_avx2<token_length>::row_fixed, row_out);
}

template <int token_length, std::size_t... line>
PAX2VOK_AVX2_TARGET inline void put_pair_of_groups_avx2(
    const uniform_bytes_avx2<token_length>& fixed, const unsigned char* first_line,
    std::size_t stride, byte_range_avx2& range, aligned_output_avx2& echo_out,
    aligned_output_avx2& row_out, std::index_sequence<line...> /*lines*/) {
    using group = stride_group_bytes<token_length>;
    __m256i echo[group::echo_blocks];
    __m256i rows[group::row_blocks];
    for (__m256i& block : echo) {
        block = _mm256_setzero_si256();
    }
    for (__m256i& block : rows) {
        block = _mm256_setzero_si256();
    }
    const unsigned char* at = first_line;
    const std::size_t group_span = stride_group * stride;
    (put_group_line_avx2<token_length, line>(fixed, at, stride, group_span, range, echo, rows,
                                             echo_out, row_out),
     ...);
    end_pair_of_groups(echo_out, echo);
    end_pair_of_groups(row_out, rows);
}

// Lines of one stride, two at a time. Only the range of the lines' bytes is
// kept in the loop; the LFs are checked from it after (stride_lines_hold).
template <int token_length>
PAX2VOK_AVX2_TARGET int put_stride_span_avx2(const unsigned char* buffer, const line_span& span,
                                             output_place& echo_place, output_place& vok_place) {
    using bytes = uniform_bytes<token_length>;
    const stride_lines lines = find_stride_lines(buffer, span, token_length);
    if (lines.stride == 0) {
        return lines.result;
    }
    const uniform_bytes_avx2<token_length> fixed;
    byte_range_avx2 range;
    const std::size_t count = lines.count;
    const std::size_t stride = lines.stride;
    const unsigned char* line = buffer + lines.at;
    const unsigned char* const end = line + count * stride;
    unsigned char* echo_pair = echo_place.at;
    unsigned char* row_pair = vok_place.at;
    // Pairs of whole groups first, then the lines left two at a time.
    if (count >= stride_pair_of_groups) {
        // The first two lines one by one too, for the bytes before the
        // first aligned store (aligned_output_avx2).
        put_pair(fixed, load_pair(line, line + stride), echo_pair, row_pair);
        alignas(16) unsigned char scratch[2][16];
        aligned_output_avx2 echo_out = aligned_output_at(echo_pair, scratch[0]);
        aligned_output_avx2 row_out = aligned_output_at(row_pair, scratch[1]);
        std::size_t left = count;
        do {
            put_pair_of_groups_avx2(fixed, line, stride, range, echo_out, row_out,
                                    std::make_index_sequence<stride_group>{});
            line += stride_pair_of_groups * stride;
            left -= stride_pair_of_groups;
        } while (left >= stride_pair_of_groups);
        end_groups(echo_out);
        end_groups(row_out);
        const std::size_t written = count - left;
        echo_pair += written * bytes::echo_size;
        row_pair += written * bytes::row_size;
    }
    if (static_cast<std::size_t>(end - line) / stride % 2 != 0) {
        // An odd count takes its first line twice, as a pair of its own; the
        // pair after stores its first line over the copy.
        const __m256i fronts = load_pair(line, line);
        range.take(fronts);
        put_pair(fixed, fronts, echo_pair, row_pair);
        line += stride;
        echo_pair += bytes::echo_size;
        row_pair += bytes::row_size;
    }
    for (; line != end; line += 2 * stride) {
        const __m256i fronts = load_pair(line, line + stride);
        range.take(fronts);
        put_pair(fixed, fronts, echo_pair, row_pair);
        echo_pair += 2 * bytes::echo_size;
        row_pair += 2 * bytes::row_size;
    }
    if (!stride_lines_hold(buffer, lines, range.least_of_both(), range.most_of_both(),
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
    return with_guessed_length(token_length, [&](auto length) {
        return put_stride_span_avx2<decltype(length)::value>(buffer, span, echo_place, vok_place);
    });
}

// For the lengths of four units' UTF-8 (two bits each, the first unit's
// lowest: 0 for one byte, 1 for two, 3 for three), the bytes to take of the
// four units' 32-bit words, each holding its bytes in order: the first of
// each, the second of each of two or three, the third of each of three
// (0x80: none); and how many.
struct utf8_picks {
    std::array<std::array<unsigned char, 16>, 256> picks{};
    std::array<unsigned char, 256> lengths{};
};

constexpr utf8_picks make_utf8_picks() {
    utf8_picks table;
    for (unsigned key = 0; key < 256; ++key) {
        std::array<unsigned char, 16>& picks = table.picks[key];
        std::size_t put = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned code = key >> 2 * k & 3;
            const unsigned length = code == 0 ? 1 : code == 1 ? 2 : 3;
            for (unsigned b = 0; b < length; ++b) {
                picks[put++] = static_cast<unsigned char>(4 * k + b);
            }
        }
        table.lengths[key] = static_cast<unsigned char>(put);
        while (put != 16) {
            picks[put++] = 0x80;
        }
    }
    return table;
}

constexpr utf8_picks utf8_pick_table = make_utf8_picks();

// The units between lone surrogates, as the SSE2 step takes them, but runs of
// ASCII thirty-two units a step (the units of both registers packed to
// bytes, which packs each 128-bit half by itself, then the halves' quarters
// put in order; of thirty-two that are not all ASCII, the units before the
// first other one count), and from the first other unit thirty-two more,
// eight of any kind but surrogates at a time, as titles in other scripts
// hold them: each unit's first two bytes of UTF-8
// made in a word (the unit itself where it is ASCII; 0xC0 | unit >> 6 and
// 0x80 | unit & 0x3F where it is below 0x800; 0xE0 | unit >> 12 and 0x80 |
// unit >> 6 & 0x3F from there) and its last in another, the two words of a
// unit made one 32-bit word, and of each four units' words the bytes that
// count picked in order; a pair among them it puts by itself. At a lone
// surrogate it stops; the last units go to the plain step.
template <bool big_endian>
PAX2VOK_AVX2_TARGET units_decoded decode_utf16_units_avx2(const unsigned char* from,
                                                          std::size_t units, unsigned char* to,
                                                          std::size_t room) {
    const __m256i not_ascii = _mm256_set1_epi16(not_ascii_bits<big_endian>());
    const __m256i zero_256 = _mm256_setzero_si256();
    const __m128i from_0x80 = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i from_0x800 = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogates = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i low_six = _mm_set1_epi16(0x3F);
    const __m128i two_byte_marks = _mm_set1_epi16(static_cast<short>(0x80C0));
    const __m128i three_byte_marks = _mm_set1_epi16(static_cast<short>(0x80E0));
    const __m128i last_mark = _mm_set1_epi16(0x80);
    const __m128i zero = _mm_setzero_si128();
    std::size_t taken = 0;
    std::size_t written = 0;
    for (;;) {
        for (; units - taken >= 32 && room - written >= 32; taken += 32, written += 32) {
            __m256i first = load_avx2(from + 2 * taken);
            __m256i second = load_avx2(from + 2 * taken + 32);
            const bool all_ascii =
                _mm256_testz_si256(_mm256_or_si256(first, second), not_ascii) != 0;
            std::uint64_t ascii = 0;
            if (!all_ascii) {
                // A bit for each byte of the 64 with no bit outside ASCII.
                ascii =
                    mask_of_avx2(_mm256_cmpeq_epi8(_mm256_and_si256(first, not_ascii), zero_256),
                                 _mm256_cmpeq_epi8(_mm256_and_si256(second, not_ascii), zero_256));
            }
            if (big_endian) {
                first = _mm256_srli_epi16(first, 8);
                second = _mm256_srli_epi16(second, 8);
            }
            const __m256i bytes =
                _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + written), bytes);
            if (!all_ascii) {
                // The ASCII units before the first other one are turned.
                const auto turned = static_cast<std::size_t>(std::countr_one(ascii)) / 2;
                taken += turned;
                written += turned;
                break;
            }
        }
        // Thirty-two units that are not all ASCII: eight at a time, then
        // the runs of ASCII again.
        std::size_t group = 0;
        for (; group != 4 && units - taken >= 8 && room - written >= 32; ++group) {
            __m128i unit = load_sse2(from + 2 * taken);
            if (big_endian) {
                unit = _mm_or_si128(_mm_slli_epi16(unit, 8), _mm_srli_epi16(unit, 8));
            }
            const auto surrogate_bits = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(unit, from_0x800), surrogates)));
            const __m128i two = _mm_cmpeq_epi16(_mm_and_si128(unit, from_0x80), zero);
            const __m128i three = _mm_cmpeq_epi16(_mm_and_si128(unit, from_0x800), zero);
            const __m128i last = _mm_or_si128(_mm_and_si128(unit, low_six), last_mark);
            const __m128i two_first = _mm_or_si128(
                _mm_or_si128(_mm_slli_epi16(last, 8), _mm_srli_epi16(unit, 6)), two_byte_marks);
            const __m128i three_first = _mm_or_si128(
                _mm_or_si128(_mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(unit, 6), low_six), 8),
                             _mm_srli_epi16(unit, 12)),
                three_byte_marks);
            // two and three are set where the unit is ASCII, and below
            // 0x800: the words are taken the other way round.
            const __m128i words =
                _mm_blendv_epi8(three_first, _mm_blendv_epi8(two_first, unit, two), three);
            unsigned key = static_cast<unsigned>(~_mm_movemask_epi8(two) & 0x5555) |
                           static_cast<unsigned>(~_mm_movemask_epi8(three) & 0xAAAA);
            const unsigned low_key = key & 0xFF;
            const __m128i low = _mm_shuffle_epi8(_mm_unpacklo_epi16(words, last),
                                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                     utf8_pick_table.picks[low_key].data())));
            const __m128i high = _mm_shuffle_epi8(_mm_unpackhi_epi16(words, last),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                      utf8_pick_table.picks[key >> 8].data())));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + written), low);
            const std::size_t low_length = utf8_pick_table.lengths[low_key];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + written + low_length), high);
            if (surrogate_bits == 0) {
                written += low_length + std::size_t{utf8_pick_table.lengths[key >> 8]};
                taken += 8;
                continue;
            }
            // A surrogate among them: the bytes of the units before it
            // count (those after it, their codes cleared, would be one byte
            // each), then it takes a pair, or the plain code the surrogate.
            const auto before = static_cast<unsigned>(std::countr_zero(surrogate_bits)) / 2;
            key &= (1U << 2 * before) - 1;
            written += std::size_t{utf8_pick_table.lengths[key & 0xFF]} +
                       utf8_pick_table.lengths[key >> 8] - (8 - before);
            taken += before;
            const unsigned char* const at = from + 2 * taken;
            const std::uint32_t first_half = big_endian
                                                 ? static_cast<std::uint32_t>(at[0] << 8 | at[1])
                                                 : static_cast<std::uint32_t>(at[1] << 8 | at[0]);
            const std::uint32_t second_half = units - taken < 2 ? 0
                                              : big_endian
                                                  ? static_cast<std::uint32_t>(at[2] << 8 | at[3])
                                                  : static_cast<std::uint32_t>(at[3] << 8 | at[2]);
            if (first_half >= 0xDC00 || second_half < 0xDC00 || second_half > 0xDFFF) {
                return {taken, written};
            }
            put_utf8(0x10000 + ((first_half - 0xD800) << 10) + (second_half - 0xDC00),
                     to + written);
            written += 4;
            taken += 2;
        }
        if (group == 4) {
            continue;
        }
        units_decoded done{taken, written};
        if (take_plain_stretch(from, units, to, room, big_endian, 8, done)) {
            return done;
        }
        taken = done.units;
        written = done.written;
    }
}

PAX2VOK_AVX2_TARGET units_decoded decode_utf16_units_avx2(const unsigned char* from,
                                                          std::size_t units, unsigned char* to,
                                                          std::size_t room, bool big_endian) {
    return big_endian ? decode_utf16_units_avx2<true>(from, units, to, room)
                      : decode_utf16_units_avx2<false>(from, units, to, room);
}

}  // namespace

extern const way avx2_way;
const way avx2_way = {
    "avx2",
    list_line_ends_avx2,
    find_data_lines_avx2,
    find_hash_lines_avx2,
    put_listed_lines_avx2,
    put_uniform_span_avx2,
    put_stride_span_avx2,
    decode_utf16_units_avx2,
};

}  // namespace pax2vok::kernels

#include "kernels/x86/sse2_code_end.h"

#endif
