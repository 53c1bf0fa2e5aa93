// A terminal as standard output when much of the pax file comes in one read:
// every echo line of what was read must be out on the terminal while the
// input is still open, not only those of the first stretch of it.
#include <cstdio>

#include "exe_run.h"
#include "terminal.h"

namespace pax2vok::e2e {
namespace {

// A line for each of the labels #000 to #819, each with these bytes after
// its label.
std::string numbered_lines(const char* after_label) {
    std::string lines;
    for (int i = 0; i < 820; ++i) {
        char label[8];
        std::snprintf(label, sizeof label, "#%03d", i);
        lines.append(label).append(after_label);
    }
    return lines;
}

TEST_F(TerminalEchoTest, EchoOnATerminalIsOutForAWholeLargeRead) {
    ASSERT_NO_FATAL_FAILURE(start_on_terminal());
    // 820 short rows with LF ends: 8,200 bytes.
    const std::string pax = numbered_lines(":1000\n");
    ASSERT_EQ(pax.size(), 8200U);
    // One write, which the child takes in one read; the FIFO stays open.
    ASSERT_TRUE(fifo->write(pax));

    // read_master gives up when nothing comes for a long while: the lines
    // held back would show as a failure here, not as a hang.
    const std::string expected_echo = numbered_lines(":1000:9\r\n");
    EXPECT_TRUE(same_bytes("echo before the input ended", tty.read_master(expected_echo.size()),
                           expected_echo));

    fifo->close();
    const std::string rest = tty.read_master(1 << 20);
    const exe_result r = running->finish();
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("echo after the input ended", rest, ""));
    std::string vok = "120\r\n";
    for (int i = 0; i < 820; ++i) {
        vok += "10000000\r\n";
    }
    vok += "\r\n";
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or(""), vok));
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
}

}  // namespace
}  // namespace pax2vok::e2e
