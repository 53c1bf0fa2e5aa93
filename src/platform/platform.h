// The operating system under the converter, one file per system as kernels/
// has one per instruction set: posix.cpp (Linux and the other POSIX
// systems) and windows.cpp; the build compiles the one of its system. The
// rest of the converter calls nothing of the system but these.
//
// Descriptors are the C library's (on Windows the C runtime's, every one in
// binary mode: the text translation is the converter's own, text_stream.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pax2vok {

// --- Reading and writing -----------------------------------------------------

// One raw read: the number of bytes read, 0 at the end of the input, -1 on a
// failure. Interrupted and would-block reads are retried.
long read_descriptor(int fd, unsigned char* buffer, std::size_t size);
// One raw write: the number of bytes written (at least one), or -1.
long write_descriptor(int fd, const unsigned char* bytes, std::size_t size);

// --- Files -------------------------------------------------------------------

// Why open_for_reading gave -1: one message covers them all for a user, but
// a caller (a test, a later message) can tell them apart.
enum class open_failure : unsigned char {
    none,
    // The system refused the name: no such file, no permission, ...
    refused,
    // A folder, which may open but is no file to read.
    folder,
    // A name the system cannot be given (on Windows, bytes that are no
    // UTF-8, so no wide name).
    bad_name,
};

// What the system tells of an open file, asked once and handed on as plain
// data to every check that needs it.
struct file_facts {
    // The system answered; nothing below is known otherwise.
    bool known = false;
    // A character device (a terminal, the null device).
    bool device = false;
    // The file is told apart from every other by volume and index: a regular
    // file (on Windows, any disk file).
    bool has_identity = false;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    // A regular file of this size; false wherever the system's answer is not
    // used (Windows).
    bool size_known = false;
    std::uint64_t size = 0;
    // Set by open_for_reading where it gives -1.
    open_failure failure = open_failure::none;
};

// Opening, closing and telling files apart. Each gives -1 on failure.
// A name is bytes handed to the system as they are; on Windows it is the
// wide name of the command line in UTF-8 (see wide_text.h), opened through
// the wide-character calls, so that any name a file can have is reached.
// Opening for reading tells the facts of the file opened as well.
int open_for_reading(const char* name, file_facts& facts);
// Opens or creates the file without emptying it yet; see empty_file.
int open_for_writing(const char* name);
file_facts facts_of(int fd);
// True when both stand for the same regular file.
bool same_regular_file(const file_facts& a, const file_facts& b);
// Empties a regular file, whose facts are given; other files (devices,
// pipes) are left alone.
bool empty_file(int fd, const file_facts& facts);
int close_file(int fd);
// The size of a regular file; false for anything else, and wherever the
// system's answer is not used (Windows).
bool regular_file_size(int fd, std::uint64_t& size);

// --- The process -------------------------------------------------------------

// A terminal, or on Windows a console: where echo lines go out one by one.
bool is_terminal(int fd);
// Gives each of the standard descriptors 0, 1 and 2 that is closed the null
// device, so that no file opened later takes its number: echo lines must
// never land in the vok file. Called before anything else; on POSIX the
// look is made by open_for_reading instead, whose descriptor is the lowest
// one free: only when it is one of 0, 1 and 2 is the file opened again after
// the guard, and nothing else costs a system call.
void guard_standard_descriptors();
// A failed write to a closed pipe is reported as an error, not a signal.
void ignore_broken_pipes();

}  // namespace pax2vok
