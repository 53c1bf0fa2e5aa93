/*
 * Wraps inotify and mount calls for tests: the descriptor from watch_opens goes to take_opens and
 * is the caller's to close, while a mount_tmpfs that succeeded is undone by unmount.
 */
#include "linux/watches.h"

#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pax2vok::e2e {

int watch_opens(const std::string& path) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) {
        return -1;
    }
    if (::inotify_add_watch(watch, path.c_str(), IN_OPEN) < 0) {
        // Saved first, since close may overwrite the errno the caller reads.
        const int error = errno;
        ::close(watch);
        errno = error;
        return -1;
    }
    return watch;
}

// The descriptor is non-blocking, so with no open pending read gives -1 and this returns false at
// once.
bool take_opens(int watch) {
    alignas(inotify_event) char events[4096];
    // Only opens are watched.
    return ::read(watch, events, sizeof events) > 0;
}

bool mount_tmpfs(const std::string& path, const std::string& size, std::string& why) {
    const std::string options = "size=" + size;
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why = "mounting a tmpfs is not permitted here (" + std::string(std::strerror(errno)) +
              "); run as root with CAP_SYS_ADMIN to see a vok file system fill up";
        return false;
    }
    return true;
}

// MNT_DETACH lets the mount go even while files on it are still open.
void unmount(const std::string& path) {
    ::umount2(path.c_str(), MNT_DETACH);
}

}  // namespace pax2vok::e2e
