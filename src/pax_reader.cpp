#include "pax_reader.h"

namespace pax2vok {

namespace {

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
