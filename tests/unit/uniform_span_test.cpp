// The uniform span writers of every way this machine runs that has them, each
// held against the model: the lines of the span that start with '#' are cut
// into their first pieces by the model, each is judged as a data line and its
// token cut; where all are data lines whose tokens have the length guessed,
// their echo lines and row lines (the model's) are the bytes written, and
// otherwise nothing is kept and the writer says what the lines share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fake_io.h"
#include "format.h"
#include "kernels/ways.h"
#include "memory_run.h"
#include "model_lines.h"
#include "pax_model.h"
#include "pax_reader.h"

namespace pax2vok {
namespace {

using namespace std::string_literals;
using fakes::guarded_memory;

using kernels::stride_span_writer;
using kernels::uniform_span_echo_room;
using kernels::uniform_span_row_room;
using kernels::uniform_span_writer;

// The ways this machine runs that write uniform spans: from a list, at a
// stride, or at a stride alone.
std::vector<const kernels::way*> writers() {
    std::vector<const kernels::way*> with;
    const kernels::way_list& ways = kernels::ways_this_machine_runs();
    for (std::size_t k = 0; k < ways.count; ++k) {
        if (ways.ways[k]->put_uniform_span != nullptr || ways.ways[k]->put_stride_span != nullptr) {
            with.push_back(ways.ways[k]);
        }
    }
    return with;
}

guarded_memory& span_memory() {
    static guarded_memory memory(2 * data_line_span + guarded_memory::slack);
    return memory;
}

// The lines of [from, stop) that start with '#', as the model cuts them.
std::vector<fakes::model_line> hash_lines(const unsigned char* buffer, std::size_t from,
                                          std::size_t stop, bool at_line_start) {
    std::vector<fakes::model_line> lines;
    for (fakes::model_line& line :
         fakes::model_lines(buffer, from, stop, stop + guarded_memory::slack, at_line_start)) {
        if (line.piece.bytes[0] == '#') {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// The list a finder gives for those starts.
data_line_list list_of(const std::vector<fakes::model_line>& lines, std::size_t from) {
    data_line_list list;
    for (const fakes::model_line& line : lines) {
        const std::size_t start = line.start;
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

// What the model makes of the lines: their echo lines and row lines where
// all are data lines whose tokens have the length guessed.
expected_span expected_for(const std::vector<fakes::model_line>& lines, int guess) {
    expected_span want;
    if (lines.empty()) {
        want.shared = guess;
        return want;
    }
    std::size_t shared = 0;
    for (const fakes::model_line& line : lines) {
        const std::string token = model::token_of(line.piece);
        if (!model::is_data_line(line.piece) || (shared != 0 && token.size() != shared)) {
            return {};
        }
        shared = token.size();
        want.echo += model::echo_line(token);
        want.rows += model::row_line(token);
    }
    const bool rows_with_cells = model::row_line(std::string(shared, '#')).size() > 2;
    want.shared = rows_with_cells ? static_cast<int>(shared) : 0;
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
    // Compared a block at a time (a byte at a time costs seconds in a
    // debug build, over the many spans the tests give).
    const auto past_room = [](const std::vector<unsigned char>& bytes, std::size_t room) {
        static const std::vector<unsigned char> all_untouched(behind_room, untouched);
        return bytes.size() - room != behind_room ||
               std::memcmp(bytes.data() + room, all_untouched.data(), behind_room) != 0;
    };
    if (past_room(echo, uniform_span_echo_room) || past_room(rows, uniform_span_row_room)) {
        return "stored past the room it was given";
    }
    return "";
}

// What a stride writer did with the spans it was given: the spans it took
// (it gave the guess), and those whose lines it told to be of the other row
// kind.
struct stride_counts {
    std::size_t taken = 0;
    std::size_t told = 0;
};

// Runs the stride writer over a span; says what is wrong. It may always give
// 0 and keep nothing, and the general way takes the span; where it gives the
// guess, its bytes are those of the rule; it may give the other row kind's
// length where the lines share it, and then keeps nothing; strides counts
// what it did. The places begin offset bytes into their buffers (the row
// place as many again, and 3 more, modulo 16), so that the writers that
// store aligned blocks meet every place in 16 bytes; the bytes before a
// place, too, must be left alone.
std::string check_stride_writer(stride_span_writer write, const unsigned char* buffer,
                                const line_span& span, int guess, const expected_span& want,
                                std::size_t offset, stride_counts& strides) {
    const std::size_t echo_offset = offset % 16;
    const std::size_t row_offset = (2 * offset + 3) % 16;
    std::vector<unsigned char> echo(echo_offset + uniform_span_echo_room + behind_room, untouched);
    std::vector<unsigned char> rows(row_offset + uniform_span_row_room + behind_room, untouched);
    unsigned char* const echo_from = echo.data() + echo_offset;
    unsigned char* const rows_from = rows.data() + row_offset;
    output_place echo_place{echo_from, echo_from + uniform_span_echo_room};
    output_place row_place{rows_from, rows_from + uniform_span_row_room};
    const int shared = write(buffer, span, guess, echo_place, row_place);
    const std::string echo_kept(echo_from, echo_place.at);
    const std::string rows_kept(rows_from, row_place.at);
    const auto before_place = [](const std::vector<unsigned char>& bytes, std::size_t size) {
        return std::find_if(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size),
                            [](unsigned char byte) { return byte != untouched; }) !=
               bytes.begin() + static_cast<std::ptrdiff_t>(size);
    };
    if (before_place(echo, echo_offset) || before_place(rows, row_offset)) {
        return "stored before the place it was given";
    }
    if (shared != 0 && shared != guess && shared != want.shared) {
        return "gave " + std::to_string(shared) + " for the guess " + std::to_string(guess) +
               " where the lines give " + std::to_string(want.shared);
    }
    if (shared != guess && (!echo_kept.empty() || !rows_kept.empty())) {
        return "gave " + std::to_string(shared) + " but moved the places";
    }
    if (shared != 0 && shared != guess) {
        ++strides.told;
    }
    if (shared == guess) {
        ++strides.taken;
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
// guesses; says what is wrong. strides[k] counts what the k-th of writers()
// did at a stride.
std::string check_all_writers(const std::string& bytes, std::size_t from, std::size_t stop,
                              bool at_line_start, std::vector<stride_counts>& strides,
                              std::size_t offset = 0) {
    const unsigned char* const buffer = span_memory().lay_out(bytes, stop);
    if (buffer == nullptr) {
        return "no guarded memory for the span";
    }
    const std::vector<fakes::model_line> lines = hash_lines(buffer, from, stop, at_line_start);
    const data_line_list list = list_of(lines, from);
    const std::vector<const kernels::way*> ways = writers();
    strides.resize(ways.size());
    for (const int guess : {format::short_row_token_length, format::full_row_token_length}) {
        const expected_span want = expected_for(lines, guess);
        for (std::size_t k = 0; k < ways.size(); ++k) {
            const kernels::way* const writer = ways[k];
            const std::string way =
                std::string(writer->name) + ", guess " + std::to_string(guess) + ": ";
            if (writer->put_uniform_span != nullptr) {
                const std::string problem =
                    check_writer(writer->put_uniform_span, buffer, list, guess, want);
                if (!problem.empty()) {
                    return way + "listed lines: " + problem;
                }
            }
            if (writer->put_stride_span != nullptr) {
                const std::string problem = check_stride_writer(writer->put_stride_span, buffer,
                                                                {from, stop, at_line_start}, guess,
                                                                want, offset, strides[k]);
                if (!problem.empty()) {
                    return way + "lines at a stride: " + problem;
                }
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
    // Bytes of both sides of 0x80 at one place of the lines: a cell that is
    // no token byte in one line, and bytes after the token that vary.
    {"Byte80InCellAtStride",
     short_rows +
         "#001:10\x80"
         "0\r\n" +
         short_rows,
     0},
    {"BytesAfterTokenOnBothSidesOf80", repeated("#001:1000 \xE9\r\n#002:2000 e\r\n", 20), 9, 0, 0,
     true, true},
    // A LF early in one line, where the other lines hold a blank: the line
    // after it, of the stride's last bytes, is a data line of its own.
    {"StrideLineHidesDataLine",
     repeated("#001:1000 tail\r\n", 20) + "#001:1000\n#abc:\n" + repeated("#001:1000 tail\r\n", 20),
     0},
    // A LF early in one line, the bytes after it ending the line as the
    // other lines do: every '#' line is still a data line of nine.
    {"StrideLineEndsEarlyBeforeItsEnd",
     repeated("#001:1000 tail\r\n", 20) + "#001:1000\ntail\r\n" +
         repeated("#001:1000 tail\r\n", 20),
     9},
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
    // The model gives what the case says.
    const expected_span want = expected_for(hash_lines(buffer, c.from, stop, c.at_line_start), -1);
    ASSERT_EQ(want.shared, c.shared) << "the model";
    std::vector<stride_counts> strides;
    // The places at every offset in 16 bytes.
    for (std::size_t offset = 0; offset < 16; ++offset) {
        EXPECT_EQ(check_all_writers(c.bytes, c.from, stop, c.at_line_start, strides, offset), "")
            << "places at offset " << offset;
    }
    // Each way takes the span at a stride exactly where its lines keep one;
    // a way that has no list to learn the row kind from tells it from the
    // lines at a stride, under the other guess.
    const std::vector<const kernels::way*> ways = writers();
    for (std::size_t k = 0; k < ways.size(); ++k) {
        EXPECT_EQ(strides[k].taken != 0, c.one_stride)
            << ways[k]->name << ": spans at a stride: " << strides[k].taken;
        if (ways[k]->put_uniform_span == nullptr) {
            EXPECT_EQ(strides[k].told != 0, c.one_stride && c.shared > 0)
                << ways[k]->name << ": row kinds told at a stride: " << strides[k].told;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(UniformSpanWriters, UniformSpans, ::testing::ValuesIn(uniform_cases),
                         fakes::case_name{});

// --- The byte after the token, line by line ------------------------------------
//
// The byte right after a token is where the check of a span sees the token
// end: in every line it must be no token byte. The writers keep the range of
// the lines' bytes as unsigned bytes and read the lines again where bytes on
// both sides of 0x80 meet at a place the check reads; a token byte there in
// one line is hidden by a byte at or above 0x80 in another unless that place
// is read again. So each span's lines end their tokens with bytes of every
// class, two lines of it with bytes of their own among lines that hold
// another, in spans of both row kinds, both line ends, listed and at a
// stride.

// A byte of each class that can follow a token, and the bytes beside the
// bounds of each: NUL, the controls around LF and CR, the blank and the
// first token byte around it, the token bytes '#' and ':' and a letter, the
// last token byte 0x7F and the bytes above it, the largest byte. A LF there
// ends the line at the token.
constexpr unsigned char bytes_after_token[] = {0x00, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                                               0x1F, 0x20, 0x21, 0x23, 0x3A, 0x41, 0x7E,
                                               0x7F, 0x80, 0x81, 0xC3, 0xFE, 0xFF};

// A data line of the token length whose token is followed by after, then
// the line end; after -1, the line end right after the token (a LF there is
// the line end itself).
std::string line_with_byte_after(int token_length, int after, std::string_view line_end,
                                 std::size_t number) {
    std::string line(1, static_cast<char>(format::marker));
    line += std::to_string(100 + number % 900);
    line += static_cast<char>(format::separator);
    for (int k = format::first_cell; k < token_length; ++k) {
        line += static_cast<char>('0' + (static_cast<std::size_t>(k) + number) % 10);
    }
    if (after == format::line_feed) {
        return line + "\n";
    }
    if (after >= 0) {
        line += static_cast<char>(after);
    }
    return line + std::string(line_end);
}

TEST(UniformSpanWriters, SeeTheByteAfterEveryLinesToken) {
    if (writers().empty()) {
        GTEST_SKIP() << "this build has no uniform span writer";
    }
    std::vector<stride_counts> strides;
    std::size_t offset = 0;
    // Tokens of both row kinds with cells, and of two lengths whose rows
    // are empty, which no uniform span holds.
    for (const int token_length :
         {format::short_row_token_length, format::full_row_token_length,
          format::short_row_token_length + 1, format::full_row_token_length + 1}) {
        const bool with_cells = format::row_kind_of(token_length) != format::row_kind::empty;
        for (const std::string_view line_end : {"\r\n", "\n"}) {
            // Spans too short for a group of the stride writers (of 16 or
            // of 32 lines), and long enough for one, where both lines
            // fall in it.
            for (const std::size_t lines_in_span : {std::size_t{24}, std::size_t{40}}) {
                for (const unsigned char first : bytes_after_token) {
                    for (const unsigned char second : bytes_after_token) {
                        // Lines whose tokens end at the line end, or at a
                        // blank (lines of one length, taken at a stride where
                        // the two bytes are no LF), with one line of each byte
                        // among them; and lines that all end theirs with the
                        // first byte, one with the second.
                        for (const int others : {-1, int{' '}, int{first}}) {
                            std::string bytes;
                            for (std::size_t i = 0; i < lines_in_span; ++i) {
                                const int after = i == 17 ? second : i == 6 ? first : others;
                                bytes += line_with_byte_after(token_length, after, line_end, i);
                            }
                            const bool token_goes_on =
                                format::is_token_byte(first) || format::is_token_byte(second);
                            const std::string what =
                                "token " + std::to_string(token_length) +
                                (line_end.size() == 2 ? ", CR LF" : ", LF") + ", bytes " +
                                fakes::hex(std::string(1, static_cast<char>(first))) +
                                (others == first ? " in every line"
                                 : others == ' ' ? " among blanks"
                                                 : "") +
                                " and " + fakes::hex(std::string(1, static_cast<char>(second)));
                            const unsigned char* const buffer =
                                span_memory().lay_out(bytes, bytes.size());
                            ASSERT_NE(buffer, nullptr) << "no guarded memory for the span";
                            // The model ends every token where the byte is no
                            // token byte, and then all lines share its length.
                            ASSERT_EQ(
                                expected_for(hash_lines(buffer, 0, bytes.size(), true), -1).shared,
                                token_goes_on || !with_cells ? 0 : token_length)
                                << what << ": the model";
                            const std::string problem =
                                check_all_writers(bytes, 0, bytes.size(), true, strides, ++offset);
                            if (!problem.empty()) {
                                FAIL() << what << ", " << lines_in_span << " lines: " << problem;
                            }
                        }
                    }
                }
            }
        }
    }
    // Spans whose lines all keep one length are taken at a stride.
    const std::vector<const kernels::way*> ways = writers();
    for (std::size_t k = 0; k < ways.size(); ++k) {
        EXPECT_GT(strides[k].taken, 0U) << ways[k]->name;
    }
}

// --- Counts around the groups ---------------------------------------------------
//
// The stride writers take lines a group at a time (16 and 32 lines) and the
// lines left over one or two at a time: spans of every count up to a few
// groups, with their places at every offset, and with one line that breaks
// the guess (a token one byte short, a ';' for the '#', a LF early) at the
// start, in the middle or at the end, which the check must see wherever it
// falls.
TEST(UniformSpanWriters, TakeSpansOfEveryCountAroundTheGroups) {
    if (writers().empty()) {
        GTEST_SKIP() << "this build has no uniform span writer";
    }
    struct line_kind {
        const char* line;
        std::vector<const char*> breaks;
    };
    const line_kind kinds[] = {
        {"#001:1000\r\n", {"#001:100\r\n\n", ";001:1000\r\n", "#001:10\n0\r\n"}},
        {"#002:12345678\n", {"#002:1234567\n\n", ";002:12345678\n", "#0\n2:12345678\n"}},
    };
    std::vector<stride_counts> strides;
    std::size_t offset = 0;
    for (const line_kind& kind : kinds) {
        for (std::size_t count = 1; count <= 100; ++count) {
            for (std::size_t b = 0; b <= kind.breaks.size(); ++b) {
                for (const std::size_t at : {std::size_t{0}, count / 2, count - 1}) {
                    std::string bytes;
                    for (std::size_t i = 0; i < count; ++i) {
                        bytes += b != 0 && i == at ? kind.breaks[b - 1] : kind.line;
                    }
                    const std::string problem =
                        check_all_writers(bytes, 0, bytes.size(), true, strides, ++offset);
                    if (!problem.empty()) {
                        FAIL() << printable(kind.line) << " x " << count << ", break " << b
                               << " at " << at << ": " << problem;
                    }
                    if (b == 0) {
                        break;
                    }
                }
            }
        }
    }
    const std::vector<const kernels::way*> ways = writers();
    for (std::size_t k = 0; k < ways.size(); ++k) {
        EXPECT_GT(strides[k].taken, 0U) << ways[k]->name;
    }
}

// --- Seeded random spans -------------------------------------------------------

// Runs of lines of one kind, with now and then a line that breaks the run.
std::string random_run(std::mt19937& engine, std::size_t size) {
    const auto below = [&engine](std::size_t n) { return static_cast<std::size_t>(engine() % n); };
    const auto cells =
        static_cast<std::size_t>(below(2) == 0 ? format::short_row_cells : format::full_row_cells);
    const std::string line_end = below(2) == 0 ? "\r\n" : "\n";
    // The 0x80 line is split so that its escape stops before "00"; the
    // parentheses keep the two halves one element.
    static const char* const breaks[] = {
        "# note", "#001", "#001:100", "#001:10000", "#0 1:1000", "#001;1000", "", "x",
        ("#001:1\x80"
         "00"),
        "#\t01:1000", "#001:12345678", "#001:1000", "\r",
        // A token one byte longer than a row kind's.
        "#001:1000A", "#001:1000\x7F", "#002:12345678!", "#002:12345678\x7F"};
    // Bytes that end a token, now and then right after a line's: of each
    // class but the token bytes and LF, beside bytes at or above 0x80,
    // which hide a token byte at the same place of another line from a
    // range kept as unsigned bytes.
    static const char ends_of_tokens[] = {'\0', '\t', '\r', '\x1F', ' ', '\x80', '\xC3', '\xFF'};
    std::string bytes;
    while (bytes.size() < size) {
        if (below(40) == 0) {
            bytes += breaks[below(std::size(breaks))];
        } else {
            bytes += static_cast<char>(format::marker);
            constexpr std::size_t first = format::last_byte_before_tokens + 1U;
            for (std::size_t at = 1; at < format::first_cell + cells; ++at) {
                bytes +=
                    at == static_cast<std::size_t>(format::separator_offset)
                        ? static_cast<char>(format::separator)
                        : static_cast<char>(first + below(format::last_token_byte + 1U - first));
            }
            const std::size_t tail = below(10);
            if (tail == 0) {
                bytes += below(2) == 0 ? " tail" : "\0\x1A"s;
            } else if (tail == 1) {
                bytes += ends_of_tokens[below(std::size(ends_of_tokens))];
            }
        }
        bytes += line_end;
    }
    return bytes;
}

TEST(UniformSpanWriters, AgreeWithTheRuleOnRandomRuns) {
    if (writers().empty()) {
        GTEST_SKIP() << "this build has no uniform span writer";
    }
    std::vector<stride_counts> strides;
    for (std::uint32_t index = 0; index < 3000; ++index) {
        const std::uint32_t seed = 0x0F0F0000U + index;
        std::mt19937 engine(seed);
        const std::size_t size = 1 + engine() % (engine() % 8 == 0 ? data_line_span + 200 : 600);
        const std::string bytes = random_run(engine, size);
        const std::size_t from = engine() % 4 == 0 ? engine() % std::min<std::size_t>(size, 80) : 0;
        const std::size_t stop =
            std::min(from + 1 + engine() % data_line_span, std::max(bytes.size(), from + 1));
        const bool at_line_start = from == 0 || bytes[from - 1] == '\n';
        const std::string problem =
            check_all_writers(bytes, from, stop, at_line_start, strides, index);
        if (!problem.empty()) {
            FAIL() << "case " << index << " (seed " << seed << "), span [" << from << ", " << stop
                   << "): " << problem;
        }
    }
    // Runs of one stride are common among these spans, for every way.
    const std::vector<const kernels::way*> ways = writers();
    for (std::size_t k = 0; k < ways.size(); ++k) {
        EXPECT_GT(strides[k].taken, 150U) << ways[k]->name;
    }
}

// --- In a whole conversion ---------------------------------------------------

struct conversion_case {
    std::string name;
    std::string pax;
    // What a way with uniform span writers must take with them: spans at a
    // stride (and maybe listed ones, while a failed first guess waits), only
    // listed ones, or none. A way with the stride writer alone takes the
    // spans at a stride, and no others.
    enum { at_a_stride, listed_only, none } taken;
};

void PrintTo(const conversion_case& c, std::ostream* os) {
    *os << c.name;
}

std::string mixed_rows(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += i % 2 == 0 ? "#001:1000\n" : "#002:12345678\n";
    }
    return text;
}

const conversion_case conversion_cases[] = {
    {"ShortRowsOfOneStride", repeated("#001:1000\r\n", 4000), conversion_case::at_a_stride},
    {"FullRowsOfOneStride", repeated("#002:12345678\n", 4000), conversion_case::at_a_stride},
    // The row kind turns, and lines of the new one are too short for the
    // kind guessed.
    {"FullThenShortRowsOfOneStride",
     repeated("#002:12345678\n", 2000) + repeated("#001:1000\n", 4000),
     conversion_case::at_a_stride},
    // A note line now and then: no one stride, but every data line of one
    // row kind.
    {"ShortRowsAmongNotes", repeated("#001:1000\n#001:1000 tail\n; a note\n", 2000),
     conversion_case::listed_only},
    {"FullRowsAmongNotes", repeated("#002:12345678\r\n\r\n", 3000), conversion_case::listed_only},
    // Both row kinds in turn: neither writer may keep a span.
    {"BothRowKinds", mixed_rows(6000), conversion_case::none},
};

class UniformConversion : public ::testing::TestWithParam<conversion_case> {};

// The program takes uniform spans with every way that has the writers, and
// its bytes are the model's with every way, the portable one included, whose
// spans are taken at a stride or the general way.
TEST_P(UniformConversion, EveryWayGivesTheModelsBytes) {
    const conversion_case& c = GetParam();
    model::input in;
    in.reads.push_back({c.pax});
    const model::result expected = model::convert(in, 120);
    const kernels::way_list& ways = kernels::ways_this_machine_runs();
    for (std::size_t k = 0; k < ways.count; ++k) {
        SCOPED_TRACE(ways.ways[k]->name);
        const bool listed = ways.ways[k]->put_uniform_span != nullptr;
        const bool at_a_stride = ways.ways[k]->put_stride_span != nullptr;
        // A way that writes listed uniform spans writes them at a stride too.
        EXPECT_TRUE(at_a_stride || !listed);
        model::span_counts taken;
        const kernels::way way = model::counting_spans(*ways.ways[k], taken);
        model::run_options options;
        options.way = &way;
        options.vok.capacity = output_block_size;
        options.echo.capacity = output_block_size;
        const model::memory_run_result actual = model::run_in_memory(in, options);
        EXPECT_TRUE(actual.echo == expected.echo) << "echo lines differ from the model's";
        EXPECT_TRUE(actual.vok == expected.vok) << "the vok file differs from the model's";
        if (at_a_stride) {
            EXPECT_EQ(taken.at_a_stride != 0, c.taken == conversion_case::at_a_stride)
                << "spans at a stride: " << taken.at_a_stride;
        }
        if (listed) {
            if (c.taken != conversion_case::at_a_stride) {
                EXPECT_EQ(taken.listed != 0, c.taken == conversion_case::listed_only)
                    << "listed uniform spans: " << taken.listed;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Conversion, UniformConversion, ::testing::ValuesIn(conversion_cases),
                         fakes::case_name{});

}  // namespace
}  // namespace pax2vok
