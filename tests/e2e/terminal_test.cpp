// Terminals, through pseudo-terminals: typed lines as the pax file (one line
// per device read in canonical mode, so the device rule for 0x1A shows
// deterministically), and a terminal as standard output (each echo line out
// before the input has ended).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "exe_run.h"

namespace pax2vok::e2e {
namespace {

// A pseudo-terminal pair; the slave is kept open here too, so that typed
// lines wait for the child and the terminal outlives it.
struct terminal {
    int master = -1;
    int slave = -1;
    std::string slave_name;
    // Under Wine a terminal as standard output becomes a console, which
    // wraps each write in ESC[?25l (cursor hidden) ... ESC[?25h (cursor
    // shown). Those bytes are the console's, not the converter's: with this
    // set, read_master() takes them out.
    bool drop_cursor_escapes = false;
    // Bytes read that may be the start of such an escape, not yet whole.
    std::string held;

    terminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        slave_name = ::ptsname(master);
        slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) {
            ADD_FAILURE() << "cannot open " << slave_name << ": " << std::strerror(errno);
        }
    }
    ~terminal() {
        close_slave();
        if (master >= 0) {
            ::close(master);
        }
    }
    void close_slave() {
        if (slave >= 0) {
            ::close(slave);
            slave = -1;
        }
    }

    // Typed lines are read a line at a time, and no byte means anything to
    // the terminal but the line end and the end-of-file key (0x04): not
    // 0x1A, no CR translation, no echo of what is typed.
    void canonical_plain_input() {
        termios t{};
        ASSERT_EQ(::tcgetattr(slave, &t), 0);
        t.c_lflag |= ICANON;
        t.c_lflag &= ~static_cast<tcflag_t>(ISIG | ECHO | ECHONL | IEXTEN);
        t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
        t.c_cc[VEOF] = 0x04;
        ASSERT_EQ(::tcsetattr(slave, TCSANOW, &t), 0);
    }

    // What is written to the slave reaches the master unchanged.
    void raw_output() {
        termios t{};
        ASSERT_EQ(::tcgetattr(slave, &t), 0);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
        ASSERT_EQ(::tcsetattr(slave, TCSANOW, &t), 0);
    }

    void type(const std::string& bytes) {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads from the master until count bytes came or the slave side is
    // gone. A generous guard turns a hang into a failure; it is no measure
    // of speed.
    std::string read_master(std::size_t count) {
        std::string got;
        while (got.size() < count) {
            pollfd wait{master, POLLIN, 0};
            if (::poll(&wait, 1, 30000) <= 0) {
                ADD_FAILURE() << "nothing came from the terminal for 30 s";
                break;
            }
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) {
                got += held;  // EIO: no slave is open any more
                held.clear();
                break;
            }
            take(std::string_view(buffer, static_cast<std::size_t>(n)), got);
        }
        return got;
    }

    // Appends what came to got, less the console's cursor escapes when they
    // are dropped; an escape split across reads waits in held.
    void take(std::string_view bytes, std::string& got) {
        if (!drop_cursor_escapes) {
            got.append(bytes);
            return;
        }
        held.append(bytes);
        constexpr std::string_view escapes[] = {"\x1b[?25l", "\x1b[?25h"};
        std::size_t at = 0;
        while (at < held.size()) {
            const std::string_view rest = std::string_view(held).substr(at);
            std::size_t whole = 0;
            bool part = false;
            for (const std::string_view escape : escapes) {
                if (rest.starts_with(escape)) {
                    whole = escape.size();
                }
                part = part || escape.starts_with(rest);
            }
            if (whole != 0) {
                at += whole;
            } else if (part) {
                break;
            } else {
                got += held[at++];
            }
        }
        held.erase(0, at);
    }
};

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
    if (on_windows()) {
        GTEST_SKIP() << "under Wine a pseudo-terminal is neither a Windows console nor a usable "
                        "character device: reads from it block";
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
TEST_F(ExeTest, EchoOnATerminalIsOutPerLine) {
    terminal tty;
    ASSERT_GE(tty.slave, 0);
    tty.drop_cursor_escapes = on_windows();
    tty.raw_output();
    ASSERT_EQ(::mkfifo(at("in.fifo").c_str(), 0666), 0);
    fifo_writer fifo(at("in.fifo"));

    launch how;
    how.args = {"in.fifo", "120", "out.vok"};
    how.out = stream_setup::of(tty.slave);
    auto running = start(how);
    tty.close_slave();

    ASSERT_TRUE(fifo.wait_for_reader([&running] { return running->ended(); }))
        << "the child ended before it opened the pax file";
    ASSERT_TRUE(fifo.write("#001:1000\r\n"));

    const std::string first_echo = "#001:1000:9\r\n";
    EXPECT_TRUE(
        same_bytes("echo before the input ended", tty.read_master(first_echo.size()), first_echo));

    EXPECT_TRUE(fifo.write("#002:12345678\r\n"));
    fifo.close();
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
