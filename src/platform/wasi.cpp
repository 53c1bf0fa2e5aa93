// The operating system under the converter in WebAssembly under WASI: the
// descriptors and fstat of wasi-libc, over whatever the runtime hands the
// program. The program has no signals: a write to a closed pipe is the
// runtime's to take, and Node's, which ignores SIGPIPE, hands it on as the
// write error it is (EPIPE). The standard descriptors 0, 1 and 2 are the
// runtime's own table entries, which no file opened later can take (the
// files of the folders it opens start at 3); Node gives one closed on the
// host the null device before anything runs, as the POSIX guard does.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace pax2vok {

// A read that waits when the descriptor would block (a runtime may hand on a
// pipe that is set not to), so that only a real failure gives -1.
long read_descriptor(int fd, unsigned char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) {
            return static_cast<long>(got);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, -1);
            continue;
        }
        return -1;
    }
}

long write_descriptor(int fd, const unsigned char* bytes, std::size_t size) {
    for (;;) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put > 0) {
            return static_cast<long>(put);
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait{fd, POLLOUT, 0};
            ::poll(&wait, 1, -1);
            continue;
        }
        // A write that takes nothing would be retried for ever: a failure.
        return -1;
    }
}

bool regular_file_size(int fd, std::uint64_t& size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

namespace {

// WASI knows no working folder: wasi-libc keeps one of its own, "/" at the
// start, against which it resolves relative names through the folders the
// runtime opened for the program. A runtime that gives the host's files
// tells the host's working folder in PWD, as a shell tells it; taken before
// anything else runs, a relative name reaches the file it names natively.
const bool working_folder_taken = [] {
    const char* folder = std::getenv("PWD");
    return folder != nullptr && folder[0] == '/' && ::chdir(folder) == 0;
}();

file_facts facts_of_stat(const struct stat& info) {
    file_facts facts;
    facts.known = true;
    facts.device = S_ISCHR(info.st_mode);
    if (S_ISREG(info.st_mode)) {
        facts.has_identity = true;
        facts.volume = static_cast<std::uint64_t>(info.st_dev);
        facts.index = static_cast<std::uint64_t>(info.st_ino);
        facts.size_known = info.st_size >= 0;
        facts.size = facts.size_known ? static_cast<std::uint64_t>(info.st_size) : 0;
    }
    return facts;
}

}  // namespace

int open_for_reading(const char* name, file_facts& facts) {
    const int fd = ::open(name, O_RDONLY);
    if (fd < 0) {
        facts.failure = open_failure::refused;
        return -1;
    }
    struct stat info {};
    // A folder opens for reading here, but it is no file to read.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        facts.failure = S_ISDIR(info.st_mode) ? open_failure::folder : open_failure::refused;
        return -1;
    }
    facts = facts_of_stat(info);
    return fd;
}

int open_for_writing(const char* name) {
    return ::open(name, O_WRONLY | O_CREAT, 0666);
}

file_facts facts_of(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return {};
    }
    return facts_of_stat(info);
}

bool same_regular_file(const file_facts& a, const file_facts& b) {
    return a.has_identity && b.has_identity && a.volume == b.volume && a.index == b.index;
}

bool empty_file(int fd, const file_facts& facts) {
    if (!facts.known) {
        return false;
    }
    // A file that is empty already is left alone, as on the other systems.
    return !facts.has_identity || facts.size == 0 || ::ftruncate(fd, 0) == 0;
}

int close_file(int fd) {
    return ::close(fd) == 0 ? 0 : -1;
}

// A character device that cannot seek, as the runtime describes a terminal.
bool is_terminal(int fd) {
    return ::isatty(fd) == 1;
}

// Nothing to guard: see the top of this file. (The working folder is taken
// by then, above.)
void guard_standard_descriptors() {
    static_cast<void>(working_folder_taken);
}

// Nothing to ignore: see the top of this file.
void ignore_broken_pipes() {}

}  // namespace pax2vok
