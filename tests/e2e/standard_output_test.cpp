// Standard output into the pax file or the vok file, under any of its names:
// echo lines appended to the pax file would be read back as data lines
// without end, and echo lines in the vok file would garble it. Both are
// refused before a byte is read or written. Standard output anywhere else
// changes nothing.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "exe_run.h"
#include "generated_pax.h"

namespace pax2vok::e2e {
namespace {

// Echo lines enough to be written out while the pax file is still being
// read: appended to it, they would be read back.
const generated_pax& pax_lines() {
    static const generated_pax g = generate_pax(output_block_size / 2);
    return g;
}

const std::string kOldVok = "old contents\r\n";
const std::string kOldOutput = "old output\r\n";

const char* const kPaxIsOutput = "pax file and standard output are the same file\r\n";
const char* const kVokIsOutput = "vok file and standard output are the same file\r\n";
const char* const kVokOpen = "vok file open error\r\n";

// Where standard output goes: a file of the case folder opened as a shell's
// "> name" or ">> name" opens it, or one of the places that are no file.
enum class output_to { truncated, appended, null_device, pipe, closed };

struct output_case {
    const char* name;
    std::vector<std::string> args;
    output_to to;
    const char* output;   // the file, for truncated and appended
    const char* message;  // the refusal; nullptr for a run that goes through
    // The refusal when the command interpreter of Wine made the redirection,
    // where it differs: it opens the file sharing reading only, so that a
    // vok file that is standard output cannot be opened for writing at all.
    const char* windows_message = nullptr;
};

void PrintTo(const output_case& c, std::ostream* os) {
    *os << c.name;
}

// The folder of every case: a pax file with a symbolic and a hard link to
// it, an old vok file with a symbolic link to it, and an old output file.
const output_case kRefusedCases[] = {
    {"PaxAppended", {"in.pax", "120", "new.vok"}, output_to::appended, "in.pax", kPaxIsOutput},
    {"PaxTruncated", {"in.pax", "120", "new.vok"}, output_to::truncated, "in.pax", kPaxIsOutput},
    {"PaxByHardLink", {"in.pax", "120", "new.vok"}, output_to::appended, "hard.pax", kPaxIsOutput},
    {"PaxBySymlink", {"in.pax", "120", "new.vok"}, output_to::appended, "link.pax", kPaxIsOutput},
    {"PaxNamedBySymlink",
     {"link.pax", "120", "new.vok"},
     output_to::appended,
     "in.pax",
     kPaxIsOutput},
    // Found before the vok file is opened: an old one is not emptied.
    {"PaxWithOldVok", {"in.pax", "120", "old.vok"}, output_to::appended, "in.pax", kPaxIsOutput},
    // All three one file: the first of the checks speaks.
    {"PaxIsVokToo", {"in.pax", "120", "in.pax"}, output_to::appended, "in.pax", kPaxIsOutput},
    {"VokAppended",
     {"in.pax", "120", "old.vok"},
     output_to::appended,
     "old.vok",
     kVokIsOutput,
     kVokOpen},
    {"VokTruncated",
     {"in.pax", "120", "old.vok"},
     output_to::truncated,
     "old.vok",
     kVokIsOutput,
     kVokOpen},
    {"VokBySymlink",
     {"in.pax", "120", "old.vok"},
     output_to::appended,
     "link.vok",
     kVokIsOutput,
     kVokOpen},
    {"VokNamedBySymlink",
     {"in.pax", "120", "link.vok"},
     output_to::appended,
     "old.vok",
     kVokIsOutput,
     kVokOpen},
    // "> new.vok" made the vok file before the run: it stays, empty.
    {"VokMadeByTheRedirection",
     {"in.pax", "120", "new.vok"},
     output_to::truncated,
     "new.vok",
     kVokIsOutput,
     kVokOpen},
};

const output_case kCompletedCases[] = {
    {"OtherFileTruncated", {"in.pax", "120", "new.vok"}, output_to::truncated, "out.txt", nullptr},
    {"OtherFileAppended", {"in.pax", "120", "old.vok"}, output_to::appended, "out.txt", nullptr},
    {"NullDevice", {"in.pax", "120", "new.vok"}, output_to::null_device, nullptr, nullptr},
    {"Pipe", {"in.pax", "120", "new.vok"}, output_to::pipe, nullptr, nullptr},
    {"Closed", {"in.pax", "120", "new.vok"}, output_to::closed, nullptr, nullptr},
};

// The same entries with the same bytes; else the first entry that differs,
// its bytes shown where they part (the files are too large to print whole).
::testing::AssertionResult same_folder(const std::map<std::string, std::string>& got,
                                       const std::map<std::string, std::string>& expected) {
    for (const auto& [name, what] : expected) {
        const auto found = got.find(name);
        if (found == got.end()) {
            return ::testing::AssertionFailure() << name << " is gone";
        }
        if (const auto same = same_bytes(name, found->second, what); !same) {
            return same;
        }
    }
    for (const auto& [name, what] : got) {
        if (expected.count(name) == 0) {
            return ::testing::AssertionFailure() << name << " was made";
        }
    }
    return ::testing::AssertionSuccess();
}

class StandardOutput : public ExeTest, public ::testing::WithParamInterface<output_case> {
  protected:
    void SetUp() override {
        ExeTest::SetUp();
        ASSERT_GT(pax_lines().echo.size(), output_block_size);
        write_file(at("in.pax"), pax_lines().pax);
        write_file(at("old.vok"), kOldVok);
        write_file(at("out.txt"), kOldOutput);
        std::filesystem::create_symlink("in.pax", at("link.pax"));
        std::filesystem::create_hard_link(at("in.pax"), at("hard.pax"));
        std::filesystem::create_symlink("old.vok", at("link.vok"));
        set_up = snapshot(folder());
    }

    // Runs the case with standard output set up as it says. For a file, the
    // folder as the redirection left it, before the run, is kept in
    // redirected; a pipe's bytes are kept in piped.
    exe_result run_case(const output_case& c) {
        launch how;
        how.args = c.args;
        int out_fd = -1;
        int pipe_ends[2] = {-1, -1};
        switch (c.to) {
            case output_to::truncated:
            case output_to::appended:
                out_fd = ::open(at(c.output).c_str(),
                                O_WRONLY | O_CREAT | O_CLOEXEC |
                                    (c.to == output_to::appended ? O_APPEND : O_TRUNC),
                                0666);
                EXPECT_GE(out_fd, 0) << c.output;
                if (!sees_file_identity()) {
                    // The file is left as the redirection leaves it, and
                    // the command interpreter opens it again.
                    ::close(out_fd);
                    out_fd = -1;
                    how.windows_redirection =
                        (c.to == output_to::appended ? ">> " : "> ") + std::string(c.output);
                } else {
                    how.out = stream_setup::of(out_fd);
                }
                break;
            case output_to::null_device:
                how.out = stream_setup::file("/dev/null");
                break;
            case output_to::pipe:
                EXPECT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
                how.out = stream_setup::of(pipe_ends[1]);
                break;
            case output_to::closed:
                how.out = stream_setup::none();
                break;
        }
        redirected = snapshot(folder());
        std::unique_ptr<child> started = start_with_small_files(how);
        if (out_fd >= 0) {
            ::close(out_fd);
        }
        if (pipe_ends[1] >= 0) {
            ::close(pipe_ends[1]);
            read_until_ended(pipe_ends[0], *started);
            ::close(pipe_ends[0]);
        }
        return started->finish();
    }

    // A converter that reads its own echo lines back would grow the pax file
    // without end: the child may write no file larger than 16 MiB, and one
    // that tries is ended by a signal rather than filling the disk.
    std::unique_ptr<child> start_with_small_files(const launch& how) {
        rlimit old_limit{};
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        rlimit small = old_limit;
        small.rlim_cur = std::min<rlim_t>(old_limit.rlim_max, rlim_t{16} << 20);
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        std::unique_ptr<child> started = start(how);
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
        return started;
    }

    // What the pipe carries until its end or the child's: a helper process
    // of Wine's may hold the writing end open for longer.
    void read_until_ended(int fd, child& running) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        for (bool last_look = false;;) {
            char bytes[4096];
            const ssize_t got = ::read(fd, bytes, sizeof bytes);
            if (got > 0) {
                piped.append(bytes, static_cast<std::size_t>(got));
            } else if (got == 0 || last_look) {
                return;
            } else {
                last_look = running.ended();
                pollfd wait{fd, POLLIN, 0};
                ::poll(&wait, 1, 10);
            }
        }
    }

    std::map<std::string, std::string> set_up;
    std::map<std::string, std::string> redirected;
    std::string piped;
};

using RefusedOutput = StandardOutput;
using CompletedOutput = StandardOutput;

TEST_P(RefusedOutput, LeavesEveryFileAsItWas) {
    const output_case& c = GetParam();
    const exe_result r = run_case(c);
    EXPECT_EQ(r.status, 1) << describe(r);
    const char* message =
        !shares_open_files() && c.windows_message != nullptr ? c.windows_message : c.message;
    EXPECT_TRUE(same_bytes("standard error", r.err, message));
    // After ">>" every file is as it was made; after ">" as the redirection
    // left it (the file it names emptied or made by the shell).
    EXPECT_TRUE(same_folder(snapshot(folder()), c.to == output_to::appended ? set_up : redirected));
}

TEST_P(CompletedOutput, ConvertsAsEver) {
    const output_case& c = GetParam();
    const exe_result r = run_case(c);
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
    EXPECT_TRUE(
        same_bytes("vok file", read_file(at(c.args[2])).value_or("(none)"), pax_lines().vok));
    EXPECT_TRUE(
        same_bytes("pax file", read_file(at("in.pax")).value_or("(none)"), pax_lines().pax));
    switch (c.to) {
        case output_to::truncated:
            EXPECT_TRUE(
                same_bytes(c.output, read_file(at(c.output)).value_or("(none)"), pax_lines().echo));
            break;
        case output_to::appended:
            EXPECT_TRUE(same_bytes(c.output, read_file(at(c.output)).value_or("(none)"),
                                   kOldOutput + pax_lines().echo));
            break;
        case output_to::pipe:
            EXPECT_TRUE(same_bytes("what the pipe carried", piped, pax_lines().echo));
            break;
        case output_to::null_device:
        case output_to::closed:
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, RefusedOutput, ::testing::ValuesIn(kRefusedCases), case_name{});
INSTANTIATE_TEST_SUITE_P(Conversion, CompletedOutput, ::testing::ValuesIn(kCompletedCases),
                         case_name{});

// Standard output a pipe in non-blocking mode (a shell's "| reader" can hand
// one down), whose reader comes late: a write that would block is waited
// out, never taken for a failure, and every echo byte arrives.
TEST_F(ExeTest, NonBlockingPipeReadLateGetsEveryByte) {
    if (!has_nonblocking_pipes()) {
        GTEST_SKIP() << "a Windows program's standard output has no non-blocking mode";
    }
    // Echo lines many times what the pipe holds.
    static const generated_pax g = generate_pax(2 * output_block_size);
    write_file(at("in.pax"), g.pax);
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // The flag belongs to the open pipe, which the child shares.
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
    const int room = ::fcntl(ends[0], F_GETPIPE_SZ);
    ASSERT_GT(room, 0);
    ASSERT_GT(g.echo.size(), 4 * static_cast<std::size_t>(room));
    launch how;
    how.args = {"in.pax", "120", "out.vok"};
    how.out = stream_setup::of(ends[1]);
    std::unique_ptr<child> started = start(how);
    ::close(ends[1]);
    // Read late: only once the pipe is full, and a while after, so that the
    // child's writes have met the full pipe.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int held = 0;
         held < room && std::chrono::steady_clock::now() < give_up && !started->ended();) {
        ASSERT_EQ(::ioctl(ends[0], FIONREAD, &held), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(started->ended()) << "the converter ended with the pipe full";
    // Then everything up to the pipe's end; a converter that stops writing
    // is stopped (within the bound of a test that hangs).
    std::string got;
    char bytes[65536];
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd wait{ends[0], POLLIN, 0};
        if (::poll(&wait, 1, 100) == 0) {
            if (std::chrono::steady_clock::now() < stop) {
                continue;
            }
            ADD_FAILURE() << "the pipe did not end within 60 s; the converter is stopped";
            ::kill(started->pid(), SIGKILL);
            break;
        }
        const ssize_t n = ::read(ends[0], bytes, sizeof bytes);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            ASSERT_EQ(errno, EINTR) << std::strerror(errno);
            continue;
        }
        got.append(bytes, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    const exe_result r = started->finish();
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
    EXPECT_TRUE(same_bytes("what the pipe carried", got, g.echo));
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or("(none)"), g.vok));
}

// The null device as standard output and as both files: no regular file, so
// none of the same-file checks applies.
TEST_F(ExeTest, NullDeviceAsOutputAndBothFiles) {
    launch how;
    how.args = {null_device(), "120", null_device()};
    how.out = stream_setup::file("/dev/null");
    const exe_result r = run(how);
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
}

}  // namespace
}  // namespace pax2vok::e2e
