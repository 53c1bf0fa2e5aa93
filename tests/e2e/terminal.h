// A pseudo-terminal for the end-to-end tests: typed lines as the pax file,
// and a terminal as standard output whose bytes are read back exactly.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "exe_run.h"

namespace pax2vok::e2e {

// Why a test that types into a pseudo-terminal as the pax file is skipped
// under Wine.
inline constexpr const char* typed_input_under_wine =
    "under Wine a pseudo-terminal is neither a Windows console nor a usable character device: "
    "reads from it block";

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

    // What is written to the slave reaches the master unchanged, and the
    // input settings stay as they are (for a terminal that is both files).
    void no_output_processing() {
        termios t{};
        ASSERT_EQ(::tcgetattr(slave, &t), 0);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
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

// The child reads the pax file from a FIFO and writes its echo lines to a
// terminal, which the test reads back as raw bytes. start_on_terminal()
// returns once the child has opened the FIFO; the test then writes into it.
class TerminalEchoTest : public ExeTest {
  protected:
    void start_on_terminal() {
        ASSERT_GE(tty.slave, 0);
        tty.drop_cursor_escapes = terminal_adds_escapes();
        tty.raw_output();
        ASSERT_EQ(::mkfifo(at("in.fifo").c_str(), 0666), 0);
        fifo = std::make_unique<fifo_writer>(at("in.fifo"));
        launch how;
        how.args = {"in.fifo", "120", "out.vok"};
        how.out = stream_setup::of(tty.slave);
        running = start(how);
        tty.close_slave();
        ASSERT_TRUE(fifo->wait_for_reader([this] { return running->ended(); }))
            << "the child ended before it opened the pax file";
    }

    // The child and the FIFO go before the test's folder does.
    void TearDown() override {
        running.reset();
        fifo.reset();
        ExeTest::TearDown();
    }

    terminal tty;
    std::unique_ptr<fifo_writer> fifo;
    std::unique_ptr<child> running;
};

}  // namespace pax2vok::e2e
