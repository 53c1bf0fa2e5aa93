// The types that the pax reader and the vok writer share: the piece, a view
// of the line in the input block that the reader hands on and the writer
// takes the cells from. Neither side includes the other.
#pragma once

namespace pax2vok {

// What one read of a line gives: up to and including the first LF, but never
// more than format::longest_piece bytes. Looked at where it stands in the
// input block, not copied.
struct piece {
    const unsigned char* bytes = nullptr;
    int length = 0;
    // The piece begins a line: it is the first piece of the file, or the one
    // after a piece that ended in LF. Only such a piece can be a data line;
    // the rest of an overlong line is never taken for one.
    bool starts_line = true;
};

}  // namespace pax2vok
