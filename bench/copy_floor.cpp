// What a conversion costs the system alone: reads a file in 256 KiB blocks
// and, as it goes, writes as many bytes to a new file and to standard output
// as pax2vok writes to the vok file and as echo lines, in blocks of the same
// size, doing nothing else with them. The benchmark times it beside pax2vok:
// the difference is the converter's own work.
//
//   copy_floor IN OUT VOK_BYTES ECHO_BYTES
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t block_size = 256 * 1024;

bool write_all(int fd, const unsigned char* bytes, std::size_t size) {
    while (size != 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put <= 0) {
            return false;
        }
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// Writes out whole blocks of what is due by now, the rest at the end.
struct sink {
    int fd;
    std::uint64_t total;
    std::uint64_t written = 0;

    bool catch_up(const unsigned char* bytes, std::uint64_t read, std::uint64_t in_size,
                  bool last) {
        const std::uint64_t due = last ? total : total * read / (in_size == 0 ? 1 : in_size);
        while (written + block_size <= due || (last && written < due)) {
            const std::uint64_t size = due - written < block_size ? due - written : block_size;
            if (!write_all(fd, bytes, static_cast<std::size_t>(size))) {
                return false;
            }
            written += size;
        }
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: copy_floor IN OUT VOK_BYTES ECHO_BYTES\n", stderr);
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY);
    struct stat info {};
    if (in < 0 || ::fstat(in, &info) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) {
        std::perror(argv[2]);
        return 1;
    }
    const auto in_size = static_cast<std::uint64_t>(info.st_size);
    sink vok{out, std::strtoull(argv[3], nullptr, 10)};
    sink echo{1, std::strtoull(argv[4], nullptr, 10)};
    // Page-aligned: the kernel copies into a buffer that starts in the first
    // 32 bytes of a page several times slower (what malloc gives for large
    // blocks), which would make the floor too high. The process's end frees
    // it: an owner object would bring in the C++ run-time library for its
    // unwinding, whose loading a small file's floor would time.
    auto* const block = static_cast<unsigned char*>(std::aligned_alloc(4096, block_size));
    if (block == nullptr) {
        return 1;
    }
    std::uint64_t read = 0;
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, block, block_size);
        if (got < 0) {
            std::perror(argv[1]);
            return 1;
        }
        read += static_cast<std::uint64_t>(got);
        const bool last = got == 0;
        ok = vok.catch_up(block, read, in_size, last) && ok;
        // Standard output may be a closed pipe: its failures change nothing.
        echo.catch_up(block, read, in_size, last);
        if (last) {
            break;
        }
    }
    if (::close(out) != 0 || !ok) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
