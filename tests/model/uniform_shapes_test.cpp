// Runs of lines that look uniform, each with one line that differs in a way
// the quick steps for uniform spans must see: a second line hidden inside
// one line's stride slot, a fifth byte one step off ':', the byte 0x7F in
// the cells and the label. Each goes through the real conversion with room
// for the quick steps, in one read and in many, against the model, and the
// counts that make the fault plain are stated by hand. The odd line stands
// past the first 4 KiB of the input, which the reader takes piece by piece
// (its line ends are listed before any span is taken whole).
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

#include "memory_run.h"
#include "pax_model.h"
#include "text_stream.h"
#include "vok_checks.h"

namespace pax2vok::model {
namespace {

// count copies of line, with line number odd_at (from 1) replaced by odd;
// a filler line after every fill_every-th line when that is not 0, so that
// the lines keep no one stride.
std::string run_of(const std::string& line, std::size_t count, std::size_t odd_at,
                   const std::string& odd, std::size_t fill_every = 0) {
    std::string text;
    for (std::size_t i = 1; i <= count; ++i) {
        text += i == odd_at ? odd : line;
        if (fill_every != 0 && i % fill_every == 0) {
            text += i % (2 * fill_every) == 0 ? "; a note\n" : "\n";
        }
    }
    return text;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

struct shape_case {
    const char* name;
    std::string pax;
    // What the echo and the vok file must show at tempo 120.
    std::size_t echo_lines;
    std::size_t vok_size;
    // An echo line that must be there once, or must be missing (count 0).
    std::string echo_line;
    std::size_t echo_line_count;
};

void PrintTo(const shape_case& c, std::ostream* os) {
    *os << c.name;
}

const shape_case shape_cases[] = {
    // Every line takes 16 bytes, "#001:1000 tail1" and its LF, but one slot
    // holds two lines, "#001:1000" and "#abc:": the LF inside the slot ends
    // the first, and the second is a data line of its own.
    {"ShortLineInsideAStrideSlot", run_of("#001:1000 tail1\n", 600, 401, "#001:1000\n#abc:\n"), 601,
     6009, "#abc::5\r\n", 1},
    // The same with a filler line now and then: the lines are listed, not
    // taken at a stride.
    {"ShortLineAmongListedLines", run_of("#001:1000 tail1\n", 600, 401, "#001:1000\n#abc:\n", 7),
     601, 6009, "#abc::5\r\n", 1},
    // A fifth byte one above ':' (';') or one below it ('9') makes no data
    // line, in lines of one stride and in listed lines.
    {"SemicolonFifthInAStride", run_of("#001:1000\n", 1000, 700, "#001;1000\n"), 999, 9997,
     "#001;1000:9\r\n", 0},
    {"NineFifthInAStride", run_of("#001:1000\n", 1000, 700, "#00191000\n"), 999, 9997,
     "#00191000:9\r\n", 0},
    {"SemicolonFifthAmongListedLines",
     run_of("#001:12345678\r\n", 1000, 700, "#001;12345678\r\n", 5), 999, 3 + 4 + 2 * 999 + 8 * 999,
     "#001;12345678:13\r\n", 0},
    {"NineFifthAmongListedLines", run_of("#001:12345678\r\n", 1000, 700, "#001912345678\r\n", 5),
     999, 3 + 4 + 2 * 999 + 8 * 999, "#001912345678:13\r\n", 0},
    // A first byte below '#' that would go on with a token ('!') starts no
    // data line.
    {"BangFirstInAStride", run_of("#001:1000\n", 1000, 700, "!001:1000\n"), 999, 9997,
     "!001:1000:9\r\n", 0},
    // 0x7F continues a token wherever it stands: in the cells of every line,
    // and in the label and last cell of one.
    {"DelByteInEveryLine",
     run_of("#001:1\x7F"
            "00\n",
            1000, 700,
            "#0\x7F"
            "1:100\x7F\n"),
     1000, 10007,
     "#0\x7F"
     "1:100\x7F:9\r\n",
     1},
    {"DelByteInEveryListedLine",
     run_of("#001:1234567\x7F\n", 1000, 700,
            "#0\x7F"
            "1:\x7F"
            "2345678\n",
            3),
     1000, 10007,
     "#0\x7F"
     "1:\x7F"
     "2345678:13\r\n",
     1},
};

class UniformShape : public testing::TestWithParam<shape_case> {};

TEST_P(UniformShape, IsSeenByTheQuickSteps) {
    const shape_case& c = GetParam();
    // One read (the quick steps take whole spans of it), and reads of many
    // sizes; buffers with room for a span's lines, and the smallest.
    for (const std::size_t read_size : {std::size_t{0}, std::size_t{4096}, std::size_t{997}}) {
        for (const std::size_t capacity : {output_block_size, std::size_t{4096}}) {
            SCOPED_TRACE("reads of " + std::to_string(read_size) + " bytes, buffers of " +
                         std::to_string(capacity));
            input in;
            for (std::size_t at = 0; at < c.pax.size(); at += read_size) {
                in.reads.push_back({c.pax.substr(at, read_size == 0 ? c.pax.size() : read_size)});
                if (read_size == 0) {
                    break;
                }
            }
            run_options options;
            options.vok.capacity = capacity;
            options.echo.capacity = capacity;
            const memory_run_result actual = run_in_memory(in, options);
            const result expected = convert(in, options.tempo);

            EXPECT_EQ(count_of(expected.echo, "\r\n"), c.echo_lines) << "model echo";
            EXPECT_EQ(expected.vok.size(), c.vok_size) << "model vok";
            EXPECT_EQ(count_of(actual.echo, "\r\n"), c.echo_lines);
            EXPECT_EQ(actual.vok.size(), c.vok_size);
            EXPECT_EQ(count_of(actual.echo, c.echo_line), c.echo_line_count) << c.echo_line;
            EXPECT_TRUE(actual.echo == expected.echo)
                << "echo\n"
                << describe_difference(expected.echo, actual.echo);
            EXPECT_TRUE(actual.vok == expected.vok)
                << "vok\n"
                << describe_difference(expected.vok, actual.vok);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, UniformShape, testing::ValuesIn(shape_cases),
                         [](const testing::TestParamInfo<shape_case>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace pax2vok::model
