// The ways of writing a uniform span (vector code of each kind this build has
// and the processor runs), each held against a byte at a time reading: the
// lines of the span that start with '#' are cut into their first pieces, each
// is judged as a data line and its token cut; where all are data lines whose
// tokens have the length guessed, their echo lines and row lines are the
// bytes written, and otherwise nothing is kept and the writer says what the
// lines share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "fake_io.h"
#include "pax_reader.h"

namespace pax2vok {
namespace {

using namespace std::string_literals;
using fakes::guarded_memory;

guarded_memory& span_memory() {
    static guarded_memory memory(2 * data_line_span + guarded_memory::slack);
    return memory;
}

// The lines of [from, stop) that start with '#', a byte at a time.
std::vector<std::size_t> hash_lines(const unsigned char* buffer, std::size_t from, std::size_t stop,
                                    bool at_line_start) {
    std::vector<std::size_t> starts;
    for (std::size_t at = from; at < stop; ++at) {
        const bool starts_line = at == from ? at_line_start : buffer[at - 1] == '\n';
        if (starts_line && buffer[at] == '#') {
            starts.push_back(at);
        }
    }
    return starts;
}

// The list a finder gives for those starts.
data_line_list list_of(const std::vector<std::size_t>& starts, std::size_t from) {
    data_line_list list;
    for (const std::size_t start : starts) {
        const std::size_t chunk = from + (start - from) / 64 * 64;
        if (list.count == 0 || list.chunks[list.count - 1] != chunk) {
            list.chunks[list.count] = static_cast<std::uint32_t>(chunk);
            list.starts[list.count] = 0;
            ++list.count;
        }
        list.starts[list.count - 1] |= std::uint64_t{1} << (start - chunk);
    }
    return list;
}

struct expected_span {
    int shared = 0;
    std::string echo;
    std::string rows;
};

// The rule for the lines at starts, whose bytes may be read up to end.
expected_span expected_for(const unsigned char* buffer, const std::vector<std::size_t>& starts,
                           std::size_t end, int guess) {
    expected_span want;
    if (starts.empty()) {
        want.shared = guess;
        return want;
    }
    int shared = -1;
    for (const std::size_t start : starts) {
        const unsigned char* const line = buffer + start;
        // The first piece: up to and with the LF, at most 255 bytes.
        const auto most = static_cast<int>(std::min<std::size_t>(max_piece_length, end - start));
        int piece = 0;
        while (piece < most && (piece == 0 || line[piece - 1] != '\n')) {
            ++piece;
        }
        const bool data_line = piece >= 5 && line[4] == ':';
        int length = 1;
        while (length<piece&& static_cast<signed char>(line[length])> 0x20) {
            ++length;
        }
        if (!data_line || (shared != -1 && length != shared)) {
            return {};
        }
        shared = length;
        const std::string token(reinterpret_cast<const char*>(line),
                                static_cast<std::size_t>(length));
        want.echo += token + ":" + std::to_string(length) + "\r\n";
        if (length == 9) {
            for (int cell = 5; cell < 9; ++cell) {
                want.rows += static_cast<char>(line[cell]);
                want.rows += '0';
            }
        } else if (length == 13) {
            want.rows += token.substr(5);
        }
        want.rows += "\r\n";
    }
    want.shared = shared == 9 || shared == 13 ? shared : 0;
    if (want.shared != guess) {
        want.echo.clear();
        want.rows.clear();
    }
    return want;
}

// Bytes behind the room a writer is given, which it must leave alone: more
// than any span has lines for, so that a writer that overruns its room is
// seen to.
constexpr unsigned char untouched = 0xEE;
constexpr std::size_t behind_room = 64 * 1024;

std::string printable(const std::string& bytes) {
    return fakes::hex(bytes.substr(0, 96)) + (bytes.size() > 96 ? " ..." : "");
}

// Runs a writer over the span's lines; says what is wrong (empty: nothing).
std::string check_writer(uniform_span_writer write, const unsigned char* buffer,
                         const data_line_list& list, int guess, const expected_span& want) {
    std::vector<unsigned char> echo(uniform_span_echo_room + behind_room, untouched);
    std::vector<unsigned char> rows(uniform_span_row_room + behind_room, untouched);
    output_place echo_place{echo.data(), echo.data() + uniform_span_echo_room};
    output_place row_place{rows.data(), rows.data() + uniform_span_row_room};
    const int shared = write(buffer, list, guess, echo_place, row_place);
    if (shared != want.shared) {
        return "gave " + std::to_string(shared) + " where the lines give " +
               std::to_string(want.shared);
    }
    const std::string echo_kept(echo.data(), echo_place.at);
    const std::string rows_kept(rows.data(), row_place.at);
    if (echo_kept != want.echo) {
        return "echo lines\n  " + printable(echo_kept) + "\nwhere the lines give\n  " +
               printable(want.echo);
    }
    if (rows_kept != want.rows) {
        return "row lines\n  " + printable(rows_kept) + "\nwhere the lines give\n  " +
               printable(want.rows);
    }
    const auto past_room = [](const std::vector<unsigned char>& bytes, std::size_t room) {
        return std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(room), bytes.end(),
                           [](unsigned char byte) { return byte != untouched; });
    };
    if (past_room(echo, uniform_span_echo_room) || past_room(rows, uniform_span_row_room)) {
        return "stored past the room it was given";
    }
    return "";
}

// Runs the stride writer over a span; says what is wrong. It may always give
// 0 and keep nothing, and the general way takes the span; where it gives the
// guess, its bytes are those of the rule. strides counts the spans where it
// gave the guess.
std::string check_stride_writer(stride_span_writer write, const unsigned char* buffer,
                                const line_span& span, int guess, const expected_span& want,
                                std::size_t& strides) {
    std::vector<unsigned char> echo(uniform_span_echo_room + behind_room, untouched);
    std::vector<unsigned char> rows(uniform_span_row_room + behind_room, untouched);
    output_place echo_place{echo.data(), echo.data() + uniform_span_echo_room};
    output_place row_place{rows.data(), rows.data() + uniform_span_row_room};
    const int shared = write(buffer, span, guess, echo_place, row_place);
    const std::string echo_kept(echo.data(), echo_place.at);
    const std::string rows_kept(rows.data(), row_place.at);
    if (shared != 0 && shared != guess) {
        return "gave " + std::to_string(shared) + " for the guess " + std::to_string(guess);
    }
    if (shared == 0 && (!echo_kept.empty() || !rows_kept.empty())) {
        return "gave 0 but moved the places";
    }
    if (shared == guess) {
        ++strides;
        if (want.shared != guess) {
            return "gave the guess where the lines give " + std::to_string(want.shared);
        }
        if (echo_kept != want.echo || rows_kept != want.rows) {
            return "echo lines\n  " + printable(echo_kept) + "\nrow lines\n  " +
                   printable(rows_kept) + "\nwhere the lines give\n  " + printable(want.echo) +
                   "\n  " + printable(want.rows);
        }
    }
    return "";
}

// Runs every writer this build and processor have over a span, with both
// guesses; says what is wrong.
std::string check_all_writers(const std::string& bytes, std::size_t from, std::size_t stop,
                              bool at_line_start, std::size_t& strides) {
    const unsigned char* const buffer = span_memory().lay_out(bytes, stop);
    if (buffer == nullptr) {
        return "no guarded memory for the span";
    }
    const std::vector<std::size_t> starts = hash_lines(buffer, from, stop, at_line_start);
    const data_line_list list = list_of(starts, from);
    const uniform_span_writers writers = all_uniform_span_writers();
    for (const int guess : {9, 13}) {
        const expected_span want =
            expected_for(buffer, starts, stop + guarded_memory::slack, guess);
        for (std::size_t i = 0; i < writers.count; ++i) {
            const std::string way = "way " + std::to_string(i) + " of " +
                                    std::to_string(writers.count) + ", guess " +
                                    std::to_string(guess) + ": ";
            std::string problem = check_writer(writers.ways[i].listed, buffer, list, guess, want);
            if (!problem.empty()) {
                return way + "listed lines: " + problem;
            }
            problem = check_stride_writer(writers.ways[i].stride, buffer,
                                          {from, stop, at_line_start}, guess, want, strides);
            if (!problem.empty()) {
                return way + "lines at a stride: " + problem;
            }
        }
    }
    return "";
}

std::string repeated(std::string_view text, std::size_t times) {
    std::string bytes;
    for (std::size_t i = 0; i < times; ++i) {
        bytes += text;
    }
    return bytes;
}

// --- Spans made by hand ------------------------------------------------------

struct uniform_case {
    std::string name;
    std::string bytes;
    // What the lines share, by hand: 9, 13, 0, or -1 for no '#' line.
    int shared;
    // The span, when not all of the bytes from a line start.
    std::size_t from = 0;
    std::size_t stop = 0;
    bool at_line_start = true;
    // Every line of the span keeps one stride of at most 16 bytes, so that
    // the stride writer takes it.
    bool one_stride = false;
};

void PrintTo(const uniform_case& c, std::ostream* os) {
    *os << c.name;
}

const std::string short_rows = repeated("#001:1000\r\n", 40);
const std::string full_rows = repeated("#002:12345678\r\n", 30);

const uniform_case uniform_cases[] = {
    {"ShortRowsCrLf", short_rows, 9, 0, 0, true, true},
    {"ShortRowsLf", repeated("#abc:wxyz\n", 40), 9, 0, 0, true, true},
    {"FullRowsCrLf", full_rows, 13, 0, 0, true, true},
    {"FullRowsLf", repeated("#abc:stuvwxyz\n", 30), 13, 0, 0, true, true},
    {"OneLine", "#001:1000\r\n", 9, 0, 0, true, true},
    {"OneLineInAChunkOfText", "#001:1000\r\n" + std::string(60, 'x') + "\n", 9},
    {"OtherLinesBetween", "title\r\n#001:1000\r\n; a comment\r\n\r\n #001:1000\r\n#002:2000\r\n",
     9},
    {"NoHashLine", "title\r\n; a comment\r\n #001:1000\r\n", -1},
    {"EmptySpanOfText", std::string(200, 'x'), -1},
    {"CommentWithHash", short_rows + "# a comment\r\n" + short_rows, 0},
    {"HashLineOfNineWithoutColon", short_rows + "#0011000x\r\n", 0},
    {"HashAlone", short_rows + "#\r\n", 0},
    {"HashLineEndsBeforeColon", short_rows + "#ab\n:1000\r\n", 0},
    {"TokenOfEight", short_rows + "#001:100\r\n", 0},
    {"TokenOfTen", short_rows + "#001:10000\r\n", 0},
    {"FullRowAmongShort", short_rows + "#002:12345678\r\n", 0},
    {"BlankInLabel", short_rows + "#0 1:1000\r\n", 0},
    {"LabelOfNulBytes", short_rows + "#\0\0\0:1000\r\n"s, 0},
    // Whatever follows a token of nine bytes leaves it one.
    {"BlankAfterToken", repeated("#001:1000 tail\r\n", 20), 9, 0, 0, true, true},
    {"TabAfterToken", repeated("#001:1000\tx\n", 20), 9, 0, 0, true, true},
    {"NulAfterToken", repeated("#001:1000\0x\n"s, 20), 9, 0, 0, true, true},
    {"CrAloneAfterToken", repeated("#001:1000\r#002:2000\n", 20), 9},
    {"ByteFFAfterToken", repeated("#001:1000\xFF\n", 20), 9, 0, 0, true, true},
    {"Byte7FInCell",
     repeated("#001:10\x7F"
              "0\n",
              20),
     9, 0, 0, true, true},
    {"Byte80InCell",
     short_rows + "#001:10\x80"
                  "0\n",
     0},
    {"ControlByteInCell",
     short_rows + "#001:10\x1B"
                  "0\n",
     0},
    {"LongLineWithShortToken", "#001:1000 " + std::string(300, 'x') + "\n#002:2000\n", 9},
    {"LongTokenLine", short_rows + "#001:" + std::string(300, 'x') + "\n", 0},
    {"SpanMidLine", "001:1000\n#002:2000\n#003:3000\n", 9, 0, 28, false, true},
    {"SpanAfterLfMidLine", "\n#001:1000\n#002:2000\n", 9, 1, 21, false, true},
    {"LineCutByStop", "#001:1000\n#002:2000\n", 9, 0, 12, true, true},
    {"HashAtStop", "#001:1000\n#002:200\n", 9, 0, 10, true, true},
    {"UnalignedFrom", "xxxxx\n" + short_rows, 9, 6, 6 + 440, true, true},
    // The most '#' lines a span holds, each stored before the check fails.
    {"SpanOfHashesAlone", repeated("#\n", data_line_span / 2), 0, 0, data_line_span, true},
    {"SpanOfShortRows", repeated("#001:1000\n", data_line_span / 10 + 1), 9, 0, data_line_span,
     true, true},
    {"SpanOfFullRows", repeated("#002:12345678\n", data_line_span / 14 + 1), 13, 0, data_line_span,
     true, true},
    // Lines of one stride that the stride writer must not take as they are.
    {"StrideLineWithoutHash", short_rows + ";001:1000\r\n" + short_rows, 9},
    {"StrideLineEndsEarly", short_rows + "#001:100\n\r\n" + short_rows, 0},
    {"StrideLineEndsLate", short_rows + "#001:1000\r\r\n" + short_rows, 9},
    {"StrideOfSeventeen", repeated("#001:1000 tail12\r\n", 20), 9},
    // A line twice the stride, whose second half looks like a line.
    {"StrideHiddenInLongerLine",
     repeated("#001:1000\n", 20) + "#001:1000 #002:2000\n" + repeated("#001:1000\n", 20), 9},
};

class UniformSpans : public ::testing::TestWithParam<uniform_case> {};

TEST_P(UniformSpans, EveryWriterGivesTheRulesBytes) {
    const uniform_case& c = GetParam();
    const std::size_t stop = c.stop != 0 ? c.stop : c.bytes.size();
    const unsigned char* const buffer = span_memory().lay_out(c.bytes, stop);
    ASSERT_NE(buffer, nullptr) << "no guarded memory for the span";
    // The byte at a time reading gives what the case says.
    const std::vector<std::size_t> starts = hash_lines(buffer, c.from, stop, c.at_line_start);
    const expected_span want = expected_for(buffer, starts, stop + guarded_memory::slack, -1);
    ASSERT_EQ(want.shared, c.shared) << "the byte at a time reading";
    std::size_t strides = 0;
    EXPECT_EQ(check_all_writers(c.bytes, c.from, stop, c.at_line_start, strides), "");
    // Every way takes the span at a stride, or none does.
    const std::size_t ways = all_uniform_span_writers().count;
    EXPECT_TRUE(strides % std::max<std::size_t>(ways, 1) == 0) << "spans at a stride: " << strides;
    if (ways != 0) {
        EXPECT_EQ(strides != 0, c.one_stride) << "spans at a stride: " << strides;
    }
}

INSTANTIATE_TEST_SUITE_P(UniformSpanWriters, UniformSpans, ::testing::ValuesIn(uniform_cases),
                         fakes::case_name{});

// --- Seeded random spans -------------------------------------------------------

// Runs of lines of one kind, with now and then a line that breaks the run.
std::string random_run(std::mt19937& engine, std::size_t size) {
    const auto below = [&engine](std::size_t n) { return static_cast<std::size_t>(engine() % n); };
    const std::size_t cells = below(2) == 0 ? 4 : 8;
    const std::string line_end = below(2) == 0 ? "\r\n" : "\n";
    // The 0x80 line is split so that its escape stops before "00"; the
    // parentheses keep the two halves one element.
    static const char* const breaks[] = {"# note",
                                         "#001",
                                         "#001:100",
                                         "#001:10000",
                                         "#0 1:1000",
                                         "#001;1000",
                                         "",
                                         "x",
                                         ("#001:1\x80"
                                          "00"),
                                         "#\t01:1000",
                                         "#001:12345678",
                                         "#001:1000",
                                         "\r"};
    std::string bytes;
    while (bytes.size() < size) {
        if (below(40) == 0) {
            bytes += breaks[below(std::size(breaks))];
        } else {
            bytes += "#";
            for (std::size_t i = 0; i < 4 + cells; ++i) {
                bytes += i == 3 ? ':' : static_cast<char>(0x21 + below(95));
            }
            if (below(10) == 0) {
                bytes += below(2) == 0 ? " tail" : "\0\x1A"s;
            }
        }
        bytes += line_end;
    }
    return bytes;
}

TEST(UniformSpanWriters, AgreeWithTheRuleOnRandomRuns) {
    if (all_uniform_span_writers().count == 0) {
        GTEST_SKIP() << "this build has no uniform span writer";
    }
    std::size_t strides = 0;
    for (std::uint32_t index = 0; index < 3000; ++index) {
        const std::uint32_t seed = 0x0F0F0000U + index;
        std::mt19937 engine(seed);
        const std::size_t size = 1 + engine() % (engine() % 8 == 0 ? data_line_span + 200 : 600);
        const std::string bytes = random_run(engine, size);
        const std::size_t from = engine() % 4 == 0 ? engine() % std::min<std::size_t>(size, 80) : 0;
        const std::size_t stop =
            std::min(from + 1 + engine() % data_line_span, std::max(bytes.size(), from + 1));
        const bool at_line_start = from == 0 || bytes[from - 1] == '\n';
        const std::string problem = check_all_writers(bytes, from, stop, at_line_start, strides);
        if (!problem.empty()) {
            FAIL() << "case " << index << " (seed " << seed << "), span [" << from << ", " << stop
                   << "): " << problem;
        }
    }
    // Runs of one stride are common among these spans.
    EXPECT_GT(strides, 300U);
}

// The vector code of this build, where the processor runs it, is among the
// writers tested here.
TEST(UniformSpanWriters, IncludeEveryWayThisMachineRuns) {
    EXPECT_EQ(all_uniform_span_writers().count, fakes::vector_ways_here());
}

}  // namespace
}  // namespace pax2vok
