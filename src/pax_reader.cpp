#include "pax_reader.h"

#include "format.h"

namespace pax2vok {

namespace {

// Where the last LF of [begin, end) is, or nullptr.
const unsigned char* last_line_feed(const unsigned char* begin, const unsigned char* end) {
#if defined(__GLIBC__)
    return static_cast<const unsigned char*>(
        ::memrchr(begin, format::line_feed, static_cast<std::size_t>(end - begin)));
#else
    while (end != begin) {
        --end;
        if (*end == format::line_feed) {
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
    pax.at_line_start = ends_line;
    in.begin += length;
    return out.length;
}

// Whether the bytes left in the block, which hold no LF, make a piece of
// their own: 255 bytes do, unless the 255th is a CR that a LF in the next
// block would fold away.
bool whole_piece_left(const input_stream& in) {
    const std::size_t left = in.end - in.begin;
    const auto most = static_cast<std::size_t>(format::longest_piece);
    return left > most || (left == most && in.buffer[in.end - 1] != format::carriage_return);
}

// The rest of a block that holds no LF is at most a piece: the next block is
// read behind it, as read_piece would read it before its next piece, so that
// the lines that follow come in spans too, and not piece by piece. Gives
// false where read_piece is to go on: a whole piece is left, or the input
// has ended, or nothing more came.
bool refill_for_spans(input_stream& in) {
    if (whole_piece_left(in)) {
        return false;
    }
    return !in.input_ended && refill(in);
}

}  // namespace

bool take_line_span(pax_file& pax, line_span& span) {
    input_stream& in = pax.in;
    if (in.complete_lines_end <= in.begin) {
        // The line feeds read_piece has listed are its own to take: their CR
        // LF pairs are folded already, which the bytes here would not show.
        // Once they are taken, nothing from begin on has been folded.
        if (in.next_line_feed != in.line_feed_count) {
            return false;
        }
        if (in.scanned >= in.end && !refill_for_spans(in)) {
            return false;
        }
        const unsigned char* const last = last_line_feed(in.buffer + in.begin, in.buffer + in.end);
        if (last == nullptr) {
            // No LF is ahead: read_piece need not look again.
            in.scanned = in.end;
            return false;
        }
        in.complete_lines_end = static_cast<std::size_t>(last - in.buffer) + 1;
    }
    span.from = in.begin;
    span.stop = std::min(span.from + data_line_span, in.complete_lines_end);
    span.at_line_start = pax.at_line_start;
    in.begin = span.stop;
    // The reader goes on at the next span as if it had taken every piece up
    // to it: no line feed of it is left, and the rest of the block is still
    // to be looked at, unless no LF is left in it.
    in.scanned = span.stop == in.complete_lines_end ? in.end : span.stop;
    pax.at_line_start = in.buffer[span.stop - 1] == format::line_feed;
    return true;
}

int read_piece_slow_path(pax_file& pax, piece& out) {
    input_stream& in = pax.in;
    const auto most = static_cast<std::size_t>(format::longest_piece);
    for (;;) {
        while (in.next_line_feed == in.line_feed_count && in.scanned < in.end) {
            find_line_ends(in);
        }
        if (in.next_line_feed < in.line_feed_count) {
            // A line feed is listed: the fast path takes the piece.
            return read_piece(pax, out);
        }
        // No LF is left in [begin, end).
        if (whole_piece_left(in)) {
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
