// Terminals, through pseudo-terminals: typed lines as the pax file (one line
// per device read in canonical mode, so the device rule for 0x1A shows
// deterministically), and a terminal as standard output (each echo line out
// before the input has ended).
#include "terminal.h"
#include "exe_run.h"

namespace pax2vok::e2e {
namespace {

struct typed_case {
    const char* name;
    std::vector<std::string> lines;
    std::string vok;
    std::string echo;
};

void PrintTo(const typed_case& c, std::ostream* os) {
    *os << c.name;
}

const typed_case kTypedCases[] = {
    // 0x1A after other bytes drops the rest of its line, and the next line
    // goes on with the same piece; a 0x1A typed alone ends the input, so
    // the line after it is never read.
    {"CtrlZDropsRestOfTypedLine",
     {"#001:1000\n", "#001:ab\x1Azz\n", "cd\n", "#002:12345678\n", "\x1A\n", "#009:9999\n"},
     "120\r\n10000000\r\na0b0c0d0\r\n12345678\r\n\r\n",
     "#001:1000:9\r\n#001:abcd:9\r\n#002:12345678:13\r\n"},
    {"CtrlZFirstEndsInput", {"\x1A\n", "#001:1000\n"}, "120\r\n\r\n", ""},
    {"CrLfTyped", {"#001:1000\r\n", "\x1A\n"}, "120\r\n10000000\r\n\r\n", "#001:1000:9\r\n"},
    // Typed bytes are never looked at for a mark: a typed line that starts
    // with one is no data line.
    {"MarkTypedIsNoMark",
     {"\xEF\xBB\xBF#001:1000\n", "#002:1000\n", "\xFF\xFE#003:1000\n", "#004:12345678\n"},
     "120\r\n10000000\r\n12345678\r\n\r\n",
     "#002:1000:9\r\n#004:12345678:13\r\n"},
    // The end-of-file key hands over a read without a line end; the piece
    // goes on in the next read. At the start of a line it gives an empty
    // read, which ends the input.
    {"ReadWithoutLineEndContinuesPiece",
     {"#001:12\x04", "34\n", "\x04", "#002:1000\n"},
     "120\r\n10203040\r\n\r\n",
     "#001:1234:9\r\n"},
};

class TerminalAsPax : public ExeTest, public ::testing::WithParamInterface<typed_case> {};

TEST_P(TerminalAsPax, FollowsTheDeviceRule) {
    if (!has_terminals()) {
        GTEST_SKIP() << typed_input_under_wine;
    }
    terminal tty;
    ASSERT_GE(tty.slave, 0);
    tty.canonical_plain_input();
    for (const std::string& line : GetParam().lines) {
        tty.type(line);
    }
    // Should the input not end where it must, the end-of-file key at the
    // start of a line ends it here, and the bytes read too far show.
    tty.type("\x04");
    const exe_result r = run({tty.slave_name, "120", "out.vok"});
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or(""), GetParam().vok));
    EXPECT_TRUE(same_bytes("standard output", r.out, GetParam().echo));
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalAsPax, ::testing::ValuesIn(kTypedCases), case_name{});

// On a terminal each echo line goes out as soon as it is made: the first one
// arrives while the pax file (a FIFO) is still open and holds nothing more.
TEST_F(TerminalEchoTest, EchoOnATerminalIsOutPerLine) {
    ASSERT_NO_FATAL_FAILURE(start_on_terminal());
    ASSERT_TRUE(fifo->write("#001:1000\r\n"));

    const std::string first_echo = "#001:1000:9\r\n";
    EXPECT_TRUE(
        same_bytes("echo before the input ended", tty.read_master(first_echo.size()), first_echo));

    EXPECT_TRUE(fifo->write("#002:12345678\r\n"));
    fifo->close();
    const std::string rest = tty.read_master(1 << 20);
    const exe_result r = running->finish();
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("echo after the input ended", rest, "#002:12345678:13\r\n"));
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or(""),
                           "120\r\n10000000\r\n12345678\r\n\r\n"));
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
}

}  // namespace
}  // namespace pax2vok::e2e
