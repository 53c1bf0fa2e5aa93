#include "mounted_fs.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace pax2vok::e2e {

namespace {

// Runs a tool to its end, its output into log; gives its exit status, or
// -1 when it could not be started (127 from the child: not installed).
int run_tool(std::vector<std::string> words, const std::string& log) {
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd >= 0) {
            ::dup2(null_fd, 0);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string first_line_of(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The tools live in sbin, which a test's PATH may lack.
std::string tool_path(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = folder + name;
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return name;
}

// The test process takes a mount namespace of its own, once, before its
// first mount: the children it starts share it, and should the process be
// killed in a test (a timeout), its mounts go with it instead of staying
// behind on the machine. Not under Wine, whose server (started before the
// tests) opens the files for the converter and must see the mounts.
void own_mount_namespace() {
    static const bool done = [] {
        const char* platform = std::getenv("PAX2VOK_PLATFORM");
        if (platform != nullptr && std::string(platform) == "windows") {
            return false;
        }
        if (::unshare(CLONE_NEWNS) != 0) {
            return false;
        }
        // Mounts made from here on are not passed back to the machine's.
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    static_cast<void>(done);
}

}  // namespace

const char* mounted_fs::kind_name() const {
    switch (kind_) {
        case tmpfs:
            return "tmpfs";
        case ext4:
            return "ext4";
        case ext2:
            return "ext2";
        case xfs:
            return "xfs";
        case btrfs:
            return "btrfs";
        case overlay:
            return "overlay";
    }
    return "?";
}

mounted_fs::mounted_fs(kind_t kind, std::uint64_t size_bytes) : kind_(kind) {
    if (::geteuid() != 0) {
        why_ = std::string("mounting a ") + kind_name() +
               " needs root (CAP_SYS_ADMIN); run as root to test on a real file system";
        return;
    }
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pax2vok-fs-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        why_ = "cannot make a temporary folder: " + std::string(std::strerror(errno));
        return;
    }
    root_ = pattern;
    own_mount_namespace();
    mount_point_ = root_ + "/mnt";
    if (::mkdir(mount_point_.c_str(), 0777) != 0) {
        why_ = "cannot make the mount point: " + std::string(std::strerror(errno));
        return;
    }
    if (kind == tmpfs) {
        const std::string options = "size=" + std::to_string(size_bytes);
        if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why_ = "mounting a tmpfs is refused here (" + std::string(std::strerror(errno)) + ")";
            return;
        }
        mounted_ = true;
        return;
    }
    // The image lives in memory where it can: the loop device's writes
    // then cost no disk. It is a sparse file, so a large image costs only
    // what the file system writes on it.
    std::string image = root_ + "/image";
    if (::access("/dev/shm", W_OK) == 0) {
        image_folder_ = "/dev/shm/pax2vok-fs-XXXXXX";
        if (::mkdtemp(image_folder_.data()) != nullptr) {
            image = image_folder_ + "/image";
        } else {
            image_folder_.clear();
        }
    }
    const std::string log = root_ + "/tool.log";
    {
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size_bytes)) != 0) {
            why_ = "cannot make the image file: " + std::string(std::strerror(errno));
            if (fd >= 0) {
                ::close(fd);
            }
            return;
        }
        ::close(fd);
    }
    // The file system on the image, and the package of its mkfs.
    const char* image_kind = kind == overlay ? "ext4" : kind_name();
    const std::string mkfs = std::string("mkfs.") + image_kind;
    std::vector<std::string> make = {tool_path(mkfs), "-q", "-F", image};
    const char* package = "e2fsprogs";
    if (kind == xfs || kind == btrfs) {
        make[2] = "-f";
        package = kind == xfs ? "xfsprogs" : "btrfs-progs";
    }
    int status = run_tool(make, log);
    if (status != 0) {
        why_ = status == 127 ? mkfs + " is not installed (" + package + ")"
                             : mkfs + " failed: " + first_line_of(log);
        return;
    }
    const std::string image_point = kind == overlay ? root_ + "/base" : mount_point_;
    if (kind == overlay && ::mkdir(image_point.c_str(), 0777) != 0) {
        why_ = "cannot make the mount point: " + std::string(std::strerror(errno));
        return;
    }
    status = run_tool({tool_path("mount"), "-o", "loop", image, image_point}, log);
    if (status != 0) {
        why_ = std::string("mounting an ") + image_kind +
               " image through a loop device is refused here: " + first_line_of(log);
        return;
    }
    // The loop device holds the image from here on; it goes with the mount.
    ::unlink(image.c_str());
    if (kind != overlay) {
        mounted_ = true;
        return;
    }
    base_point_ = image_point;
    for (const char* folder : {"/lower", "/upper", "/work"}) {
        if (::mkdir((base_point_ + folder).c_str(), 0777) != 0) {
            why_ = "cannot make the overlay's folders: " + std::string(std::strerror(errno));
            return;
        }
    }
    const std::string options = "lowerdir=" + base_point_ + "/lower,upperdir=" + base_point_ +
                                "/upper,workdir=" + base_point_ + "/work";
    if (::mount("overlay", mount_point_.c_str(), "overlay", 0, options.c_str()) != 0) {
        why_ = "mounting an overlay is refused here (" + std::string(std::strerror(errno)) + ")";
        return;
    }
    mounted_ = true;
}

mounted_fs::~mounted_fs() {
    if (mounted_ && ::umount2(mount_point_.c_str(), 0) != 0) {
        // Still in use (a child left running): it goes once the last user
        // has gone, and the loop device with it.
        ::umount2(mount_point_.c_str(), MNT_DETACH);
    }
    if (!base_point_.empty() && ::umount2(base_point_.c_str(), 0) != 0) {
        ::umount2(base_point_.c_str(), MNT_DETACH);
    }
    std::error_code ignored;
    if (!root_.empty()) {
        std::filesystem::remove_all(root_, ignored);
    }
    if (!image_folder_.empty()) {
        std::filesystem::remove_all(image_folder_, ignored);
    }
}

std::uint64_t mounted_fs::block_size() const {
    struct statvfs info {};
    if (::statvfs(mount_point_.c_str(), &info) != 0) {
        return 0;
    }
    return info.f_frsize;
}

namespace {

void sync_file_system(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

}  // namespace

std::uint64_t mounted_fs::free_blocks() const {
    sync_file_system(mount_point_);
    struct statvfs info {};
    if (::statvfs(mount_point_.c_str(), &info) != 0) {
        return 0;
    }
    return info.f_bfree;
}

mounted_fs::full_point mounted_fs::fill_once() const {
    full_point point;
    const std::string name = at(".filler");
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return point;
    }
    const std::vector<char> block(64 * 1024, 'f');
    for (;;) {
        const ssize_t put = ::write(fd, block.data(), block.size());
        if (put <= 0) {
            break;
        }
        point.file_bytes += static_cast<std::uint64_t>(put);
    }
    ::close(fd);
    point.free_blocks = free_blocks();
    ::unlink(name.c_str());
    // The blocks of a removed file come free once the journal has them.
    free_blocks();
    return point;
}

std::uint64_t mounted_fs::free_bytes() const {
    sync_file_system(mount_point_);
    struct statvfs info {};
    if (::statvfs(mount_point_.c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

void mounted_fs::remove_filler() const {
    // Cut to nothing first: a removed file may give its blocks back only
    // some time later (XFS frees them in the background), a cut one gives
    // them back at once.
    const std::string name = at(".filler");
    ::truncate(name.c_str(), 0);
    ::unlink(name.c_str());
    // The blocks come free once the file system has committed it (btrfs, a
    // journal).
    sync_file_system(mount_point_);
}

std::uint64_t mounted_fs::leave_free(std::uint64_t bytes) const {
    const std::string name = at(".filler");
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return 0;
    }
    struct stat info {};
    ::fstat(fd, &info);
    auto size = static_cast<std::uint64_t>(info.st_size);
    // The filler grows or shrinks in steps, as what is free comes out of
    // each (the file system's own metadata takes a share of it). It is
    // given its blocks without writing them where the file system can
    // (fallocate), else it is written.
    constexpr std::uint64_t near = 64 * 1024;
    const std::vector<char> zeros(1024 * 1024, '\0');
    for (int step = 0; step < 16; ++step) {
        const std::uint64_t now_free = free_bytes();
        if (now_free + near < bytes) {
            const std::uint64_t less = std::min(size, bytes - now_free);
            size -= less;
            if (less == 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
                break;
            }
            continue;
        }
        if (now_free <= bytes + near) {
            break;
        }
        const std::uint64_t more = now_free - bytes;
        if (::fallocate(fd, 0, static_cast<off_t>(size), static_cast<off_t>(more)) == 0) {
            size += more;
            continue;
        }
        if (errno != EOPNOTSUPP) {
            continue;
        }
        for (std::uint64_t put = 0; put < more;) {
            const std::size_t chunk = std::min<std::uint64_t>(zeros.size(), more - put);
            const ssize_t done = ::pwrite(fd, zeros.data(), chunk, static_cast<off_t>(size));
            if (done <= 0) {
                break;
            }
            put += static_cast<std::uint64_t>(done);
            size += static_cast<std::uint64_t>(done);
        }
        ::fsync(fd);
    }
    ::close(fd);
    return free_bytes();
}

bool mounted_fs::make_quota_folder(const std::string& name, std::uint64_t bytes,
                                   std::string& why) const {
    if (kind_ != btrfs) {
        why = "only a btrfs file system is given a quota here";
        return false;
    }
    const std::string log = root_ + "/tool.log";
    const std::string btrfs_tool = tool_path("btrfs");
    const std::string folder = at(name);
    const std::vector<std::vector<std::string>> steps = {
        {btrfs_tool, "quota", "enable", mount_point_},
        {btrfs_tool, "subvolume", "create", folder},
        {btrfs_tool, "qgroup", "limit", std::to_string(bytes), folder},
    };
    for (const std::vector<std::string>& step : steps) {
        const int status = run_tool(step, log);
        if (status != 0) {
            why = status == 127
                      ? "the btrfs tool is not installed (btrfs-progs)"
                      : "btrfs " + step[1] + " " + step[2] + " failed here: " + first_line_of(log);
            return false;
        }
    }
    return true;
}

std::int64_t bytes_held(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(info.st_blocks) * 512;
}

bool copy_with_cp(const std::string& from, const std::string& to) {
    return run_tool({tool_path("cp"), from, to}, "/dev/null") == 0;
}

}  // namespace pax2vok::e2e
