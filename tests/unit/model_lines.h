// The lines of a span of bytes as the model reads them, for the tests of the
// fast ways' finders and span writers: the model cuts the bytes into pieces,
// and a line of the span is a piece that starts a line and starts in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pax_model.h"

namespace pax2vok::fakes {

struct model_line {
    // Where the line starts in the buffer.
    std::size_t start = 0;
    // Its first piece, as the model cuts it from the bytes up to end.
    model::piece piece;
};

// The lines that start in [from, stop) of buffer, their pieces cut from the
// bytes up to end (the bytes past stop that may be read). The first byte
// starts a line only when at_line_start says so.
std::vector<model_line> model_lines(const unsigned char* buffer, std::size_t from, std::size_t stop,
                                    std::size_t end, bool at_line_start);

// The starts of those lines that are data lines (data_lines) or that start
// with '#' (the uniform spans' lists).
std::vector<std::uint32_t> model_starts(const unsigned char* buffer, std::size_t from,
                                        std::size_t stop, std::size_t end, bool at_line_start,
                                        bool data_lines);

}  // namespace pax2vok::fakes
