// The operating system under the converter on Linux and the other POSIX
// systems: descriptors and fstat.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pax2vok {

// A descriptor read that is retried when a signal interrupts it and waits
// when the descriptor would block, so that only a real failure gives -1.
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

void give_closed_standard_descriptors_null() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null_fd >= 0 && null_fd != fd) {
                ::dup2(null_fd, fd);
                ::close(null_fd);
            }
        }
    }
}

}  // namespace

int open_for_reading(const char* name, file_facts& facts) {
    int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 && fd <= 2) {
        // A standard descriptor was closed (the lowest free one was given):
        // the file moves to a number above them, and the guard fills them
        // all. It is moved, not opened again: a FIFO closed by its only
        // reader would drop what its writer had put in it meanwhile.
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        give_closed_standard_descriptors_null();
        fd = moved;
    }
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
    return ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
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
    // A file that is empty already is left alone: truncating it would make
    // ext4 write all of it out when it is closed (its guard for files that
    // are replaced by truncating them), at a cost paid in the run.
    return !facts.has_identity || facts.size == 0 || ::ftruncate(fd, 0) == 0;
}

int close_file(int fd) {
    return ::close(fd) == 0 ? 0 : -1;
}

bool is_terminal(int fd) {
    return ::isatty(fd) == 1;
}

// The look is made when the pax file is opened (open_for_reading).
void guard_standard_descriptors() {}

void ignore_broken_pipes() {
    // Nothing better can be done if this fails: a closed pipe then ends the
    // process, as it would have anyway.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
}

}  // namespace pax2vok
