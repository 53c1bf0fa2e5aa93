// A large pax file of every kind of line, made here, with the echo and the
// vok file it must give, built line by line alongside it.
#pragma once

#include <cstddef>
#include <string>

namespace pax2vok::e2e {

struct generated_pax {
    std::string pax;
    std::string echo;
    std::string vok;
    std::size_t data_lines = 0;       // N
    std::size_t rows_with_cells = 0;  // R: token length 9 or 13
    std::size_t overlong_lines = 0;   // data lines longer than a piece
    std::size_t other_lines = 0;      // lines that are no data line
};

// Lines until the vok file has at least vok_size bytes, with the echo and the
// vok file the model (tests/model) makes of them. The cells and labels change from line to line,
// so a lost, doubled or moved block shows.
generated_pax generate_pax(std::size_t vok_size, int tempo = 120);

// A pax file whose vok file is exactly vok_size bytes (at least 7): rows of
// four and of eight cells in turn, the cells and labels changing from line to
// line, then up to four data lines without cells (empty row lines). The tempo
// is 12 for an even size, 120 for an odd one.
generated_pax generate_pax_of_size(std::size_t vok_size);
// The size of that pax file's echo, without making it.
std::size_t echo_size_for(std::size_t vok_size);

}  // namespace pax2vok::e2e
