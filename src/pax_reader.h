// The pax reader: delivers the pax file piece by piece, tells data lines from
// the rest, cuts the token of each data line and prints its echo line.
//
// A piece is what one read of a line gives: up to and including the first LF,
// but never more than format::longest_piece bytes, so an overlong line comes
// in several pieces. Pieces are looked at where they stand in the input
// block, not copied.
//
// The usual piece, a whole line, is taken in a few instructions from the list
// of line feeds that the text-stream layer keeps; everything else (overlong
// lines, listing the next span, refills, the end of the input) is done out of
// line.
//
// The conversion takes most lines by another road: take_line_span hands it
// the complete lines of a block a span at a time, and one of the fast ways
// (kernels/) finds the data lines among them without going through their
// pieces one by one. read_piece takes the rest.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format.h"
#include "kernels/interface.h"
#include "piece.h"
#include "text_stream.h"

namespace pax2vok {

struct pax_file {
    input_stream in;
    bool at_line_start = true;
};

// The part of the reader's state that every piece changes, which read_piece
// loads into locals and stores back around each piece.
struct reader_place {
    const unsigned char* buffer = nullptr;
    // The next listed line feed, and the end of the list.
    const std::uint32_t* next_feed = nullptr;
    const std::uint32_t* feeds_end = nullptr;
    std::size_t begin = 0;
    bool at_line_start = true;
};

inline reader_place load_place(const pax_file& pax) {
    const input_stream& in = pax.in;
    const std::uint32_t* const list = in.line_feeds.get();
    return {in.buffer, list + in.next_line_feed, list + in.line_feed_count, in.begin,
            pax.at_line_start};
}

inline void store_place(pax_file& pax, const reader_place& place) {
    pax.in.next_line_feed = static_cast<std::size_t>(place.next_feed - pax.in.line_feeds.get());
    pax.in.begin = place.begin;
    pax.at_line_start = place.at_line_start;
}

// Line feeds listed and not taken yet.
inline std::size_t lines_listed(const reader_place& place) {
    return static_cast<std::size_t>(place.feeds_end - place.next_feed);
}

// Takes the next piece up to the next listed line feed; the list must not be
// used up. That is the whole line when it fits in a piece, as nearly every
// line does, and else its next 255 bytes (which hold no LF): then the line
// goes on in the next piece, which does not start a line.
inline void take_line(reader_place& place, piece& out) {
    const std::size_t most = format::longest_piece;
    const std::size_t line_feed = *place.next_feed;
    const std::size_t raw_length = line_feed + 1 - place.begin;
    // A CR LF pair has been folded when its line feed was listed: a LF
    // stands over the CR, and the piece ends there, one byte early. A LF
    // right before the listed one is always such a CR, unless the piece is that LF
    // alone: then the LF before is the end of the line before (begin is at
    // least 1), and the piece keeps its one byte.
    const std::size_t folded = place.buffer[line_feed - 1] == format::line_feed ? 1 : 0;
    const std::size_t length = std::max<std::size_t>(raw_length - folded, 1);
    out.bytes = place.buffer + place.begin;
    out.starts_line = place.at_line_start;
    if (length <= most) [[likely]] {
        out.length = static_cast<int>(length);
        place.at_line_start = true;
        place.begin = line_feed + 1;
        ++place.next_feed;
    } else {
        out.length = format::longest_piece;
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

// Everything read_piece does when no line feed is listed ahead: listing the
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

// Takes the next span of the complete lines ahead (up to the last LF read so
// far, at most data_line_span bytes) and moves the reader past it; where
// less than a piece is left of the block, it reads the next block first.
// Gives false, taking nothing, when no complete line is ahead, or while
// read_piece still has line feeds listed of its own: read_piece takes those,
// the pieces of a line longer than the bytes read, and what comes after the
// last complete line of the input.
bool take_line_span(pax_file& pax, line_span& span);

// Lists the lines of a span that take_line_span gave, with a finder.
inline void list_lines(const pax_file& pax, const line_span& span, data_line_finder find,
                       data_line_list& list) {
    list.count = find(pax.in.buffer, span.from, span.stop, span.at_line_start, list.starts.data(),
                      list.chunks.data());
}

// A data line is a piece that begins a line, has at least five bytes, a '#'
// first and a ':' fifth.
inline bool is_data_line(const piece& p) {
    return format::is_data_line(p.bytes, p.length, p.starts_line);
}

// Gives the token length of a data line: its '#' and the run of bytes
// 0x21..0x7F after it, ended by any other byte or by the end of the piece.
inline int cut_token(const piece& p) {
    return format::token_length(p.bytes, p.length);
}

// Writes the echo line of a token: the token, ':', the token length in
// decimal, CR LF. On a terminal the line is written out at once.
inline void print_echo_line(output_stream& out, const unsigned char* token, int token_length) {
    const auto size = static_cast<std::size_t>(token_length);
    unsigned char* const at = reserve(out, static_cast<std::size_t>(format::longest_piece) +
                                               static_cast<std::size_t>(format::longest_echo_tail));
    std::memcpy(at, token, size);
    commit(out, format::put_echo_tail(at + size, token_length));
    if (out.flush_each_line) {
        flush(out);
    }
}

// The same for the token at the front of a piece.
inline void print_echo_line(output_stream& out, const piece& p, int token_length) {
    print_echo_line(out, p.bytes, token_length);
}

}  // namespace pax2vok
