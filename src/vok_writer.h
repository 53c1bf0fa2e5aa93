// The vok writer: the tempo line, one row line per data line and the empty
// closing line, each ending in CR LF.
#pragma once

#include "text_stream.h"

namespace pax2vok {

// Token lengths of the two rows that carry cells: four cells (a short row,
// widened to eight with a filler '0' after each cell) and eight cells.
inline constexpr int short_row_token_length = 9;
inline constexpr int full_row_token_length = 13;

// The tempo in decimal, 1..255 once accepted, and the line end.
void write_tempo_line(output_stream& vok, int tempo);

// The row line for a data line whose token (front of token) has the given
// length: eight bytes for a short or a full row, nothing for any other
// length, then the line end. The cells stand at token[5] onward.
void write_row_line(output_stream& vok, const unsigned char* token, int token_length);

// The empty last line.
void write_closing_line(output_stream& vok);

}  // namespace pax2vok
