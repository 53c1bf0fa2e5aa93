// The operating system under the converter on Linux and the other POSIX
// systems: descriptors, fstat, and where the system has it, fallocate.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

bool is_regular_file(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool regular_file_size(int fd, std::uint64_t& size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

#if defined(__linux__)
// Allocates the blocks of [offset, offset + length) and leaves the size as
// it is; the file systems that cannot refuse.
bool set_aside_space(int fd, std::uint64_t offset, std::uint64_t length) {
    return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                       static_cast<off_t>(length)) == 0;
}
#else
bool set_aside_space(int, std::uint64_t, std::uint64_t) {
    return false;
}
#endif

// Cutting a file to its own size gives back the blocks set aside past it.
// A file that has grown past size (written through another descriptor as
// well, say) is left as it is: no byte but ours may be cut off.
bool cut_file(int fd, std::uint64_t size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) != size) {
        return false;
    }
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

// The bytes of fd's file system that a writer without privileges could
// still take; 0 when that cannot be had.
std::uint64_t free_space(int fd) {
    struct statvfs info {};
    if (::fstatvfs(fd, &info) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// The write that just failed found its file system (or the owner's quota)
// full.
bool out_of_space() {
    return errno == ENOSPC || errno == EDQUOT;
}

int open_for_reading(const char* name, bool& is_device) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    // A folder opens for reading here, but it is no file to read.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    is_device = S_ISCHR(info.st_mode);
    return fd;
}

int open_for_writing(const char* name) {
    return ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
}

bool same_regular_file(int fd_a, int fd_b) {
    struct stat a {};
    struct stat b {};
    if (::fstat(fd_a, &a) != 0 || ::fstat(fd_b, &b) != 0) {
        return false;
    }
    return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool empty_file(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    // A file that is empty already is left alone: truncating it would make
    // ext4 write all of it out when it is closed (its guard for files that
    // are replaced by truncating them), at a cost paid in the run.
    return !S_ISREG(info.st_mode) || info.st_size == 0 || ::ftruncate(fd, 0) == 0;
}

int close_file(int fd) {
    return ::close(fd) == 0 ? 0 : -1;
}

bool is_terminal(int fd) {
    return ::isatty(fd) == 1;
}

void guard_standard_descriptors() {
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

void ignore_broken_pipes() {
    // Nothing better can be done if this fails: a closed pipe then ends the
    // process, as it would have anyway.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
}

}  // namespace pax2vok
