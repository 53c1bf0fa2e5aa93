// The generated pax file holds what the tests that use it rely on: read back
// by the model of the rules (tests/model), it has the data lines, rows with cells, empty rows,
// overlong lines and other lines it counts, each kind a fair share of the
// lines, so that a change of a rule cannot leave those tests with a file of
// comments.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "exe_run.h"
#include "generated_pax.h"
#include "pax_model.h"

namespace pax2vok::e2e {
namespace {

struct kinds {
    std::size_t lines = 0;
    std::size_t data_lines = 0;
    std::size_t rows_with_cells = 0;
    std::size_t overlong_lines = 0;
    std::size_t other_lines = 0;
};

// The first piece of each line (CR LF read as LF), judged by the rules.
kinds read_back(const std::string& pax) {
    kinds k;
    for (std::size_t at = 0; at < pax.size();) {
        std::size_t end = pax.find('\n', at);
        end = end == std::string::npos ? pax.size() : end + 1;
        std::string line = pax.substr(at, end - at);
        at = end;
        if (line.size() >= 2 && line[line.size() - 2] == '\r') {
            line.erase(line.size() - 2, 1);
        }
        ++k.lines;
        // A line is read in pieces of at most 255 bytes; the first one is
        // judged by the model.
        const bool overlong = line.size() > 255;
        const model::piece first{line.substr(0, 255), true};
        if (!model::is_data_line(first)) {
            ++k.other_lines;
            continue;
        }
        ++k.data_lines;
        k.overlong_lines += overlong ? 1U : 0U;
        // A row line with cells is more than its CR LF.
        k.rows_with_cells += model::row_line(model::token_of(first)).size() > 2 ? 1U : 0U;
    }
    return k;
}

TEST(GeneratedPax, HoldsEveryKindOfLine) {
    const generated_pax g = generate_pax(2 * output_block_size);
    const kinds k = read_back(g.pax);
    EXPECT_EQ(k.data_lines, g.data_lines);
    EXPECT_EQ(k.rows_with_cells, g.rows_with_cells);
    EXPECT_EQ(k.overlong_lines, g.overlong_lines);
    EXPECT_EQ(k.other_lines, g.other_lines);
    // Floors, about half of each kind's share.
    EXPECT_GE(k.data_lines * 10, k.lines * 3) << "data lines";
    EXPECT_GE(k.rows_with_cells * 10, k.lines * 2) << "rows with cells";
    EXPECT_GE((k.data_lines - k.rows_with_cells) * 10, k.lines) << "empty rows";
    EXPECT_GE(k.overlong_lines * 100, k.lines) << "overlong lines";
    EXPECT_GE(k.other_lines * 10, k.lines) << "other lines";
}

}  // namespace
}  // namespace pax2vok::e2e
