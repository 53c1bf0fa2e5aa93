// Runs the built converter as a child process, the way a user or a script
// would: arguments, a working folder, and standard input, output and error
// each taken from a file, a descriptor, or closed. Standard output and error
// can be captured into files, so that their bytes are seen exactly.
//
// The executable is the one CMake built, or the one named by PAX2VOK_EXE.
// PAX2VOK_WRAPPER (split on blanks) goes in front of it, e.g. "wine" for a
// Windows build; PAX2VOK_PLATFORM=windows marks cases that cannot exist on
// Windows, which are then skipped, and has the harness allow for what Wine
// adds of its own (the escapes of its console on a terminal).
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pax2vok::e2e {

// The converter reads its input and gathers each output in blocks of 256
// KiB: the sizes the tests put their bounds around. Stated here, not taken
// from the converter's code, so that the tests say what they expect of it.
inline constexpr std::size_t input_block_size = 256 * 1024;
inline constexpr std::size_t output_block_size = 256 * 1024;

// What the converter runs under, decided in one place (exe_run.cpp) from
// PAX2VOK_PLATFORM and PAX2VOK_WRAPPER: itself, behind an emulator of
// another processor (qemu-user), a Windows build under Wine, or
// pax2vok.wasm under Node's WASI (cmake/wasi-run.mjs).
enum class runner { native, emulator, wine, wasi };
runner runs_under();

// What a test needs of the system the converter runs on, one question each,
// every one decided from runs_under() alone. A test that needs what is
// missing is skipped with the reason.
//
// A terminal the test opens hands its typed lines to the converter (Wine's
// console reads them its own way).
bool has_terminals();
// What the converter writes to a terminal comes with escapes of the
// console's own (Wine's moves the cursor), which the test drops.
bool terminal_adds_escapes();
// The converter can tell which file a descriptor handed down to it stands
// for (Wine gives it a handle with no name and no volume; a command
// interpreter's redirection must make the file instead: see launch).
bool sees_file_identity();
// A file the test holds open, or a redirection holds, can still be opened
// for writing by the converter (Windows's redirections share no writes).
bool shares_open_files();
// Files get POSIX modes from the umask.
bool has_posix_modes();
// The null device is /dev/null (else NUL), and devices have no other names.
bool has_posix_devices();
// The name of the null device.
const char* null_device();
// Linux's own special files (/proc, /sys) are files the converter opens.
bool has_linux_files();
// Each open the converter makes is one open of the system (inotify counts
// them); Wine opens a file more than once for one open of a Windows program.
bool opens_each_file_once();
// Standard output can be a pipe in non-blocking mode.
bool has_nonblocking_pipes();
// Two mounts are two volumes to the converter (under Wine every file of the
// Unix side is on its drive Z:, one volume).
bool tells_mounts_apart();
// The memory the converter may hold can be limited (launch::address_space):
// natively by its address space, and pax2vok.wasm by its WebAssembly memory
// (the wrapper gives the module no more than that); not under Wine or
// qemu-user, whose own address space the limit would fall on.
bool limits_memory();
// A signal the test sends the child reaches the converter itself (under Wine
// the child is the process Wine started the program from, which a kill
// ends while the program goes on).
bool signals_reach_the_converter();

// Where one standard stream of the child comes from or goes to.
struct stream_setup {
    enum kind_t { capture, path, descriptor, closed } kind = capture;
    std::string name;  // path
    int fd = -1;       // descriptor (the child gets its own copy)

    static stream_setup captured() {
        return {};
    }
    static stream_setup file(std::string name) {
        return {path, std::move(name), -1};
    }
    static stream_setup of(int fd) {
        return {descriptor, "", fd};
    }
    static stream_setup none() {
        return {closed, "", -1};
    }
};

struct launch {
    std::vector<std::string> args;
    std::string folder;  // the working folder of the child
    stream_setup in = stream_setup::file("/dev/null");
    stream_setup out = stream_setup::captured();
    stream_setup err = stream_setup::captured();
    // On Windows, a redirection of standard output (">> in.pax") for the
    // command interpreter to make: the converter is then started by
    // "cmd /c", whose own open gives it the handle a Windows shell gives.
    // (Wine makes a descriptor handed down from here a handle that has no
    // name and no volume, so that which file it is cannot be asked.) Only
    // plain arguments, without blanks or quotes, can be passed on this way.
    std::string windows_redirection;
    // When not 0, the bytes of address space the child may hold (its
    // RLIMIT_AS, set just before the executable starts; for pax2vok.wasm the
    // most memory its wrapper gives the module); only where limits_memory().
    std::uint64_t address_space = 0;
};

struct exe_result {
    std::string out;  // captured standard output, else empty
    std::string err;  // captured standard error, else empty
    // The exit status 0..255, or -1 when the child did not exit (signal).
    int status = -1;
    int signal = 0;
};

// A started child; finish() waits for it and collects the captured bytes.
class child {
  public:
    child(const launch& how, const std::string& capture_folder);
    child(const child&) = delete;
    child& operator=(const child&) = delete;
    ~child();
    pid_t pid() const {
        return pid_;
    }
    // True once the child has ended (without waiting for it).
    bool ended();
    exe_result finish();

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int wait_status_ = 0;
    std::string out_path_;
    std::string err_path_;
};

// A fresh folder per test: the child runs in folder() (case/ under a new
// temporary folder), and the captures live beside it, never in it.
class ExeTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    const std::string& folder() const {
        return folder_;
    }
    std::string at(const std::string& name) const {
        return folder_ + "/" + name;
    }
    // Runs to the end with the given arguments in folder().
    exe_result run(std::vector<std::string> args);
    exe_result run(launch how);
    // Starts the child and leaves it running (for pipes, FIFOs, terminals).
    std::unique_ptr<child> start(launch how);

    // A file system mounted at at(name) for this test, unmounted after it.
    // Gives false (and the reason) when mounting is not permitted here.
    bool mount_small_tmpfs(const std::string& name, const std::string& size, std::string& why);

  private:
    std::string root_;
    std::string folder_;
    std::vector<std::string> mounts_;
};

// The writing end of a FIFO that the child reads, made before the child
// starts. A Windows process under Wine opens a FIFO without waiting for a
// writer, and with none there its first read is the end of the input; so
// the writer is open first (with a reader of its own meanwhile, since a
// FIFO opens for writing only when it has one). wait_for_reader() waits
// until another process opens the FIFO, then lets go of that reader: from
// there on a reader that goes away shows as a closed pipe.
class fifo_writer {
  public:
    explicit fifo_writer(const std::string& path);
    fifo_writer(const fifo_writer&) = delete;
    fifo_writer& operator=(const fifo_writer&) = delete;
    ~fifo_writer();
    // True once a reader opened the FIFO; false when give_up() said so first.
    bool wait_for_reader(const std::function<bool()>& give_up);
    // All the bytes written; false when the reader is gone.
    bool write(const std::string& bytes);
    void close();

  private:
    int own_reader_ = -1;
    int fd_ = -1;
    int opens_ = -1;  // inotify: opens of the FIFO after these two
};

// Writes the given chunks into a FIFO from a thread of its own, one write
// each with a pause between them (so that the reader likely sees them as
// separate reads; the bytes must not depend on it), then closes it. It is
// made before the child starts, waits for a reader to open the FIFO, and
// gives up when it is destroyed first.
class fifo_feeder {
  public:
    fifo_feeder(const std::string& path, std::vector<std::string> chunks);
    fifo_feeder(const fifo_feeder&) = delete;
    fifo_feeder& operator=(const fifo_feeder&) = delete;
    ~fifo_feeder();
    // Waits until every chunk is written (or the reader went away).
    void join();

  private:
    std::atomic<bool> stop_{false};
    fifo_writer writer_;
    std::thread thread_;
};

// Files in the case folder.
void write_file(const std::string& path, const std::string& bytes);
std::optional<std::string> read_file(const std::string& path);

// What a folder holds, for checking that a run changed nothing: each entry
// under its own name in the folder (a link under the link's name, never its
// target's), with its kind and, for files, its mode and bytes; for links
// the target they name and what stands there (a file's bytes).
std::map<std::string, std::string> snapshot(const std::string& folder);

// Equal bytes, or a failure that shows where they part and both sides in hex.
::testing::AssertionResult same_bytes(const std::string& what, const std::string& got,
                                      const std::string& expected);
// got is expected cut short (or whole when may_be_whole).
::testing::AssertionResult prefix_of(const std::string& what, const std::string& got,
                                     const std::string& expected, bool may_be_whole);

// Names the cases of a table test by their name field.
struct case_name {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
        return test.param.name;
    }
};

// The status and signal of a result, for messages.
std::string describe(const exe_result& r);

}  // namespace pax2vok::e2e
