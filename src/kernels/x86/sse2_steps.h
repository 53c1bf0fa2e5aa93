// The SSE2 steps that the SSE2 way is made of and that the AVX2 way takes
// over where it has nothing better: a chunk's masks, one data line's echo and
// row stores from its first 16 bytes (the AVX2 way has its own); the check
// and the fixed bytes of the uniform spans are in kernels/x86/sse2_uniform.h.
// Included by kernels/x86/sse2.cpp and kernels/x86/avx2.cpp alone, each of
// which builds its own copy (internal linkage, see kernels/generic.h).
#pragma once

#include <emmintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format.h"
#include "kernels/generic.h"
#include "kernels/interface.h"

namespace pax2vok::kernels {

namespace {  // NOLINT(cert-dcl59-cpp,google-build-namespaces): one copy per kernel file

// A token byte is one above the blank taken as a signed byte, which a signed
// compare of 16 bytes at once tells: 0x21..0x7F and nothing else.
static_assert(format::last_token_byte == 0x7F);

inline __m128i load_sse2(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

inline __m128i bytes_of(const std::array<unsigned char, 16>& bytes) {
    return load_sse2(bytes.data());
}

// Bit k for each byte k of the 16 that goes on with a token.
inline unsigned token_bytes_sse2(__m128i bytes) {
    const __m128i blank = _mm_set1_epi8(static_cast<char>(format::last_byte_before_tokens));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(bytes, blank)));
}

// --- Chunk masks -------------------------------------------------------------

inline std::uint64_t mask_of_sse2(const __m128i (&quarters)[4]) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(quarters[k]));
        mask |= static_cast<std::uint64_t>(bits) << (16 * k);
    }
    return mask;
}

// Each byte of the chunk that is byte: with a LF the chunk's line feeds, with
// '#' the first bytes of the lines that start with '#'.
template <unsigned char byte>
inline std::uint64_t equal_bytes_sse2(const unsigned char* chunk) {
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
    __m128i quarters[4];
    for (int k = 0; k < 4; ++k) {
        quarters[k] = _mm_cmpeq_epi8(load_sse2(chunk + 16 * k), wanted);
    }
    return mask_of_sse2(quarters);
}

// Each byte that is a '#' with a ':' at the separator's offset.
inline std::uint64_t heads_sse2(const unsigned char* chunk) {
    const __m128i marker = _mm_set1_epi8(static_cast<char>(format::marker));
    const __m128i separator = _mm_set1_epi8(static_cast<char>(format::separator));
    __m128i quarters[4];
    for (int k = 0; k < 4; ++k) {
        quarters[k] = _mm_and_si128(
            _mm_cmpeq_epi8(load_sse2(chunk + 16 * k), marker),
            _mm_cmpeq_epi8(load_sse2(chunk + 16 * k + format::separator_offset), separator));
    }
    return mask_of_sse2(quarters);
}

// Whether a group of marker_group bytes holds a '#'.
inline bool marks_in_group_sse2(const unsigned char* group) {
    const __m128i marker = _mm_set1_epi8(static_cast<char>(format::marker));
    __m128i marks = _mm_cmpeq_epi8(load_sse2(group), marker);
    for (std::size_t k = 16; k < marker_group; k += 16) {
        marks = _mm_or_si128(marks, _mm_cmpeq_epi8(load_sse2(group + k), marker));
    }
    return _mm_movemask_epi8(marks) != 0;
}

// Folds the CR LF pairs of a chunk and gives its LF mask. The CR of a pair
// may be byte -1, the last of the chunk before (or of the data kept from the
// block before): a chunk without a LF is done after the mask. Folding here,
// a whole span before the pieces are looked at, keeps narrow stores away
// from the wide loads that read the same bytes soon after; a store right
// before such a load would stall it.
inline std::uint64_t fold_and_mask_sse2(unsigned char* chunk) {
    const __m128i line_feed = _mm_set1_epi8(static_cast<char>(format::line_feed));
    __m128i is_lf[4];
    for (int k = 0; k < 4; ++k) {
        is_lf[k] = _mm_cmpeq_epi8(load_sse2(chunk + 16 * k), line_feed);
    }
    const std::uint64_t mask = mask_of_sse2(is_lf);
    if (mask == 0) {
        return 0;
    }
    const __m128i carriage_return = _mm_set1_epi8(static_cast<char>(format::carriage_return));
    // CR ^ LF: turns one into the other.
    const __m128i swap =
        _mm_set1_epi8(static_cast<char>(format::carriage_return ^ format::line_feed));
    for (int k = 0; k < 4; ++k) {
        auto* before = reinterpret_cast<__m128i*>(chunk + 16 * k - 1);
        const __m128i bytes = _mm_loadu_si128(before);
        const __m128i folds = _mm_and_si128(_mm_cmpeq_epi8(bytes, carriage_return), is_lf[k]);
        _mm_storeu_si128(before, _mm_xor_si128(bytes, _mm_and_si128(folds, swap)));
    }
    return mask;
}

// --- One data line -----------------------------------------------------------
//
// A listed piece may be loaded 16 bytes at a time, whatever its length. Its
// first 16 bytes are loaded once for the token, the echo copy and the cells:
// a load after a store to the output could not be shared by the compiler, as
// the two might overlap. What the token length makes of both lines is then
// looked up in one entry (listed_lines, kernels/generic.h).

// 16 bytes of a table entry, which stands at a multiple of 16, so that SSE2
// can take them as an operand.
inline __m128i entry_bytes(const std::array<unsigned char, 16>& bytes) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.data()));
}

// The token length of a piece whose first 16 bytes are front: nearly every
// token ends in them. The first byte ('#') always belongs to the token.
inline int cut_token_sse2(const piece& p, __m128i front) {
    const unsigned goes_on = token_bytes_sse2(front) | 1U;
    if (goes_on != 0xFFFFU) [[likely]] {
        // ~goes_on keeps its upper bits set, so it is never zero.
        const int stop = std::countr_zero(~goes_on | 0x10000U);
        return stop < p.length ? stop : p.length;
    }
    // A long token: the rest 16 bytes at a time.
    for (int at = 16; at < p.length; at += 16) {
        const unsigned more = token_bytes_sse2(load_sse2(p.bytes + at));
        if (more != 0xFFFFU) {
            const int stop = at + std::countr_zero(~more);
            return stop < p.length ? stop : p.length;
        }
    }
    return p.length;
}

// The token length of a listed piece whose first 16 bytes are front, and its
// echo line stored: a token shorter than 16 bytes, as nearly every one is, is
// found and stored with no further test. A listed piece is longer than 16
// bytes (listed_piece), so a token that stops in its first 16 bytes stops
// there; one that does not is cut the long way. A listed line starts with
// '#', which the token always takes.
static_assert(format::longest_piece > 16 && format::is_token_byte(format::marker));

inline std::size_t put_echo_of_sse2(unsigned char* at, const piece& p, __m128i front) {
    // Never past the 16th byte: the mask has 16 bits.
    auto length = static_cast<std::size_t>(std::countr_zero(~token_bytes_sse2(front) | 0x10000U));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), front);
    if (length == 16) [[unlikely]] {
        length = static_cast<std::size_t>(cut_token_sse2(p, front));
        for (std::size_t from = 16; from < length; from += 16) {
            std::memcpy(at + from, p.bytes + from, 16);
        }
    }
    return length;
}

// The row line of a token whose first 16 bytes are front: both rows are made
// from the cells, and the entry keeps one of them, or neither for an empty
// row line, without a branch.
inline unsigned char* put_row_bytes_sse2(unsigned char* at, __m128i front,
                                         const listed_line_entry& entry) {
    static_assert(short_row_is_cells_with_fillers_between() && full_row_is_cells_in_order());
    const __m128i full = _mm_srli_si128(front, format::first_cell);
    const __m128i widened =
        _mm_unpacklo_epi8(full, _mm_set1_epi8(static_cast<char>(format::filler)));
    const __m128i cells = _mm_or_si128(_mm_and_si128(full, entry_bytes(entry.full_cells)),
                                       _mm_and_si128(widened, entry_bytes(entry.short_cells)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                     _mm_or_si128(cells, entry_bytes(entry.row_fill)));
    return at + entry.row_size;
}

#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline void
put_data_line_sse2(output_place& echo_place, output_place& vok_place, const piece& p) {
    const __m128i front = load_sse2(p.bytes);
    const std::size_t length = put_echo_of_sse2(echo_place.at, p, front);
    const listed_line_entry* const entry = listed_lines.entries.data() + length;
    std::memcpy(echo_place.at + length, entry->echo_tail.data(), 8);
    echo_place.at += entry->echo_size;
    vok_place.at = put_row_bytes_sse2(vok_place.at, front, *entry);
}

// The units between lone surrogates in UTF-16 (text_encoding.h): runs of ASCII
// sixteen units a step, two registers of units tested for bits outside 0x7F
// (little-endian units have them in 0xFF80, big-endian ones, seen as
// little-endian, in 0x80FF), then packed to bytes, which keeps each unit
// below 0x80 as it is (sixteen that are not all ASCII are stored all the
// same, and the units before the first other one count). From the first
// other unit, and for the last units, the plain step takes sixteen at
// most, and the runs go on after them.
template <bool big_endian>
constexpr short not_ascii_bits() {
    return static_cast<short>(big_endian ? 0x80FF : 0xFF80);
}

template <bool big_endian>
inline units_decoded decode_utf16_units_sse2(const unsigned char* from, std::size_t units,
                                             unsigned char* to, std::size_t room) {
    const __m128i not_ascii = _mm_set1_epi16(not_ascii_bits<big_endian>());
    const __m128i zero = _mm_setzero_si128();
    std::size_t taken = 0;
    std::size_t written = 0;
    for (;;) {
        for (; units - taken >= 16 && room - written >= 16; taken += 16, written += 16) {
            __m128i first = load_sse2(from + 2 * taken);
            __m128i second = load_sse2(from + 2 * taken + 16);
            const auto ascii_first = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(first, not_ascii), zero)));
            const auto ascii_second = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(second, not_ascii), zero)));
            // A bit for each byte of the 32 with no bit outside ASCII.
            const unsigned ascii = ascii_second << 16 | ascii_first;
            if (big_endian) {
                first = _mm_srli_epi16(first, 8);
                second = _mm_srli_epi16(second, 8);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + written),
                             _mm_packus_epi16(first, second));
            if (ascii != 0xFFFFFFFF) {
                // The ASCII units before the first other one are turned.
                const auto turned = static_cast<std::size_t>(std::countr_one(ascii)) / 2;
                taken += turned;
                written += turned;
                break;
            }
        }
        units_decoded done{taken, written};
        if (take_plain_stretch(from, units, to, room, big_endian, 16, done)) {
            return done;
        }
        taken = done.units;
        written = done.written;
    }
}

}  // namespace
}  // namespace pax2vok::kernels
