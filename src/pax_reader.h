// The pax reader: delivers the pax file piece by piece, tells data lines from
// the rest, cuts the token of each data line and prints its echo line.
//
// A piece is what one read of a line gives: up to and including the first LF,
// but never more than 255 bytes, so an overlong line comes in several pieces.
// Pieces are looked at where they stand in the input block, not copied.
#pragma once

#include "text_stream.h"

namespace pax2vok {

// The longest piece, and so the longest token.
inline constexpr int max_piece_length = 255;

struct piece {
    const unsigned char* bytes = nullptr;
    int length = 0;
    // The piece begins a line: it is the first piece of the file, or the one
    // after a piece that ended in LF. Only such a piece can be a data line;
    // the rest of an overlong line is never taken for one.
    bool starts_line = true;
};

struct pax_file {
    input_stream in;
    bool at_line_start = true;
};

// Gives the length of the next piece (1..255) and sets out to it, or gives 0
// when no piece came (the end of the input, or a failed read).
int read_piece(pax_file& pax, piece& out);

// A data line is a piece that begins a line, has at least five bytes, a '#'
// first and a ':' fifth.
inline bool is_data_line(const piece& p) {
    return p.starts_line && p.length >= 5 && p.bytes[0] == '#' && p.bytes[4] == ':';
}

// Gives the token length of a data line: its '#' and the run of bytes
// 0x21..0x7F after it. Any other byte (control bytes, the blank, NUL, bytes
// above 0x7F, the line end) ends the token.
int cut_token(const piece& p);

// Writes the echo line: the token, ':', the token length in decimal, CR LF.
// On a terminal the line is written out at once.
void print_echo_line(output_stream& out, const unsigned char* token, int token_length);

}  // namespace pax2vok
