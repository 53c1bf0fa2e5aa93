/*
 * Starts the converter as a child process, collects its exit status and output, and supplies the
 * files, FIFOs and byte comparisons that tests need. Environment variables choose the executable,
 * a wrapper before it and the platform, and the platform answers decide how a launch is built. A
 * test goes from run through start to a child, whose constructor forks and whose finish waits and
 * reads the two capture files. These files lie in the test's root folder, beside the folder the
 * converter works in. A FIFO writer must exist before the converter starts and must see it open
 * the FIFO before anything is written.
 */
#include "exe_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef PAX2VOK_BUILT_EXE
#error "PAX2VOK_BUILT_EXE must name the converter built by CMake"
#endif

#include "linux/watches.h"

namespace pax2vok::e2e {

namespace fs = std::filesystem;

namespace {

// The test process writes into pipes and FIFOs whose reader may be gone; a
// failed write is then an error to look at, not the end of the test. The
// child gets the default action back before it starts.
const bool broken_pipes_ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// An unset variable and an empty one look the same to callers: both give an empty string.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The wrapper is split at white space, the executable is not, and the executable is the last word.
// The child's constructor relies on that place: a wrapper "a b" and an executable /x/p give a, b,
// /x/p.
std::vector<std::string> command_words() {
    std::vector<std::string> words;
    std::istringstream wrapper(environment("PAX2VOK_WRAPPER"));
    for (std::string word; wrapper >> word;) {
        words.push_back(word);
    }
    const std::string exe = environment("PAX2VOK_EXE");
    words.push_back(exe.empty() ? PAX2VOK_BUILT_EXE : exe);
    return words;
}

// The converter started by the Windows command interpreter, with its
// arguments and the redirection on one command line. The executable's name
// is given as Wine's drive Z:, the root of this file system, sees it.
std::vector<std::string> through_command_interpreter(std::vector<std::string> words,
                                                     const std::vector<std::string>& args,
                                                     const std::string& redirection) {
    std::string line;
    // Words the interpreter would split or act on are reported as a test failure instead of being
    // quoted. The line is still built, so the run goes on after the report.
    const auto add = [&line](std::string word) {
        if (word.empty() || word.find_first_of(" \t\"&|<>^%") != std::string::npos) {
            ADD_FAILURE() << "not a plain word for the command interpreter: " << word;
        }
        line += line.empty() ? word : " " + word;
    };
    // For example, /build/conv becomes Z:\build\conv.
    std::string exe = "Z:" + words.back();
    std::replace(exe.begin(), exe.end(), '/', '\\');
    add(exe);
    for (const std::string& word : args) {
        add(word);
    }
    // The interpreter takes the executable's place, so a wrapper still stands before it. The whole
    // command line is then one argument after /c, which leaves the redirection for the interpreter
    // to carry out.
    words.back() = "cmd";
    words.push_back("/c");
    words.push_back(line + " " + redirection);
    return words;
}

// A failed open is recorded as a test failure and gives -1; the process goes on. Close-on-exec
// keeps the descriptor out of other programs this process starts, and the mode counts only where
// the flags create a file.
int open_or_die(const std::string& name, int flags) {
    const int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        ADD_FAILURE() << "cannot open " << name << ": " << std::strerror(errno);
    }
    return fd;
}

}  // namespace

// The named platform decides first. A wrapper alone, without one of the two platform names, counts
// as an emulator.
runner runs_under() {
    if (environment("PAX2VOK_PLATFORM") == "windows") {
        return runner::wine;
    }
    if (environment("PAX2VOK_PLATFORM") == "wasi") {
        return runner::wasi;
    }
    return environment("PAX2VOK_WRAPPER").empty() ? runner::native : runner::emulator;
}

// This and the questions below go back to the environment on each call. Where the answer is "not
// Wine", it is true for native, emulator and WASI runs alike.
bool has_terminals() {
    return runs_under() != runner::wine;
}

bool terminal_adds_escapes() {
    return runs_under() == runner::wine;
}

bool sees_file_identity() {
    return runs_under() != runner::wine;
}

bool shares_open_files() {
    return runs_under() != runner::wine;
}

bool has_posix_modes() {
    return runs_under() != runner::wine;
}

bool has_posix_devices() {
    return runs_under() != runner::wine;
}

const char* null_device() {
    return has_posix_devices() ? "/dev/null" : "NUL";
}

bool has_linux_files() {
    return runs_under() != runner::wine;
}

bool opens_each_file_once() {
    return runs_under() != runner::wine;
}

bool has_nonblocking_pipes() {
    return runs_under() != runner::wine;
}

bool tells_mounts_apart() {
    return runs_under() != runner::wine;
}

bool signals_reach_the_converter() {
    return runs_under() != runner::wine;
}

// An emulator is left out too: the limit is set before the first word of the command is executed,
// so it would bind the emulator along with the converter.
bool limits_memory() {
    return runs_under() == runner::native || runs_under() == runner::wasi;
}

// Words, argument pointers and descriptors are all prepared before the fork, because the child may
// not allocate memory between fork and exec.
child::child(const launch& how, const std::string& capture_folder)
    : out_path_(capture_folder + "/stdout"), err_path_(capture_folder + "/stderr") {
    (void)broken_pipes_ignored;
    std::vector<std::string> words = command_words();
    // Node's address space is not the program's: the wrapper is told the
    // limit, and gives the module no more memory than that.
    const bool limit_address_space = how.address_space != 0 && runs_under() != runner::wasi;
    if (how.address_space != 0 && runs_under() == runner::wasi) {
        // Inserted just before the executable, so that the wrapper reads it and not the converter.
        // This has to come before the arguments are appended, while the executable is still last.
        words.insert(words.end() - 1, "--max-memory=" + std::to_string(how.address_space));
    }
    // The redirection counts only under Wine. Elsewhere it is ignored and the arguments are passed
    // on as separate words.
    if (!sees_file_identity() && !how.windows_redirection.empty()) {
        words = through_command_interpreter(words, how.args, how.windows_redirection);
    } else {
        words.insert(words.end(), how.args.begin(), how.args.end());
    }
    // The pointers lead into the strings of words, which must not change from here until the exec.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    // The descriptors the child's 0, 1 and 2 are made from (-1: closed),
    // and the ones opened here, to be closed again once it has started.
    int source[3] = {-1, -1, -1};
    // Descriptors handed in by the caller are never put in this list, so they stay open here and
    // remain the caller's to close.
    std::vector<int> opened;
    const stream_setup* setups[3] = {&how.in, &how.out, &how.err};
    // Standard input has no capture file: its capture setting means an empty input, read from
    // /dev/null.
    const std::string* captures[3] = {nullptr, &out_path_, &err_path_};
    for (int target = 0; target < 3; ++target) {
        const stream_setup& s = *setups[target];
        const int write_flags = O_WRONLY | O_CREAT | O_TRUNC;
        switch (s.kind) {
            case stream_setup::capture:
                if (captures[target] != nullptr) {
                    source[target] = open_or_die(*captures[target], write_flags);
                } else {
                    source[target] = open_or_die("/dev/null", O_RDONLY);
                }
                opened.push_back(source[target]);
                break;
            case stream_setup::path:
                source[target] = open_or_die(s.name, target == 0 ? O_RDONLY : write_flags);
                opened.push_back(source[target]);
                break;
            case stream_setup::descriptor:
                source[target] = s.fd;
                break;
            case stream_setup::closed:
                break;
        }
    }
    // An empty capture for a stream that is not captured.
    for (int target = 1; target < 3; ++target) {
        // The children of one test share these file names, and finish reads both files whatever
        // the setup. Without this, it could return the output of an earlier run.
        if (setups[target]->kind != stream_setup::capture) {
            write_file(*captures[target], "");
        }
    }
    const char* folder = how.folder.c_str();

    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on.
        int high[3];
        // Copies at 10 or above come first, so that filling one target cannot overwrite the source
        // of another. With output from 7 and errors from 1, copying 7 onto 1 directly would send
        // the errors to 7 as well.
        for (int target = 0; target < 3; ++target) {
            high[target] = source[target] < 0 ? -1 : ::fcntl(source[target], F_DUPFD, 10);
        }
        // A source of -1 leaves the stream closed in the converter. The copies made by dup2 do not
        // carry close-on-exec, so they outlast the exec.
        for (int target = 0; target < 3; ++target) {
            if (high[target] < 0) {
                ::close(target);
            } else {
                ::dup2(high[target], target);
            }
        }
        // Nothing else of this process leaks into the child: a pipe end kept
        // open by it would hide a closed pipe.
        if (::close_range(3, ~0U, 0) != 0) {
            // Used where close_range fails, as on a kernel without it; it reaches descriptors 3 to
            // 1023.
            for (int fd = 3; fd < 1024; ++fd) {
                ::close(fd);
            }
        }
        // A signal mask outlives an exec, as an ignored signal does, so both are put back before
        // the converter starts.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        // Status 126 means that the setup failed, 127 that the exec did. The folder changes before
        // the exec, so a relative path to the executable is looked up from the new folder.
        if (folder[0] != '\0' && ::chdir(folder) != 0) {
            ::_exit(126);
        }
        // Set last, so that it does not hinder the steps before it; limits carry over into the
        // executed program.
        if (limit_address_space) {
            const rlimit limit{static_cast<rlim_t>(how.address_space),
                               static_cast<rlim_t>(how.address_space)};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(126);
            }
        }
        ::execvp(argv[0], argv.data());
        // Reached only if execvp fails, since it does not return otherwise. The text goes to the
        // child's own standard error and so into the capture, if there is one.
        const char failed[] = "e2e: cannot start the executable\n";
        ssize_t ignored = ::write(2, failed, sizeof failed - 1);
        (void)ignored;
        ::_exit(127);
    }
    for (const int fd : opened) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // After a failed fork there is nothing to wait for: ended answers true, finish gives an
    // untouched result and the destructor does nothing.
    if (pid_ < 0) {
        ADD_FAILURE() << "fork failed: " << std::strerror(errno);
    }
}

child::~child() {
    // A test that leaves early must not leave a converter running. The wait after the kill also
    // removes its process entry.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &wait_status_, 0);
    }
}

// Asks without blocking. If the child has ended, its status is kept here, because the system hands
// it out only once; a later finish uses the kept one.
bool child::ended() {
    if (pid_ <= 0 || reaped_) {
        return true;
    }
    if (::waitpid(pid_, &wait_status_, WNOHANG) == pid_) {
        reaped_ = true;
    }
    return reaped_;
}

// Looks for the end every 2 ms, then turns the wait status into an exit status or a signal number.
// If ended has already collected the child, the loop is skipped.
exe_result child::finish() {
    exe_result result;
    if (pid_ <= 0) {
        return result;
    }
    // A child that does not end (a read that is retried for ever, an input
    // that never ends) is stopped and reported; this bounds a hang, it is
    // no measure of speed.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!reaped_) {
        const pid_t got = ::waitpid(pid_, &wait_status_, WNOHANG);
        if (got == pid_) {
            reaped_ = true;
        } else if (got < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid failed: " << std::strerror(errno);
            return result;
        } else if (std::chrono::steady_clock::now() > give_up) {
            ADD_FAILURE() << "the converter did not end within 120 s; stopped";
            ::kill(pid_, SIGKILL);
            // The loop goes on to collect the killed child. With no deadline left, the failure is
            // reported only once.
            give_up = std::chrono::steady_clock::time_point::max();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (WIFEXITED(wait_status_)) {
        result.status = WEXITSTATUS(wait_status_);
    } else if (WIFSIGNALED(wait_status_)) {
        result.signal = WTERMSIG(wait_status_);
    }
    // Read only once the child has ended, so its output is complete. A file that cannot be read
    // counts as empty.
    result.out = read_file(out_path_).value_or("");
    result.err = read_file(err_path_).value_or("");
    return result;
}

void ExeTest::SetUp() {
    std::string base = environment("TMPDIR");
    if (base.empty()) {
        base = "/tmp";
    }
    // mkdtemp replaces the X characters in place, so the string then holds the real name. If it
    // fails, root_ is never set and TearDown removes nothing.
    std::string pattern = base + "/pax2vok-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    root_ = pattern;
    folder_ = root_ + "/case";
    ASSERT_EQ(::mkdir(folder_.c_str(), 0777), 0) << std::strerror(errno);
}

void ExeTest::TearDown() {
    // Unmounted in reverse order, so that a mount inside another goes first, and before the
    // removal, since a mount point in use cannot be removed.
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
        unmount(*it);
    }
    if (!root_.empty()) {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
}

exe_result ExeTest::run(std::vector<std::string> args) {
    launch how;
    how.args = std::move(args);
    return run(std::move(how));
}

exe_result ExeTest::run(launch how) {
    return start(std::move(how))->finish();
}

// An empty folder means the test's own, which is why tests can pass plain names such as in.pax.
// Captures go to root_ under fixed names, so finish one captured child before starting the next.
std::unique_ptr<child> ExeTest::start(launch how) {
    if (how.folder.empty()) {
        how.folder = folder_;
    }
    return std::make_unique<child>(how, root_);
}

bool ExeTest::mount_small_tmpfs(const std::string& name, const std::string& size,
                                std::string& why) {
    const std::string path = at(name);
    if (::mkdir(path.c_str(), 0777) != 0) {
        why = "cannot make the mount point: " + std::string(std::strerror(errno));
        return false;
    }
    if (!mount_tmpfs(path, size, why)) {
        return false;
    }
    // Noted only after the mount succeeded, so TearDown does not unmount a plain folder; a folder
    // left by a failed mount goes with the root.
    mounts_.push_back(path);
    return true;
}

fifo_writer::fifo_writer(const std::string& path) {
    // Opening a FIFO for writing without blocking fails while it has no reader, so this object is
    // its own first reader. The non-blocking read end opens at once, with no writer needed.
    own_reader_ = open_or_die(path, O_RDONLY | O_NONBLOCK);
    fd_ = open_or_die(path, O_WRONLY | O_NONBLOCK);
    // Watched after the two opens here, so that each open seen is another's.
    opens_ = watch_opens(path);
    if (opens_ < 0) {
        ADD_FAILURE() << "cannot watch " << path << ": " << std::strerror(errno);
    }
}

fifo_writer::~fifo_writer() {
    close();
    if (own_reader_ >= 0) {
        ::close(own_reader_);
    }
    if (opens_ >= 0) {
        ::close(opens_);
    }
}

// Returns true once another open of the FIFO is seen. It then drops its own read end, so that a
// converter that is gone makes writes fail, and makes the write end blocking, so that a full pipe
// waits for the reader.
bool fifo_writer::wait_for_reader(const std::function<bool()>& give_up) {
    if (fd_ < 0 || opens_ < 0) {
        return false;
    }
    for (;;) {
        // Asked first: an open just before the reader gave up still counts.
        const bool last_look = give_up();
        if (take_opens(opens_)) {
            break;
        }
        if (last_look) {
            return false;
        }
        // The wait is cut to 10 ms so that give_up is asked again even when no open arrives.
        pollfd wait{opens_, POLLIN, 0};
        ::poll(&wait, 1, 10);
    }
    ::close(own_reader_);
    // Keeps the destructor from closing this number again, which may by then belong to another
    // file.
    own_reader_ = -1;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return true;
}

// A write may take only part: if 60 of 100 bytes are taken, the next turn offers the remaining 40.
// On a closed writer, anything but an empty string gives false.
bool fifo_writer::write(const std::string& bytes) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            return false;  // the reader is gone
        }
        done += static_cast<std::size_t>(put);
    }
    return done == bytes.size();
}

// Closing the write end is what gives the reader its end of file. Further calls do nothing.
void fifo_writer::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// The FIFO is opened and watched in the caller's thread, so once the constructor returns the
// converter may start. The new thread uses writer_ and stop_ at once, so both must be initialized
// before thread_.
fifo_feeder::fifo_feeder(const std::string& path, std::vector<std::string> chunks)
    : writer_(path), thread_([this, chunks = std::move(chunks)] {
          if (!writer_.wait_for_reader([this] { return stop_.load(); })) {
              return;
          }
          for (const std::string& chunk : chunks) {
              if (!writer_.write(chunk)) {
                  break;
              }
              // The pause makes it likely, though not certain, that the reader takes each chunk in
              // a read of its own.
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          writer_.close();
      }) {}

// The flag ends only the wait for a reader. Once writing has begun, the thread goes on until the
// chunks are written or the reader is gone, and the join waits for that.
fifo_feeder::~fifo_feeder() {
    stop_ = true;
    join();
}

void fifo_feeder::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Replaces an existing file. A failure is recorded for the test but not returned, so the caller
// goes on.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        ADD_FAILURE() << "cannot write " << path;
    }
}

// Tells a file that cannot be opened, which gives no value, from an empty one, which gives an
// empty string.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Maps each entry's relative name to a text of its kind and content, so two snapshots can be
// compared as plain maps. Links to folders are not descended into.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    const fs::path top(folder);
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& path = it->path();
        // The entry's own name: fs::relative would resolve a link and give
        // the name of its target, whose entry it would then overwrite.
        const std::string name = path.lexically_relative(top).generic_string();
        const fs::file_status status = it->symlink_status();
        // Written in decimal: a file abc with mode 0644 is shown as "file 420: abc".
        const auto mode = static_cast<unsigned>(status.permissions());
        std::string what;
        if (fs::is_symlink(status)) {
            // The target as the link names it, and what stands there: a
            // change made through the link shows even where the target is
            // no entry of the folder.
            std::error_code error;
            const fs::path target = fs::read_symlink(path, error);
            what = "link to " + target.string();
            // The error argument lets a link that leads nowhere come back as a status instead of
            // an exception.
            const fs::file_status reached = fs::status(path, error);
            if (fs::is_regular_file(reached)) {
                what += ", a file: " + read_file(path.string()).value_or("?");
            } else if (fs::is_directory(reached)) {
                what += ", a folder";
            } else if (!fs::exists(reached)) {
                what += ", nothing";
            } else {
                what += ", no file";
            }
        } else if (fs::is_directory(status)) {
            what = "folder";
        } else if (fs::is_regular_file(status)) {
            what = "file " + std::to_string(mode) + ": " + read_file(path.string()).value_or("?");
        } else {
            // FIFOs, sockets and devices are not opened, as reading one could block.
            what = "other";
        }
        entries[name] = what;
    }
    return entries;
}

namespace {

void hex_rows(std::ostringstream& text, const std::string& bytes, std::size_t from,
              std::size_t to) {
    // Starts on a multiple of 16, so the rows of both dumps line up: from 130 begins at 128. A row
    // that starts before the end is printed whole.
    for (std::size_t row = from - from % 16; row < to && row < bytes.size(); row += 16) {
        char line[32];
        std::snprintf(line, sizeof line, "  %08zx ", row);
        text << line;
        std::string shown;
        for (std::size_t at = row; at < row + 16; ++at) {
            if (at < bytes.size()) {
                const auto byte = static_cast<unsigned char>(bytes[at]);
                std::snprintf(line, sizeof line, " %02x", byte);
                text << line;
                shown += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
            } else {
                // Blanks for missing bytes keep the text column in place on a short last row.
                text << "   ";
            }
        }
        text << "  " << shown << "\n";
    }
}

::testing::AssertionResult bytes_mismatch(const std::string& what, const std::string& got,
                                          const std::string& expected, const std::string& why) {
    // If one string is the start of the other, this ends at the length of the shorter.
    std::size_t first = 0;
    while (first < got.size() && first < expected.size() && got[first] == expected[first]) {
        ++first;
    }
    // Whole files when they are small, else the rows around the first
    // difference.
    const bool small = got.size() <= 512 && expected.size() <= 512;
    // A difference at 1000 gives 872 to 1128, printed as the rows from 864 through 1120. The test
    // against 128 keeps the unsigned subtraction from wrapping round.
    const std::size_t from = small ? 0 : (first > 128 ? first - 128 : 0);
    const std::size_t to = small ? 512 : first + 128;
    std::ostringstream text;
    text << what << ": " << why << "; " << got.size() << " bytes, expected " << expected.size()
         << ", first difference at offset " << first << "\n got:\n";
    hex_rows(text, got, from, to);
    text << " expected:\n";
    hex_rows(text, expected, from, to);
    return ::testing::AssertionFailure() << text.str();
}

}  // namespace

::testing::AssertionResult same_bytes(const std::string& what, const std::string& got,
                                      const std::string& expected) {
    if (got == expected) {
        return ::testing::AssertionSuccess();
    }
    return bytes_mismatch(what, got, expected, "the bytes differ");
}

::testing::AssertionResult prefix_of(const std::string& what, const std::string& got,
                                     const std::string& expected, bool may_be_whole) {
    if (expected.compare(0, got.size(), got) != 0 || got.size() > expected.size()) {
        return bytes_mismatch(what, got, expected, "not the start of the expected bytes");
    }
    // For output that must have been cut short: at least one byte has to be missing. Empty output
    // passes if more was expected.
    if (!may_be_whole && got.size() == expected.size()) {
        return ::testing::AssertionFailure()
               << what << ": all " << got.size() << " bytes are there, expected fewer";
    }
    return ::testing::AssertionSuccess();
}

std::string describe(const exe_result& r) {
    // The signal is looked at first, because a killed child has no exit status to show.
    if (r.signal != 0) {
        return "killed by signal " + std::to_string(r.signal) + " (" + strsignal(r.signal) + ")";
    }
    return "exit status " + std::to_string(r.status) + ", stderr: " + r.err;
}

}  // namespace pax2vok::e2e
