// The pax reader: how lines fall into pieces of at most 255 bytes, which
// pieces are data lines, where a token ends, and the echo line's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_io.h"
#include "pax_reader.h"

namespace pax2vok {
namespace {

using namespace std::string_literals;
using fakes::read_result;

// A data line of the given length before its line end: "#001:" and cells.
std::string data_line_of(std::size_t length, char cell = 'a') {
    return "#001:" + std::string(length - 5, cell);
}

read_result data(std::string bytes) {
    return read_result{std::move(bytes), true};
}

read_result other(std::string bytes) {
    return read_result{std::move(bytes), false};
}

// Thirty short data lines, each ended by a CR alone: 300 bytes, no LF.
std::string cr_lines() {
    std::string lines;
    for (int i = 0; i < 30; ++i) {
        lines += "#001:1000\r";
    }
    return lines;
}

struct pieces_case {
    const char* name;
    std::string input;
    std::vector<read_result> pieces;
};

void PrintTo(const pieces_case& c, std::ostream* os) {
    *os << c.name;
}

const pieces_case kPiecesCases[] = {
    {"Line254IsOnePiece", data_line_of(254) + "\n", {data(data_line_of(254) + "\n")}},
    {"Line255LeavesItsLfAlone", data_line_of(255) + "\n", {data(data_line_of(255)), other("\n")}},
    {"Line256", data_line_of(256) + "\n", {data(data_line_of(255)), other("a\n")}},
    // In reads of 255 bytes the CR of these lines is the 255th byte left at
    // a block's end: the piece waits for the next read, whose LF folds the
    // pair, rather than end at the CR and leave the LF a piece of its own.
    {"Line254WithCrLf", data_line_of(254) + "\r\n", {data(data_line_of(254) + "\n")}},
    {"Line509WithCrLf",
     data_line_of(509) + "\r\n",
     {data(data_line_of(255)), other(std::string(254, 'a') + "\n")}},
    {"Line300",
     data_line_of(300) + "\n",
     {data(data_line_of(255)), other(std::string(45, 'a') + "\n")}},
    {"Line509IsTwoPieces",
     data_line_of(509) + "\n",
     {data(data_line_of(255)), other(std::string(254, 'a') + "\n")}},
    {"Line510IsThreePieces",
     data_line_of(510) + "\n",
     {data(data_line_of(255)), other(std::string(255, 'a')), other("\n")}},
    // The rest of an overlong line is no line of its own, whatever it holds.
    {"TailLikeADataLine",
     data_line_of(255) + "#002:1000\n",
     {data(data_line_of(255)), other("#002:1000\n")}},
    {"ThirdPieceLikeADataLine",
     data_line_of(510) + "#003:1000\n",
     {data(data_line_of(255)), other(std::string(255, 'a')), other("#003:1000\n")}},
    {"TailOfNoDataLine",
     std::string(255, 'x') + "#002:1000\n",
     {other(std::string(255, 'x')), other("#002:1000\n")}},
    {"LineAfterOverlongLine",
     data_line_of(300) + "\n#002:1000\n",
     {data(data_line_of(255)), other(std::string(45, 'a') + "\n"), data("#002:1000\n")}},
    {"ShortPieceAfterDataLine", "#001:1000\n#\n", {data("#001:1000\n"), other("#\n")}},
    {"FifthByteIsTheLf", "#001:1000\n#00:\n", {data("#001:1000\n"), other("#00:\n")}},
    {"LastLineWithoutLf", "a\n#001:1000", {other("a\n"), data("#001:1000")}},
    {"FiveBytesAtTheEnd", "#001:", {data("#001:")}},
    {"NoCells", "#001:\n", {data("#001:\n")}},
    {"LeadingBlank", " #001:1000\n", {other(" #001:1000\n")}},
    {"FifthByteNoColon", "#0001:1000\n", {other("#0001:1000\n")}},
    {"BlankLine", "\n\n", {other("\n"), other("\n")}},
    // CR alone ends no line: only the first 255-byte piece starts one.
    {"CrLineEnds", cr_lines(), {data(cr_lines().substr(0, 255)), other(cr_lines().substr(255))}},
};

class Pieces : public ::testing::TestWithParam<pieces_case> {};

TEST_P(Pieces, InAnyReadSize) {
    const pieces_case& c = GetParam();
    for (const std::size_t step : {0U, 1U, 100U, 254U, 255U, 256U}) {
        SCOPED_TRACE("reads of " + std::to_string(step) + " bytes");
        fakes::read_script script{fakes::split_into_reads(c.input, step)};
        pax_file pax;
        fakes::open_scripted(pax, script, false);
        EXPECT_EQ(fakes::read_all_pieces(pax), c.pieces);
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, Pieces, ::testing::ValuesIn(kPiecesCases), fakes::case_name{});

struct token_case {
    const char* name;
    // The piece; bytes behind it stand in memory but are no part of it.
    std::string piece;
    int token_length;
};

void PrintTo(const token_case& c, std::ostream* os) {
    *os << c.name;
}

const token_case kTokenCases[] = {
    {"ShortRow", "#001:1000\n", 9},
    {"FullRow", "#002:12345678\n", 13},
    {"BlankInLabel", "#0 1:1000\n", 2},
    {"BlankAfterColon", "#001: 1000\n", 5},
    {"TabEnds", "#001:1000\tmore\n", 9},
    {"CrEnds", "#001:1000\r\n", 9},
    {"ControlByteEnds",
     "#001:ab\x01"
     "cd\n",
     7},
    {"HighByteInCells",
     "#001:10\xE9"
     "0\n",
     7},
    {"HighByteInLabel",
     "#0\xE9"
     "1:1000\n",
     2},
    {"ByteFFEnds", "#001:ab\xFF\n", 7},
    {"Del7FContinues", "#001:\x7F\x7F\x7F\x7F\n", 9},
    {"ExclamationContinues", "#001:!!!!\n", 9},
    {"NoCells", "#001:\n", 5},
    {"NulInCells",
     "#001:10\0"
     "00\n"s,
     7},
    {"NulLabel", "#\0\0\0:1000\n"s, 1},
    {"PieceEndsTheToken", "#001:1000", 9},
    {"LongestToken", data_line_of(255), 255},
};

class CutToken : public ::testing::TestWithParam<token_case> {};

TEST_P(CutToken, GivesTheTokenLength) {
    const token_case& c = GetParam();
    // Token bytes behind the piece must not be taken for a part of it.
    const std::string memory = c.piece + "zzzz";
    piece p;
    p.bytes = reinterpret_cast<const unsigned char*>(memory.data());
    p.length = static_cast<int>(c.piece.size());
    EXPECT_EQ(cut_token(p), c.token_length);
}

INSTANTIATE_TEST_SUITE_P(Reader, CutToken, ::testing::ValuesIn(kTokenCases), fakes::case_name{});

struct echo_case {
    const char* name;
    std::string token;
    std::string echo;
};

void PrintTo(const echo_case& c, std::ostream* os) {
    *os << c.name;
}

const echo_case kEchoCases[] = {
    {"ShortRow", "#001:1000", "#001:1000:9\r\n"},
    {"FullRow", "#002:12345678", "#002:12345678:13\r\n"},
    {"MarkerAlone", "#", "#:1\r\n"},
    {"NoCells", "#001:", "#001::5\r\n"},
    {"PercentSigns", "#0%1:%d%s%n", "#0%1:%d%s%n:11\r\n"},
    {"Length99", data_line_of(99), data_line_of(99) + ":99\r\n"},
    {"Length100", data_line_of(100), data_line_of(100) + ":100\r\n"},
    {"Length255", data_line_of(255), data_line_of(255) + ":255\r\n"},
};

class EchoLine : public ::testing::TestWithParam<echo_case> {};

TEST_P(EchoLine, IsTokenColonLengthCrLf) {
    const echo_case& c = GetParam();
    fakes::string_sink sink;
    output_stream out;
    fakes::open_sink(out, sink);
    print_echo_line(out, reinterpret_cast<const unsigned char*>(c.token.data()),
                    static_cast<int>(c.token.size()));
    ASSERT_TRUE(flush(out));
    EXPECT_EQ(sink.bytes, c.echo) << fakes::hex(sink.bytes) << "\n" << fakes::hex(c.echo);
}

INSTANTIATE_TEST_SUITE_P(Reader, EchoLine, ::testing::ValuesIn(kEchoCases), fakes::case_name{});

// On a terminal each echo line is out before the print returns; into a file
// or pipe the lines gather until the buffer is written out.
TEST(EchoLine, OutAtOnceOnlyWhenFlushedPerLine) {
    const std::string token = "#001:1000";
    const auto* bytes = reinterpret_cast<const unsigned char*>(token.data());
    for (const bool per_line : {true, false}) {
        SCOPED_TRACE(per_line ? "per line" : "in blocks");
        fakes::string_sink sink;
        output_stream out;
        fakes::open_sink(out, sink, per_line);
        print_echo_line(out, bytes, 9);
        EXPECT_EQ(sink.bytes, per_line ? "#001:1000:9\r\n" : "");
        print_echo_line(out, bytes, 9);
        EXPECT_EQ(sink.bytes, per_line ? "#001:1000:9\r\n#001:1000:9\r\n" : "");
        ASSERT_TRUE(flush(out));
        EXPECT_EQ(sink.bytes, "#001:1000:9\r\n#001:1000:9\r\n");
    }
}

}  // namespace
}  // namespace pax2vok
