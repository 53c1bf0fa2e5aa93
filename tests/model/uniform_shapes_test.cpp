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
#include <vector>

#include "format.h"
#include "kernels/ways.h"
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

// The run gave the model's bytes; where it did not, where they first differ.
void expect_the_models_bytes(const result& expected, const memory_run_result& actual) {
    EXPECT_TRUE(actual.echo == expected.echo) << "echo\n"
                                              << describe_difference(expected.echo, actual.echo);
    EXPECT_TRUE(actual.vok == expected.vok) << "vok\n"
                                            << describe_difference(expected.vok, actual.vok);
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
            expect_the_models_bytes(expected, actual);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, UniformShape, testing::ValuesIn(shape_cases),
                         [](const testing::TestParamInfo<shape_case>& param) {
                             return std::string(param.param.name);
                         });

// --- Strides at their limits ------------------------------------------------
//
// Lines of one length are taken at a stride (kernels/x86/sse2_uniform.h): the
// first whole line of a span gives the stride, at most 16 bytes with its LF,
// and every line after it must have its LF where the stride puts it. Here
// runs of data lines of the lengths at each limit (15, 16 and 17 bytes, and
// 31, 32 and 33, what two lines of the AVX2 way's pairs span), and pairs of
// unlike lines that together make such a length, each line a data line, so
// that the echo lines are as many as the lines: a check off by one there
// takes bytes of the next line for a line of its own, or misses one.

// A data line of the given length with its line end: a '#', a label, the
// separator, the cells of the row kind, then blanks.
std::string data_line_of(std::size_t length, int token_length, const char* label,
                         const char* line_end) {
    std::string line(1, static_cast<char>(format::marker));
    line += label;
    line.resize(format::separator_offset, '0');
    line += static_cast<char>(format::separator);
    for (int k = format::first_cell; k < token_length; ++k) {
        line += static_cast<char>('1' + (k + label[0]) % 9);
    }
    const std::size_t end = std::char_traits<char>::length(line_end);
    if (line.size() + end > length) {
        return "";
    }
    line.resize(length - end, ' ');
    return line + line_end;
}

struct stride_case {
    std::string name;
    // The lines, repeated in turn.
    std::vector<std::string> lines;
    // Lines of one stride that the stride writers may take (their lengths
    // alike and at most 16 bytes): they must then take them.
    bool one_stride;
};

void PrintTo(const stride_case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<stride_case> stride_cases() {
    std::vector<stride_case> cases;
    const int short_token = format::short_row_token_length;
    const int full_token = format::full_row_token_length;
    for (const std::size_t length : {15U, 16U, 17U, 31U, 32U, 33U}) {
        for (const int token : {short_token, full_token}) {
            for (const char* end : {"\n", "\r\n"}) {
                const std::string line = data_line_of(length, token, "001", end);
                const std::string other = data_line_of(length, token, "902", end);
                const std::string name = "Lines" + std::to_string(length) + "Token" +
                                         std::to_string(token) + (end[1] == '\n' ? "CrLf" : "Lf");
                cases.push_back({name, {line, other}, length <= 16});
            }
        }
    }
    // Pairs of unlike lines, which together make a stride of two lines at
    // a limit, or one line of the pair is at a limit itself.
    const std::size_t pairs[][2] = {{15, 16}, {16, 15}, {15, 17}, {17, 15}, {16, 16}, {16, 17},
                                    {17, 16}, {17, 17}, {16, 18}, {18, 16}, {15, 18}, {18, 15},
                                    {14, 17}, {17, 14}, {15, 15}, {31, 1}};
    for (const auto& pair : pairs) {
        for (const int token : {short_token, full_token}) {
            const std::string first = data_line_of(pair[0], token, "001", "\n");
            std::string second = data_line_of(pair[1], token, "002", "\n");
            if (first.empty()) {
                continue;
            }
            if (second.empty()) {
                // Too short for a data line: a line of '#' bytes alone.
                second = std::string(pair[1] - 1, static_cast<char>(format::marker)) + "\n";
            }
            cases.push_back({"Pair" + std::to_string(pair[0]) + "And" + std::to_string(pair[1]) +
                                 "Token" + std::to_string(token),
                             {first, second},
                             pair[0] == pair[1] && pair[0] <= 16});
        }
    }
    // Lines whose two halves each look like a data line: the first half
    // is one line's worth at a limit, and taken at that stride, the second
    // half would be taken for a line of its own. "#001:1000" and 8 blanks,
    // "#002:2000", 7 blanks and the LF make 34 bytes: 17 and 17.
    for (const std::size_t first : {15U, 16U, 17U}) {
        for (const std::size_t second : {15U, 16U, 17U}) {
            for (const int token : {short_token, full_token}) {
                std::string line = data_line_of(first + 1, token, "001", "\n");
                line.pop_back();
                line += data_line_of(second, token, "002", "\n");
                cases.push_back({"Halves" + std::to_string(first) + "And" + std::to_string(second) +
                                     "Token" + std::to_string(token),
                                 {line},
                                 false});
            }
        }
    }
    // One stride, each line of another row kind in turn.
    for (const std::size_t length : {15U, 16U}) {
        cases.push_back({"Lines" + std::to_string(length) + "ShortAndFullRows",
                         {data_line_of(length, short_token, "001", "\n"),
                          data_line_of(length, full_token, "002", "\n")},
                         false});
    }
    // The pair an outside review met: 17 and 18 bytes.
    cases.push_back(
        {"PairOfSeventeenAndEighteen", {"#001:1000        \n", "#002:2000       \n"}, false});
    return cases;
}

class StrideShape : public testing::TestWithParam<stride_case> {};

TEST_P(StrideShape, EveryWayGivesTheModelsLines) {
    const stride_case& c = GetParam();
    for (const std::string& line : c.lines) {
        ASSERT_FALSE(line.empty());
    }
    // Far past the first 4 KiB, which the reader takes piece by piece.
    constexpr std::size_t count = 2000;
    std::string pax;
    for (std::size_t i = 0; i < count; ++i) {
        pax += c.lines[i % c.lines.size()];
    }
    std::size_t data_lines = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& line = c.lines[i % c.lines.size()];
        data_lines += line.size() > static_cast<std::size_t>(format::separator_offset) &&
                              line[format::separator_offset] == format::separator
                          ? 1U
                          : 0U;
    }
    const kernels::way_list& ways = ways_here();
    for (std::size_t k = 0; k < ways.count; ++k) {
        for (const std::size_t read_size : {pax.size(), std::size_t{4093}}) {
            SCOPED_TRACE(std::string("way ") + ways.ways[k]->name + ", reads of " +
                         std::to_string(read_size));
            input in;
            for (std::size_t at = 0; at < pax.size(); at += read_size) {
                in.reads.push_back({pax.substr(at, read_size)});
            }
            span_counts taken;
            const kernels::way way = counting_spans(*ways.ways[k], taken);
            run_options options;
            options.way = &way;
            options.vok.capacity = output_block_size;
            options.echo.capacity = output_block_size;
            const memory_run_result actual = run_in_memory(in, options);
            const result expected = convert(in, options.tempo);
            EXPECT_EQ(expected.data_lines, data_lines) << "model";
            EXPECT_EQ(count_of(actual.echo, "\r\n"), data_lines);
            expect_the_models_bytes(expected, actual);
            if (ways.ways[k]->put_stride_span != nullptr) {
                EXPECT_EQ(taken.at_a_stride != 0, c.one_stride)
                    << "spans taken at a stride: " << taken.at_a_stride;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, StrideShape, testing::ValuesIn(stride_cases()),
                         [](const testing::TestParamInfo<stride_case>& param) {
                             return param.param.name;
                         });

}  // namespace
}  // namespace pax2vok::model
