// The operating system under the converter on Linux and the other POSIX
// systems: what they do apart from WASI (descriptors.cpp has the rest):
// opening the files, the standard descriptors and broken pipes.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "platform/descriptors.h"

namespace pax2vok {

namespace {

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
    return take_opened_for_reading(fd, facts);
}

int open_for_writing(const char* name) {
    return ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
}

// The look is made when the pax file is opened (open_for_reading).
void guard_standard_descriptors() {}

void ignore_broken_pipes() {
    // Nothing better can be done if this fails: a closed pipe then ends the
    // process, as it would have anyway.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
}

}  // namespace pax2vok
