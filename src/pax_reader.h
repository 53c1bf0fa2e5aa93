// The pax reader: delivers the pax file piece by piece, tells data lines from
// the rest, cuts the token of each data line and prints its echo line.
//
// A piece is what one read of a line gives: up to and including the first LF,
// but never more than 255 bytes, so an overlong line comes in several pieces.
// Pieces are looked at where they stand in the input block, not copied.
//
// The usual piece, a whole line, is taken in a few instructions from the list
// of line ends that the text-stream layer keeps; everything else (overlong
// lines, listing the next span, refills, the end of the input) is done out of
// line. The functions that look at a piece may load up to 32 bytes from its
// start at once when the piece says that this is safe.
//
// The conversion itself takes the complete lines of each block by another
// way, list_data_lines, which finds the data lines among them without going
// through their pieces one by one; read_piece takes the rest.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text_stream.h"

#if defined(PAX2VOK_SSE2)
#include <emmintrin.h>
#endif

namespace pax2vok {

// The longest piece, and so the longest token.
inline constexpr int max_piece_length = 255;

// Bytes that may be loaded at once from the start of a piece that allows it.
inline constexpr std::size_t piece_look_ahead = 32;
static_assert(input_slack >= piece_look_ahead);

struct piece {
    const unsigned char* bytes = nullptr;
    int length = 0;
    // The piece begins a line: it is the first piece of the file, or the one
    // after a piece that ended in LF. Only such a piece can be a data line;
    // the rest of an overlong line is never taken for one.
    bool starts_line = true;
    // piece_look_ahead bytes from bytes on, and 16 bytes from any place in
    // the piece, may be loaded, whatever the length: true for the pieces
    // read_piece gives, which lie in the input block with its slack behind.
    // A piece made anywhere else is looked at byte by byte, within its
    // length.
    bool readable_ahead = false;
};

struct pax_file {
    input_stream in;
    bool at_line_start = true;
};

// The part of the reader's state that every piece changes, for the
// conversion loop to keep in locals (see output_place); read_piece loads and
// stores it around each piece.
struct reader_place {
    const unsigned char* buffer = nullptr;
    // The next listed line end, and the end of the list.
    const std::uint32_t* line_end = nullptr;
    const std::uint32_t* last_line_end = nullptr;
    std::size_t begin = 0;
    bool at_line_start = true;
};

inline reader_place load_place(const pax_file& pax) {
    const input_stream& in = pax.in;
    const std::uint32_t* const list = in.line_ends.get();
    return {in.buffer, list + in.next_line_end, list + in.line_end_count, in.begin,
            pax.at_line_start};
}

inline void store_place(pax_file& pax, const reader_place& place) {
    pax.in.next_line_end = static_cast<std::size_t>(place.line_end - pax.in.line_ends.get());
    pax.in.begin = place.begin;
    pax.at_line_start = place.at_line_start;
}

// Line ends listed and not taken yet.
inline std::size_t lines_listed(const reader_place& place) {
    return static_cast<std::size_t>(place.last_line_end - place.line_end);
}

// Takes the next piece up to the next listed line end; the list must not be
// used up. That is the whole line when it fits in a piece, as nearly every
// line does, and else its next 255 bytes (which hold no LF): then the line
// goes on in the next piece, which does not start a line.
inline void take_line(reader_place& place, piece& out) {
    const std::size_t most = max_piece_length;
    const std::size_t line_feed = *place.line_end;
    const std::size_t raw_length = line_feed + 1 - place.begin;
    // A CR LF pair has been folded when its line end was listed: a LF stands
    // over the CR, and the piece ends there, one byte early. A LF right
    // before the listed one is always such a CR, unless the piece is that LF
    // alone: then the LF before is the end of the line before (begin is at
    // least 1), and the piece keeps its one byte.
    const std::size_t folded = place.buffer[line_feed - 1] == '\n' ? 1 : 0;
    const std::size_t length = std::max<std::size_t>(raw_length - folded, 1);
    out.bytes = place.buffer + place.begin;
    out.starts_line = place.at_line_start;
    out.readable_ahead = true;
    if (length <= most) [[likely]] {
        out.length = static_cast<int>(length);
        place.at_line_start = true;
        place.begin = line_feed + 1;
        ++place.line_end;
    } else {
        out.length = max_piece_length;
        place.at_line_start = false;
        place.begin += most;
    }
}

// The same when the list may be used up: then it gives false.
inline bool take_listed_line(reader_place& place, piece& out) {
    if (lines_listed(place) == 0) {
        return false;
    }
    take_line(place, out);
    return true;
}

// Everything read_piece does when no line end is listed ahead: listing the
// next span, the piece of a line that goes on past the data, a refill, the
// end of the input.
int read_piece_slow_path(pax_file& pax, piece& out);

// Gives the length of the next piece (1..255) and sets out to it, or gives 0
// when no piece came (the end of the input, or a failed read).
inline int read_piece(pax_file& pax, piece& out) {
    reader_place place = load_place(pax);
    if (take_listed_line(place, out)) [[likely]] {
        store_place(pax, place);
        return out.length;
    }
    return read_piece_slow_path(pax, out);
}

// The data lines among the complete lines ahead of the reader, found a span
// of input at a time from bit masks of its bytes rather than piece by piece:
// a data line starts where a line starts (after a LF, or where the reader
// stands at a line start), with a '#', a ':' four bytes on and no LF in
// between. Every other line costs nothing of its own; and as the LF ends
// every token, a complete line gives the same token and row whether it is
// cut into pieces or not.
inline constexpr std::size_t data_line_span = line_end_span;
inline constexpr std::size_t data_line_span_chunks = data_line_span / 64;
// A data line takes at least six bytes with its LF, so that no chunk of 64
// bytes holds the starts of more than this many.
inline constexpr std::size_t most_data_lines_in_chunk = 11;

struct data_line_list {
    // The chunks of the span that hold data lines, count of them: bit k of
    // starts[i] is set when a data line starts at byte k of the chunk at
    // offset chunks[i] of pax.in.buffer.
    std::array<std::uint64_t, data_line_span_chunks> starts{};
    std::array<std::uint32_t, data_line_span_chunks> chunks{};
    std::size_t count = 0;
};

// A span of the complete lines ahead: bytes [from, stop) of pax.in.buffer,
// the first of which starts a line when at_line_start says so. Its last line
// may go on past stop; bytes up to stop + 128 may be loaded.
struct line_span {
    std::size_t from = 0;
    std::size_t stop = 0;
    bool at_line_start = true;
};

// Takes the next span of the complete lines ahead (up to the last LF read so
// far, at most data_line_span bytes) and moves the reader past it. Gives
// false, taking nothing, when no complete line is ahead, or while read_piece
// still has line ends listed of its own: read_piece takes those, and what
// comes after the last complete line.
bool take_line_span(pax_file& pax, line_span& span);

// Lists the data lines of a span that take_line_span gave.
void list_data_lines(const pax_file& pax, const line_span& span, data_line_list& list);

// Lists, in the same way, every line of the span that starts with '#': the
// data lines and any other such line (see the uniform spans of the
// conversion). A chunk can hold up to 32 of them.
void list_hash_lines(const pax_file& pax, const line_span& span, data_line_list& list);

// The first piece of the listed data line at start. Its length is given as
// the longest a piece can be: the line's end ends its token anyway, and the
// bytes behind the line may be loaded.
inline piece listed_piece(const unsigned char* start) {
    return {start, max_piece_length, true, true};
}

// What list_data_lines does with the bytes of one span, [from, stop) of
// buffer, whose first byte starts a line when at_line_start says so: for each
// chunk of 64 bytes from from on that holds the start of a data line, stores
// the starts (bits for bytes at or past stop are clear) and the chunk's
// offset, and gives the number of such chunks. Bytes up to stop + 128 are
// loaded, and one place past the count of each list may be written. Each
// build has one or more ways to do it (vector instructions, or none), the
// best that the processor runs first; all give the same.
using data_line_finder = std::size_t (*)(const unsigned char* buffer, std::size_t from,
                                         std::size_t stop, bool at_line_start,
                                         std::uint64_t* starts, std::uint32_t* chunks);
struct data_line_finders {
    std::array<data_line_finder, 3> ways{};
    std::size_t count = 0;
};
data_line_finders all_data_line_finders();
// The same for the lines that start with '#' (list_hash_lines).
data_line_finders all_hash_line_finders();

// A data line is a piece that begins a line, has at least five bytes, a '#'
// first and a ':' fifth.
inline bool is_data_line(const piece& p) {
    const bool long_enough = p.length >= 5;
    // Each test is made whatever the others gave: lines of every kind come
    // mixed, and a chain of branches would guess wrong often.
    if constexpr (std::endian::native == std::endian::little) {
        if (p.readable_ahead) [[likely]] {
            // The first and the fifth byte in one load and one compare.
            std::uint64_t head = 0;
            std::memcpy(&head, p.bytes, sizeof head);
            return p.starts_line & long_enough & ((head & 0xFF000000FFULL) == 0x3A00000023ULL);
        }
    }
    return p.starts_line && long_enough && p.bytes[0] == '#' && p.bytes[4] == ':';
}

// Bytes 0x21..0x7F go on with a token: those above 0x20 taken as signed.
inline bool continues_token(unsigned char byte) {
    return static_cast<signed char>(byte) > 0x20;
}

#if defined(PAX2VOK_SSE2)
// The first 16 bytes of a piece that allows it (readable_ahead), loaded once
// for every step that looks at them: a load after a store to the output
// could not be shared by the compiler, as the two might overlap.
inline __m128i load_front(const piece& p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.bytes));
}

// cut_token for a piece whose first 16 bytes are front: nearly every token
// ends in them. The first byte ('#') always belongs to the token.
inline int cut_token(const piece& p, __m128i front) {
    const __m128i blank = _mm_set1_epi8(0x20);
    const auto goes_on =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(front, blank))) | 1U;
    if (goes_on != 0xFFFFU) [[likely]] {
        // ~goes_on keeps its upper bits set, so it is never zero.
        const int stop = std::countr_zero(~goes_on | 0x10000U);
        return stop < p.length ? stop : p.length;
    }
    // A long token: the rest 16 bytes at a time.
    for (int at = 16; at < p.length; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.bytes + at));
        const auto more = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(bytes, blank)));
        if (more != 0xFFFFU) {
            const int stop = at + std::countr_zero(~more);
            return stop < p.length ? stop : p.length;
        }
    }
    return p.length;
}
#endif

// Gives the token length of a data line: its '#' and the run of bytes
// 0x21..0x7F after it. Any other byte (control bytes, the blank, NUL, bytes
// above 0x7F, the line end) ends the token, and so does the end of the piece.
inline int cut_token(const piece& p) {
#if defined(PAX2VOK_SSE2)
    if (p.readable_ahead) [[likely]] {
        return cut_token(p, load_front(p));
    }
#endif
    int length = 1;
    while (length < p.length && continues_token(p.bytes[length])) {
        ++length;
    }
    return length;
}

// The bytes that follow the token on its echo line: ':', the token length in
// decimal and the line end, for every token length; stored eight bytes at a
// time (the bytes past the size are overwritten by what comes next). The
// bytes and the sizes are kept apart, in entries of 8 and of 1 byte, which a
// load can index with the token length as it is.
struct echo_tail_table {
    std::array<std::array<unsigned char, 8>, max_piece_length + 1> bytes{};
    std::array<std::uint8_t, max_piece_length + 1> sizes{};
};

constexpr echo_tail_table make_echo_tails() {
    echo_tail_table tails{};
    for (int length = 0; length <= max_piece_length; ++length) {
        std::array<unsigned char, 8>& tail = tails.bytes[static_cast<std::size_t>(length)];
        std::uint8_t at = 0;
        tail[at++] = ':';
        if (length >= 100) {
            tail[at++] = static_cast<unsigned char>('0' + length / 100);
        }
        if (length >= 10) {
            tail[at++] = static_cast<unsigned char>('0' + length / 10 % 10);
        }
        tail[at++] = static_cast<unsigned char>('0' + length % 10);
        tail[at++] = '\r';
        tail[at++] = '\n';
        tails.sizes[static_cast<std::size_t>(length)] = at;
    }
    return tails;
}

inline constexpr echo_tail_table echo_tails = make_echo_tails();

// Room an echo line needs in the buffer: the longest token, and the tail
// stored eight bytes at a time.
inline constexpr std::size_t echo_line_room = max_piece_length + 8;

// The bytes of a token past its first 16, copied 16 at a time.
inline void copy_long_token(unsigned char* at, const unsigned char* token, std::size_t size) {
    for (std::size_t from = 16; from < size; from += 16) {
        std::memcpy(at + from, token + from, 16);
    }
}

inline unsigned char* put_echo_tail(unsigned char* at, std::size_t token_size) {
    std::memcpy(at, echo_tails.bytes[token_size].data(), 8);
    const std::size_t size = echo_tails.sizes[token_size];
    return at + size;
}

// Stores the echo line of a token at at, which has echo_line_room bytes of
// room, and gives where it ends. The token may be loaded 16 bytes at a time
// (readable_ahead) or only within its length.
inline unsigned char* put_echo_bytes(unsigned char* at, const unsigned char* token,
                                     int token_length, bool readable_ahead) {
    assert(token_length >= 1 && token_length <= max_piece_length);
    const auto size = static_cast<std::size_t>(token_length);
    if (readable_ahead) [[likely]] {
        // Fixed-size copies instead of a call whose cost depends on size:
        // nearly every token takes the first one alone. The bytes past the
        // token are overwritten by the tail.
        std::memcpy(at, token, 16);
        copy_long_token(at, token, size);
    } else {
        std::memcpy(at, token, size);
    }
    return put_echo_tail(at + size, size);
}

#if defined(PAX2VOK_SSE2)
// put_echo_bytes for a token that allows it, its first 16 bytes being front.
inline unsigned char* put_echo_bytes(unsigned char* at, __m128i front, const unsigned char* token,
                                     int token_length) {
    const auto size = static_cast<std::size_t>(token_length);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), front);
    copy_long_token(at, token, size);
    return put_echo_tail(at + size, size);
}

// Where an echo line ends, and the length of its token.
struct echoed {
    unsigned char* end = nullptr;
    int token_length = 0;
};

// cut_token and put_echo_bytes in one step for a piece that allows it, its
// first 16 bytes being front: a token shorter than 16 bytes, as nearly every
// one is, is found and stored with no further test.
inline echoed put_echo_of(unsigned char* at, const piece& p, __m128i front) {
    const auto goes_on =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(front, _mm_set1_epi8(0x20)))) | 1U;
    if (goes_on != 0xFFFFU) [[likely]] {
        const int stop = std::countr_zero(~goes_on);
        const int length = stop < p.length ? stop : p.length;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), front);
        const auto size = static_cast<std::size_t>(length);
        return {put_echo_tail(at + size, size), length};
    }
    const int length = cut_token(p, front);
    return {put_echo_bytes(at, front, p.bytes, length), length};
}
#endif

// Writes the echo line: the token, ':', the token length in decimal, CR LF.
// On a terminal the line is written out at once. The token may be loaded 16
// bytes at a time when readable_ahead says so, else only within its length.
inline void print_echo_line(output_stream& out, const unsigned char* token, int token_length,
                            bool readable_ahead = false) {
    output_place place = load_place(out);
    make_room(out, place, echo_line_room);
    place.at = put_echo_bytes(place.at, token, token_length, readable_ahead);
    store_place(out, place);
    if (out.flush_each_line) {
        flush(out);
    }
}

// The same for the token at the front of a piece.
inline void print_echo_line(output_stream& out, const piece& p, int token_length) {
    print_echo_line(out, p.bytes, token_length, p.readable_ahead);
}

}  // namespace pax2vok
