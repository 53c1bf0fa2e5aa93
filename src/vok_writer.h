// The vok writer: the tempo line, one row line per data line and the empty
// closing line, each ending in CR LF.
#pragma once

#include <cstddef>

#include "format.h"
#include "piece.h"
#include "text_stream.h"

namespace pax2vok {

// The tempo in decimal, 1..255 once accepted, and the line end.
void write_tempo_line(output_stream& vok, int tempo);

// The row line of a data line whose token (front of token) has the given
// length: a short row (each of the four cells followed by a filler), a full
// row (the eight cells), or nothing, then the line end. Reads only the cells.
inline void write_row_line(output_stream& vok, const unsigned char* token, int token_length) {
    const format::row_kind kind = format::row_kind_of(token_length);
    unsigned char* at = reserve(vok, static_cast<std::size_t>(format::row_size) +
                                         static_cast<std::size_t>(format::line_end_size));
    for (int k = 0; k < format::row_bytes(kind); ++k) {
        const int source = format::row_byte_source(kind, k);
        *at++ = source < 0 ? format::filler : token[source];
    }
    commit(vok, put_line_end(at));
}

// The same for the token at the front of a piece.
inline void write_row_line(output_stream& vok, const piece& p, int token_length) {
    write_row_line(vok, p.bytes, token_length);
}

// The empty last line.
void write_closing_line(output_stream& vok);

}  // namespace pax2vok
