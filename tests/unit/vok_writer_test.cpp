// The vok writer's lines: the tempo line, the row kinds, the closing line.
#include <gtest/gtest.h>

#include <string>

#include "fake_io.h"
#include "vok_writer.h"

namespace pax2vok {
namespace {

// Pairs an output stream with the string it drains into, so a test can write lines and then
// compare the exact bytes. The sink is declared first and therefore outlives the stream opened on
// it.
struct written {
    fakes::string_sink sink;
    output_stream out;
    written() {
        fakes::open_sink(out, sink);
    }
    const std::string& bytes() {
        // The stream may still hold bytes back, so they are flushed before the sink is read. A
        // failed flush marks the test failed but still returns what arrived.
        EXPECT_TRUE(flush(out));
        return sink.bytes;
    }
};

struct tempo_case {
    const char* name;
    int tempo;
    std::string line;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const tempo_case& c, std::ostream* os) {
    *os << c.name;
}

// The values sit on both sides of each change in digit count: 9 and 10, 99 and 100.
const tempo_case kTempoCases[] = {
    {"One", 1, "1\r\n"},          {"Nine", 9, "9\r\n"},        {"Ten", 10, "10\r\n"},
    {"NinetyNine", 99, "99\r\n"}, {"Hundred", 100, "100\r\n"}, {"Example", 120, "120\r\n"},
    {"Largest", 255, "255\r\n"},
};

class TempoLine : public ::testing::TestWithParam<tempo_case> {};

TEST_P(TempoLine, IsTheDecimalTempo) {
    written w;
    write_tempo_line(w.out, GetParam().tempo);
    EXPECT_EQ(w.bytes(), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Writer, TempoLine, ::testing::ValuesIn(kTempoCases), fakes::case_name{});

struct row_case {
    const char* name;
    std::string token;
    std::string row;
};

void PrintTo(const row_case& c, std::ostream* os) {
    *os << c.name;
}

// Cells start after the five bytes of "#001:". Four cells are each followed by '0', so abcd
// becomes a0b0c0d0; eight are copied as they stand. The DEL literals are split because a hex
// escape would otherwise swallow the '0' after it.
const row_case kRowCases[] = {
    {"ShortRowWidenedCellByCell", "#001:abcd", "a0b0c0d0\r\n"},
    {"ShortRowOfZeros", "#001:0000", "00000000\r\n"},
    {"FullRowCopied", "#002:12345678", "12345678\r\n"},
    {"FullRowOfZeros", "#002:00000000", "00000000\r\n"},
    {"ShortRowPunctuation", "#001:a:#~", "a0:0#0~0\r\n"},
    {"FullRowPunctuation", "#001:ab:defgh", "ab:defgh\r\n"},
    {"CellsDel", "#001:\x7F\x7F\x7F\x7F",
     "\x7F"
     "0\x7F"
     "0\x7F"
     "0\x7F"
     "0\r\n"},
    {"BlankInLabel", "#0", "\r\n"},
    {"NoCells", "#001:", "\r\n"},
    {"ThreeCells", "#001:abc", "\r\n"},
    {"FiveCells", "#001:abcde", "\r\n"},
    {"SevenCells", "#001:abcdefg", "\r\n"},
    {"NineCells", "#001:abcdefghi", "\r\n"},
};

class RowLine : public ::testing::TestWithParam<row_case> {};

TEST_P(RowLine, HasTheBytesOfItsKind) {
    const row_case& c = GetParam();
    // What stands behind the token in memory must not reach the row.
    const std::string memory = c.token + "ZZZZZZZZ";
    written w;
    write_row_line(w.out, reinterpret_cast<const unsigned char*>(memory.data()),
                   static_cast<int>(c.token.size()));
    // The failure text can read the sink directly, since w.bytes() has already flushed it.
    EXPECT_EQ(w.bytes(), c.row) << fakes::hex(w.sink.bytes) << "\n" << fakes::hex(c.row);
}

INSTANTIATE_TEST_SUITE_P(Writer, RowLine, ::testing::ValuesIn(kRowCases), fakes::case_name{});

// Only token lengths 9 and 13 carry cells; every other length a token can
// have gives an empty row line, never a cut or padded one.
TEST(RowLine, OnlyLengthsNineAndThirteenCarryCells) {
    const std::string cells = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string longest = "#001:";
    while (longest.size() < 255) {
        longest += cells;
    }
    // Whole alphabets overshoot to 265 bytes, so the token is cut to 255. Each shorter length is a
    // prefix of it, with real letters behind its end.
    longest.resize(255);
    for (int length = 1; length <= 255; ++length) {
        if (length == 4) {
            continue;  // position 5 of a data line is ':', so no token has 4 bytes
        }
        SCOPED_TRACE("token length " + std::to_string(length));
        // A fresh stream for each length keeps earlier rows out of the comparison.
        written w;
        write_row_line(w.out, reinterpret_cast<const unsigned char*>(longest.data()), length);
        const std::string expected = length == 9    ? "A0B0C0D0\r\n"
                                     : length == 13 ? "ABCDEFGH\r\n"
                                                    : "\r\n";
        EXPECT_EQ(w.bytes(), expected);
    }
}

TEST(ClosingLine, IsALineEndAlone) {
    written w;
    // With a tempo line before it, the closing line must add exactly one more CR LF.
    write_tempo_line(w.out, 7);
    write_closing_line(w.out);
    EXPECT_EQ(w.bytes(), "7\r\n\r\n");
}

}  // namespace
}  // namespace pax2vok
