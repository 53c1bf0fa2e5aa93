#include "text_stream.h"

#include <bit>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decoded_reads.h"
#include "format.h"
#include "kernels/ways.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <string>

#include "wide_text.h"

#include <climits>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pax2vok {

namespace {

#ifdef _WIN32

// The largest count one C runtime read or write takes.
unsigned int runtime_count(std::size_t size) {
    return static_cast<unsigned int>(size < INT_MAX ? size : INT_MAX);
}

// Every descriptor is in binary mode, so the C runtime hands the bytes on as
// they are; a pipe whose writer has gone reads as the end of the input.
long read_descriptor(int fd, unsigned char* buffer, std::size_t size) {
    const int got = ::_read(fd, buffer, runtime_count(size));
    return got < 0 ? -1 : static_cast<long>(got);
}

long write_descriptor(int fd, const unsigned char* bytes, std::size_t size) {
    const int put = ::_write(fd, bytes, runtime_count(size));
    // A write that takes nothing would be retried for ever: a failure.
    return put > 0 ? static_cast<long>(put) : -1;
}

// Space is not set aside ahead here.
bool is_regular_file(int) {
    return false;
}

// Files are read in blocks of the full size here.
std::size_t read_block_size(int) {
    return input_block_size;
}

bool set_aside_space(int, std::uint64_t, std::uint64_t) {
    return false;
}

bool cut_file(int, std::uint64_t) {
    return false;
}

#else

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

// The bytes to ask for by one read of fd: a regular file smaller than one
// block is read in a block of its own size, whole 4 KiB pages of it. Should
// it grow meanwhile, the rest comes in more reads of that size.
std::size_t read_block_size(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) >= input_block_size) {
        return input_block_size;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    return (size / input_small_block + 1) * input_small_block;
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

#endif

long raw_read(input_stream& in, unsigned char* buffer, std::size_t size) {
    if (in.read != nullptr) {
        return in.read(in.context, buffer, size);
    }
    return read_descriptor(in.fd, buffer, size);
}

// The end of the span that find_line_ends looks at next: from scanned, a
// whole number of chunks, or up to end.
inline std::size_t start_span(const input_stream& in) {
    const std::size_t from = in.scanned;
    return in.end - from > line_end_span ? from + line_end_span : in.end;
}

}  // namespace

void find_line_ends(input_stream& in) {
    const std::size_t stop = start_span(in);
    std::uint32_t* const list = in.line_feeds.get();
    const std::uint32_t* const put = in.list_line_ends(in.buffer, in.scanned, stop, list);
    in.scanned = stop;
    in.next_line_feed = 0;
    in.line_feed_count = static_cast<std::size_t>(put - list);
}

namespace {

// An array of count elements from the C allocator, zero-filled when zeroed
// is set. Without it nothing can be done: the process ends, as an uncaught
// bad_alloc would end it. Only what is read before it is written is zeroed:
// for a small file the allocator takes the blocks from its heap, and would
// fill every page of them with zeros, which costs a page fault each.
template <typename T>
c_buffer<T> allocate(std::size_t count, bool zeroed) {
    void* const block = zeroed ? std::calloc(count, sizeof(T)) : std::malloc(count * sizeof(T));
    if (block == nullptr) {
        std::abort();
    }
    return c_buffer<T>(static_cast<T*>(block));
}

}  // namespace

void open_input(input_stream& in, int fd, bool is_device, read_function read, void* context) {
    // Offsets into the block are kept in 32 bits.
    static_assert(input_carry_room + input_block_size + input_slack < (std::size_t{1} << 31));
    in.fd = fd;
    in.is_device = is_device;
    in.read = read;
    in.context = context;
    in.list_line_ends = kernels::chosen_way().list_line_ends;
    const std::size_t block_size = read == nullptr ? read_block_size(fd) : input_block_size;
    if (!in.storage || in.block_size != block_size) {
        in.storage = allocate<unsigned char>(
            input_alignment + input_carry_room + block_size + input_slack, true);
        in.block_size = block_size;
        // The kernel copies a read several times slower into a place that
        // starts in the first 32 bytes of a page (what a large allocation
        // gives), so the block is put where it starts a cache line.
        const auto address = reinterpret_cast<std::uintptr_t>(in.storage.get());
        in.buffer = in.storage.get() + (input_alignment - address % input_alignment);
    }
    if (!in.line_feeds) {
        // Every byte of a span may be a LF, and up to eight offsets more are
        // stored (never used) behind the last.
        in.line_feeds = allocate<std::uint32_t>(line_end_span + 64, false);
    }
    in.begin = input_carry_room;
    in.end = input_carry_room;
    in.scanned = input_carry_room;
    in.complete_lines_end = 0;
    in.next_line_feed = 0;
    in.line_feed_count = 0;
    in.input_ended = false;
    in.at_end = false;
    in.failed = false;
    start_decoding(in.decoding, is_device);
}

bool refill(input_stream& in) {
    unsigned char* const buffer = in.buffer;
    const std::size_t kept = in.end - in.begin;
    // The reader refills only when less than one piece is left.
    assert(kept < input_carry_room);
    const std::size_t front = input_carry_room - kept;
    if (kept != 0 && in.begin != front) {
        std::memmove(buffer + front, buffer + in.begin, kept);
    }
    // The reader refills only once every listed line end is taken, so no
    // listed offset has to move with the bytes; the scan does.
    assert(in.next_line_feed == in.line_feed_count);
    in.scanned = in.scanned - in.begin + front;
    in.begin = front;
    in.end = input_carry_room;
    in.complete_lines_end = 0;

    std::size_t size = 0;
    if (!in.input_ended) {
        unsigned char* const block = buffer + input_carry_room;
        long got = in.decoding.encoding == text_encoding::bytes
                       ? raw_read(in, block, in.block_size)
                       : read_decoding(in, block, in.block_size, raw_read);
        if (got < 0) {
            in.failed = true;
            got = 0;
        }
        size = static_cast<std::size_t>(got);
        if (size == 0) {
            in.input_ended = true;
        }
        // The first 0x1A ends the input of a file or pipe. On a device it
        // drops the rest of this read, and ends the input only when nothing
        // came before it.
        if (size != 0) {
            const void* eof_byte = std::memchr(block, format::end_of_input_byte, size);
            if (eof_byte != nullptr) {
                size =
                    static_cast<std::size_t>(static_cast<const unsigned char*>(eof_byte) - block);
                if (!in.is_device || size == 0) {
                    in.input_ended = true;
                }
            }
        }
        std::memset(block + size, 0, input_slack);
    }
    if (size == 0) {
        in.at_end = true;
        return false;
    }
    in.end = input_carry_room + size;
    return true;
}

void open_output(output_stream& out, int fd, bool flush_each_line, std::size_t capacity,
                 write_function write, void* context) {
    out.fd = fd;
    out.flush_each_line = flush_each_line;
    out.write = write;
    out.context = context;
    if (!out.storage || out.capacity != capacity) {
        // Every byte is stored before it is written out.
        out.storage = allocate<unsigned char>(capacity, false);
    }
    out.capacity = capacity;
    out.used = 0;
    out.failed = false;
    out.written = 0;
    out.set_aside = 0;
    out.setting_aside = false;
}

std::size_t output_capacity_for(const input_stream& in) {
    const std::size_t wanted = 2 * in.block_size;
    if (in.block_size >= input_block_size || wanted >= output_block_size) {
        return output_block_size;
    }
    return wanted > output_least_capacity ? wanted : output_least_capacity;
}

namespace {

// The space set aside at a time: few system calls, and little left to give
// back at the end.
constexpr std::uint64_t space_step = std::uint64_t{4} << 20;

// Sets aside the space of the bytes about to be written, and of space_step
// more, when they go past what is set aside already.
void set_aside_for(output_stream& out, std::size_t size) {
    if (out.written + size <= out.set_aside) {
        return;
    }
    // Not while the file is no larger than one buffer: most files are
    // small, and all of theirs goes out in one write.
    if (out.written + size <= out.capacity) {
        return;
    }
    // Only now is it worth a look at what the file is.
    if (out.set_aside == 0 && !is_regular_file(out.fd)) {
        out.setting_aside = false;
        return;
    }
    // The space of bytes written already is the file system's business.
    const std::uint64_t from = out.set_aside > out.written ? out.set_aside : out.written;
    const std::uint64_t stop = out.written + size + space_step;
    if (set_aside_space(out.fd, from, stop - from)) {
        out.set_aside = stop;
    } else {
        // Full, or not a file system that can: the writes find their own
        // space, as they would anyway.
        out.setting_aside = false;
    }
}

}  // namespace

void set_space_aside(output_stream& out) {
    out.setting_aside = out.write == nullptr;
}

void give_back_space(output_stream& out) {
    if (out.set_aside > out.written) {
        // The size stays: only the blocks past it are given back. A failure
        // leaves them set aside, which loses no byte.
        static_cast<void>(cut_file(out.fd, out.written));
        out.set_aside = out.written;
    }
}

bool flush(output_stream& out) {
    if (out.setting_aside && !out.failed && out.used != 0) {
        set_aside_for(out, out.used);
    }
    std::size_t done = 0;
    while (!out.failed && done < out.used) {
        const unsigned char* from = out.storage.get() + done;
        const std::size_t left = out.used - done;
        const long put = out.write != nullptr ? out.write(out.context, from, left)
                                              : write_descriptor(out.fd, from, left);
        if (put <= 0) {
            out.failed = true;
        } else {
            done += static_cast<std::size_t>(put);
        }
    }
    out.written += done;
    out.used = 0;
    return !out.failed;
}

void write_text(int fd, const char* text) {
    // Messages are short; one line at a time is translated here.
    unsigned char line[512];
    std::size_t used = 0;
    for (const char* at = text;; ++at) {
        const bool done = *at == '\0';
        if (done || used + 2 > sizeof line) {
            std::size_t sent = 0;
            while (sent < used) {
                const long put = write_descriptor(fd, line + sent, used - sent);
                if (put <= 0) {
                    return;
                }
                sent += static_cast<std::size_t>(put);
            }
            used = 0;
        }
        if (done) {
            return;
        }
        if (*at == '\n') {
            line[used++] = '\r';
        }
        line[used++] = static_cast<unsigned char>(*at);
    }
}

#ifdef _WIN32

namespace {

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// The identity and attributes of a file on a disk; false for devices, pipes
// and anything whose information cannot be had.
bool disk_file_information(int fd, BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE handle = handle_of(fd);
    return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_DISK &&
           ::GetFileInformationByHandle(handle, &info) != 0;
}

// A name as the wide-character calls take it.
bool wide_name(const char* name, std::wstring& wide) {
    std::u16string utf16;
    if (!utf16_of_utf8(name, utf16)) {
        return false;
    }
    wide.assign(utf16.begin(), utf16.end());
    return true;
}

}  // namespace

// The files are opened in binary mode: the translation is done here, in the
// converter, and the C runtime's own would double it. Both opens share
// reading and writing with everyone and take no lock.
int open_for_reading(const char* name, bool& is_device) {
    std::wstring wide;
    if (!wide_name(name, wide)) {
        return -1;
    }
    const int fd = ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // A folder is no file to read, however it came to be opened.
    if (disk_file_information(fd, info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::_close(fd);
        return -1;
    }
    // The console, NUL, a serial port: character devices.
    is_device = ::GetFileType(handle_of(fd)) == FILE_TYPE_CHAR;
    return fd;
}

int open_for_writing(const char* name) {
    std::wstring wide;
    if (!wide_name(name, wide)) {
        return -1;
    }
    return ::_wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}

// Two names for one file (the same name, a hard link, a symbolic link) lead
// to the same volume and the same file index on it.
bool same_regular_file(int fd_a, int fd_b) {
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    if (!disk_file_information(fd_a, a) || !disk_file_information(fd_b, b)) {
        return false;
    }
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool empty_file(int fd) {
    if (::GetFileType(handle_of(fd)) != FILE_TYPE_DISK) {
        return true;
    }
    return ::_chsize(fd, 0) == 0;
}

int close_file(int fd) {
    return ::_close(fd) == 0 ? 0 : -1;
}

// A console, and nothing else: NUL, a serial port and the other character
// devices that are no console take blocks, as files and pipes do. (The C
// runtime's _isatty is true for every character device, so that echo lines
// on NUL would each cost a write of their own.)
bool is_terminal(int fd) {
    DWORD mode = 0;
    return ::GetConsoleMode(handle_of(fd), &mode) != 0;
}

void guard_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) == -1) {
            const int null_fd = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
            if (null_fd >= 0 && null_fd != fd) {
                ::_dup2(null_fd, fd);
                ::_close(null_fd);
            }
        }
        // Every line end is written as CR LF here already; in text mode the C
        // runtime would make it CR CR LF.
        ::_setmode(fd, _O_BINARY);
    }
}

// A write to a pipe whose reader has gone fails with an error; there is no
// signal to ignore.
void ignore_broken_pipes() {}

#else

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

#endif

}  // namespace pax2vok
