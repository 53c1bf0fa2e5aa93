// The operating system under the converter on Windows: the C runtime's
// descriptors in binary mode, and the Windows calls where they say more.
#include "platform/platform.h"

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
#include <cstddef>
#include <cstdint>

namespace pax2vok {

namespace {

// The largest count one C runtime read or write takes.
unsigned int runtime_count(std::size_t size) {
    return static_cast<unsigned int>(size < INT_MAX ? size : INT_MAX);
}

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

// Files are read in blocks of the full size: no file counts as a regular
// file of a known size.
bool regular_file_size(int, std::uint64_t&) {
    return false;
}

// The files are opened in binary mode: the translation is done here, in the
// converter, and the C runtime's own would double it. Both opens share
// reading and writing with everyone and take no lock.
namespace {

file_facts facts_of_handle(int fd, const BY_HANDLE_FILE_INFORMATION* info) {
    file_facts facts;
    facts.known = true;
    // The console, NUL, a serial port: character devices.
    facts.device = ::GetFileType(handle_of(fd)) == FILE_TYPE_CHAR;
    if (info != nullptr) {
        facts.has_identity = true;
        facts.volume = info->dwVolumeSerialNumber;
        facts.index = static_cast<std::uint64_t>(info->nFileIndexHigh) << 32 | info->nFileIndexLow;
    }
    return facts;
}

}  // namespace

int open_for_reading(const char* name, file_facts& facts) {
    std::wstring wide;
    if (!wide_name(name, wide)) {
        facts.failure = open_failure::bad_name;
        return -1;
    }
    const int fd = ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        facts.failure = open_failure::refused;
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool on_disk = disk_file_information(fd, info);
    // A folder is no file to read, however it came to be opened.
    if (on_disk && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::_close(fd);
        facts.failure = open_failure::folder;
        return -1;
    }
    facts = facts_of_handle(fd, on_disk ? &info : nullptr);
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

file_facts facts_of(int fd) {
    BY_HANDLE_FILE_INFORMATION info{};
    return facts_of_handle(fd, disk_file_information(fd, info) ? &info : nullptr);
}

// Two names for one file (the same name, a hard link, a symbolic link) lead
// to the same volume and the same file index on it.
bool same_regular_file(const file_facts& a, const file_facts& b) {
    return a.has_identity && b.has_identity && a.volume == b.volume && a.index == b.index;
}

// Only a disk file is emptied; the system is asked again, as its facts here
// do not say whether it is one when its information was refused.
bool empty_file(int fd, const file_facts&) {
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

}  // namespace pax2vok
