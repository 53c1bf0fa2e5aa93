// The descriptor calls that the POSIX systems and WASI share (see
// descriptors.h).
#include "platform/descriptors.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace pax2vok {

namespace {

// The facts of a file from what fstat told of it.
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

int take_opened_for_reading(int fd, file_facts& facts) {
    if (fd < 0) {
        facts.failure = open_failure::refused;
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        facts.failure = S_ISDIR(info.st_mode) ? open_failure::folder : open_failure::refused;
        return -1;
    }
    facts = facts_of_stat(info);
    return fd;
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

}  // namespace pax2vok
