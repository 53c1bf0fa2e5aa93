// A small real file system for one test: a tmpfs; an ext4, ext2, XFS or
// btrfs image made on a file and mounted through a loop device; or an
// overlay whose upper and lower folders are on an ext4 image (the root of a
// container), in a temporary folder of its own. An ext2 file system has no
// extents, and maps a large file through indirect blocks.
// It is unmounted and its folder removed when the object goes, however the
// test ends (a failed assertion returns through the destructor). Mounting
// needs root (CAP_SYS_ADMIN); where it is refused, or where the converter
// runs under an emulator that the test cannot see through, ok() is false and
// why() says why, for GTEST_SKIP.
#pragma once

#include <cstdint>
#include <string>

namespace pax2vok::e2e {

class mounted_fs {
  public:
    enum kind_t { tmpfs, ext4, ext2, xfs, btrfs, overlay };

    mounted_fs(kind_t kind, std::uint64_t size_bytes);
    mounted_fs(const mounted_fs&) = delete;
    mounted_fs& operator=(const mounted_fs&) = delete;
    ~mounted_fs();

    bool ok() const {
        return mounted_;
    }
    const std::string& why() const {
        return why_;
    }
    // The mount point, and a name on the file system.
    const std::string& path() const {
        return mount_point_;
    }
    std::string at(const std::string& name) const {
        return mount_point_ + "/" + name;
    }
    kind_t kind() const {
        return kind_;
    }
    const char* kind_name() const;

    // Writes out what the file system holds in memory (so that its blocks
    // are counted as they stand), then gives its block size and its free
    // blocks as root sees them.
    std::uint64_t block_size() const;
    std::uint64_t free_blocks() const;

    // What one file can take of the empty file system, found by writing a
    // file until the file system refuses more (and removing it again): the
    // bytes it took, and the free blocks left then. Free blocks as statfs
    // counts them include some that no file may take (ext4 keeps back a
    // share for its own metadata, even from root).
    struct full_point {
        std::uint64_t file_bytes = 0;
        std::uint64_t free_blocks = 0;
    };
    full_point fill_once() const;

    // The bytes a file may still take, as an unprivileged user sees them
    // (statvfs's available blocks), once what is in memory is written out.
    std::uint64_t free_bytes() const;
    // Makes a filler file (.filler) of the size that leaves about bytes
    // free, written out to the disk, and gives the bytes free then; 0 when
    // no filler could be made. remove_filler() gives its space back.
    std::uint64_t leave_free(std::uint64_t bytes) const;
    void remove_filler() const;

    // A folder name on the file system whose files may take no more than
    // bytes in all, from a real quota: a btrfs subvolume with a quota group
    // limit, which holds for root too and gives EDQUOT past it. Gives false,
    // and why, where the file system or the kernel has no such quota.
    bool make_quota_folder(const std::string& name, std::uint64_t bytes, std::string& why) const;

  private:
    kind_t kind_;
    bool mounted_ = false;
    std::string why_;
    std::string root_;
    std::string mount_point_;
    // The ext4 under an overlay, mounted apart.
    std::string base_point_;
    std::string image_folder_;
};

// The blocks a file holds, in bytes (what du counts), or -1 when it cannot
// be had.
std::int64_t bytes_held(const std::string& path);

// Copies the file at from to to with the system's cp, as a user would;
// false when cp failed or is missing.
bool copy_with_cp(const std::string& from, const std::string& to);

}  // namespace pax2vok::e2e
