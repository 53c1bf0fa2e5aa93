#include "generated_pax.h"

namespace pax2vok::e2e {

namespace {

// Cell bytes: every byte from '!' to '~'.
char cell(std::size_t n) {
    return static_cast<char>('!' + n % 94);
}

std::string label(std::size_t line) {
    std::string digits = std::to_string(line % 1000);
    return std::string(3 - digits.size(), '0') + digits;
}

}  // namespace

generated_pax generate_pax(std::size_t vok_size, int tempo) {
    generated_pax g;
    g.pax.reserve(4 * vok_size);
    g.echo.reserve(2 * vok_size);
    g.vok.reserve(vok_size + 16);
    g.vok.append(std::to_string(tempo)).append("\r\n");
    std::string token;
    for (std::size_t line = 0; g.vok.size() + 2 < vok_size; ++line) {
        const char* const end = line % 2 == 0 ? "\r\n" : "\n";
        token.clear();
        token.push_back('#');
        token.append(label(line)).push_back(':');
        switch (line % 8) {
            case 0:
            case 4:  // four cells
                for (std::size_t k = 0; k < 4; ++k) {
                    token += cell(line * 5 + k);
                    g.vok.append(1, cell(line * 5 + k)).append(1, '0');
                }
                g.pax.append(token).append(end);
                g.vok += "\r\n";
                ++g.rows_with_cells;
                break;
            case 1:
            case 5:  // eight cells, then a blank and words that are ignored
                for (std::size_t k = 0; k < 8; ++k) {
                    token += cell(line * 3 + k);
                }
                g.pax.append(token).append(" ignored words").append(end);
                g.vok.append(token, 5, 8).append("\r\n");
                ++g.rows_with_cells;
                break;
            case 2:  // two cells: an empty row line
                token.append(1, cell(line)).append(1, cell(line + 1));
                g.pax.append(token).append(end);
                g.vok += "\r\n";
                break;
            case 3:  // no data line
                token.clear();
                g.pax.append("comment ").append(std::to_string(line)).append(end);
                break;
            case 6:  // a blank line
                token.clear();
                g.pax += end;
                break;
            case 7:
                if (line / 8 % 4 == 0) {
                    // An overlong data line: its tail is no line of its own.
                    token.append(250, cell(line));
                    g.pax.append(token).append("#").append(label(line + 1)).append(":1000");
                } else {
                    // Seven cells: an empty row line.
                    for (std::size_t k = 0; k < 7; ++k) {
                        token += cell(line + k);
                    }
                    g.pax.append(token);
                }
                g.pax.append(end);
                g.vok += "\r\n";
                break;
        }
        if (!token.empty()) {
            g.echo.append(token).append(":").append(std::to_string(token.size())).append("\r\n");
            ++g.data_lines;
        }
    }
    g.vok += "\r\n";
    return g;
}

}  // namespace pax2vok::e2e
