// Files that open for reading but whose reads fail, each for a reason of its
// own, so that the run after a read error is seen on more systems than one
// such file would allow: the input ends there, the vok file still gets its
// tempo line and its closing line, and the run reports the read error.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "exe_run.h"

namespace pax2vok::e2e {
namespace {

const char* const kPaxRead = "pax file read error\r\n";

struct read_error_case {
    const char* name;
    const char* path;
};

void PrintTo(const read_error_case& c, std::ostream* os) {
    *os << c.name;
}

const read_error_case kReadErrorCases[] = {
    // The process's own memory, unmapped at offset 0: EIO.
    {"OwnMemory", "/proc/self/mem"},
    // A file that may only be written, and has no read at all: EINVAL. Its
    // mode is 0200, so only root opens it for reading (by overriding the
    // mode), which is where the memory file may be kept from failing.
    {"WriteOnlyProcFile", "/proc/self/clear_refs"},
    // A device that opens for anyone but refuses reads until a network
    // interface is attached to it: EBADFD.
    {"UnattachedTunDevice", "/dev/net/tun"},
    // A device that refuses reads until a file system is mounted on it:
    // EPERM.
    {"UnmountedFuseDevice", "/dev/fuse"},
};

// Whether the file opens here and its first read fails; else why not.
bool opens_and_fails_to_read(const char* path, std::string& why) {
    const int fd = ::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        why = std::string(path) + " does not open here: " + std::strerror(errno);
        return false;
    }
    char bytes[64];
    const ssize_t got = ::read(fd, bytes, sizeof bytes);
    const int error = errno;
    ::close(fd);
    if (got >= 0 || error == EAGAIN || error == EWOULDBLOCK) {
        why = std::string(path) + " reads here, or would wait";
        return false;
    }
    return true;
}

class PaxReadError : public ExeTest, public ::testing::WithParamInterface<read_error_case> {};

TEST_P(PaxReadError, StillClosesTheVokFile) {
    if (!has_linux_files()) {
        GTEST_SKIP() << "these files are Linux's";
    }
    std::string why;
    if (!opens_and_fails_to_read(GetParam().path, why)) {
        GTEST_SKIP() << why;
    }
    const exe_result r = run({GetParam().path, "120", "out.vok"});
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_TRUE(same_bytes("standard error", r.err, kPaxRead));
    EXPECT_TRUE(same_bytes("standard output", r.out, ""));
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or(""), "120\r\n\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Faults, PaxReadError, ::testing::ValuesIn(kReadErrorCases), case_name{});

}  // namespace
}  // namespace pax2vok::e2e
