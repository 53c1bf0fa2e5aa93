#include "generated_pax.h"

#include "pax_model.h"

namespace pax2vok::e2e {

namespace {

// Cell bytes: every byte from '!' to '~'.
char cell(std::size_t n) {
    return static_cast<char>('!' + n % 94);
}

// The label between the '#' and the ':' fifth: the line's number, in three
// decimal digits.
std::string label(std::size_t line) {
    constexpr std::size_t width = 3;
    std::string digits = std::to_string(line);
    digits = digits.size() > width ? digits.substr(digits.size() - width) : digits;
    return std::string(width - digits.size(), '0') + digits;
}

// The longest piece a line is read in: a longer line goes on in pieces
// that start no line.
constexpr std::size_t longest_piece = 255;

}  // namespace

generated_pax generate_pax(std::size_t vok_size, int tempo) {
    generated_pax g;
    g.pax.reserve(4 * vok_size);
    g.echo.reserve(2 * vok_size);
    g.vok.reserve(vok_size + 16);
    g.vok.append(model::tempo_line(tempo));
    std::string token;
    const auto add_cells = [&token](std::size_t count, std::size_t from) {
        for (std::size_t k = 0; k < count; ++k) {
            token += cell(from + k);
        }
    };
    for (std::size_t line = 0; g.vok.size() + 2 < vok_size; ++line) {
        const char* const end = line % 2 == 0 ? "\r\n" : "\n";
        token.assign(1, '#');
        token.append(label(line)).push_back(':');
        switch (line % 8) {
            case 0:
            case 4:  // a short row
                add_cells(4, line * 5);
                g.pax.append(token).append(end);
                break;
            case 1:
            case 5:  // a full row, then a blank and words that are ignored
                add_cells(8, line * 3);
                g.pax.append(token).append(" ignored words").append(end);
                break;
            case 2:  // two cells: an empty row line
                add_cells(2, line);
                g.pax.append(token).append(end);
                break;
            case 3:  // no data line
                token.clear();
                g.pax.append("comment ").append(std::to_string(line)).append(end);
                ++g.other_lines;
                break;
            case 6:  // a blank line
                token.clear();
                g.pax += end;
                ++g.other_lines;
                break;
            case 7:
                if (line / 8 % 4 == 0) {
                    // An overlong data line, its token the longest piece:
                    // its tail, which looks like a data line, is none.
                    token.append(longest_piece - token.size(), cell(line));
                    g.pax.append(token).append(1, '#');
                    g.pax.append(label(line + 1)).append(1, ':');
                    g.pax.append("1000");
                    ++g.overlong_lines;
                } else {
                    // One cell fewer than a full row: an empty row line.
                    add_cells(7, line);
                    g.pax.append(token);
                }
                g.pax.append(end);
                break;
        }
        if (!token.empty()) {
            // What the model makes of the token (tests/model).
            const std::string row = model::row_line(token);
            g.vok.append(row);
            g.rows_with_cells += row.size() > 2 ? 1U : 0U;
            g.echo.append(model::echo_line(token));
            ++g.data_lines;
        }
    }
    g.vok += model::closing_line();
    return g;
}

namespace {

// The lines of generate_pax_of_size: the tempo, then rows rows with cells and
// empty empty row lines.
struct exact_plan {
    int tempo;
    std::size_t rows;
    std::size_t empty;
};

exact_plan plan_for(std::size_t vok_size) {
    // The tempo line and the closing line: 4 + 2 bytes, or 5 + 2.
    const int tempo = vok_size % 2 == 0 ? 12 : 120;
    const std::size_t frame = vok_size % 2 == 0 ? 6 : 7;
    const std::size_t rest = vok_size > frame ? vok_size - frame : 0;
    return {tempo, rest / 10, rest % 10 / 2};
}

}  // namespace

generated_pax generate_pax_of_size(std::size_t vok_size) {
    const exact_plan plan = plan_for(vok_size);
    generated_pax g;
    g.pax.reserve(plan.rows * 14 + plan.empty * 6);
    g.echo.reserve(echo_size_for(vok_size));
    g.vok.reserve(vok_size);
    g.vok.append(std::to_string(plan.tempo)).append("\r\n");
    std::string token;
    for (std::size_t line = 0; line < plan.rows + plan.empty; ++line) {
        // Built piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on
        // "#" + label(line).
        token.assign(1, '#');
        token.append(label(line)).push_back(':');
        if (line >= plan.rows) {
            g.vok += "\r\n";
        } else if (line % 2 == 0) {
            for (std::size_t k = 0; k < 4; ++k) {
                token += cell(line * 7 + k);
                g.vok.append(1, cell(line * 7 + k)).append(1, '0');
            }
            g.vok += "\r\n";
            ++g.rows_with_cells;
        } else {
            for (std::size_t k = 0; k < 8; ++k) {
                token += cell(line * 3 + k);
            }
            g.vok.append(token, 5, 8).append("\r\n");
            ++g.rows_with_cells;
        }
        g.pax.append(token).append("\n");
        g.echo.append(token).append(":").append(std::to_string(token.size())).append("\r\n");
        ++g.data_lines;
    }
    g.vok += "\r\n";
    return g;
}

std::size_t echo_size_for(std::size_t vok_size) {
    const exact_plan plan = plan_for(vok_size);
    // #NNN:abcd:9, #NNN:abcdefgh:13 and #NNN::5, each with CR LF.
    const std::size_t short_rows = (plan.rows + 1) / 2;
    return short_rows * 13 + (plan.rows - short_rows) * 18 + plan.empty * 9;
}

}  // namespace pax2vok::e2e
