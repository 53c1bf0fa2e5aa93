// The text-stream layer: what a text-mode stream does to the bytes, done by
// the converter itself so that the bytes are the same on every platform.
//
// Reading folds CR LF into LF (wherever the pair falls in the blocks read),
// keeps a lone CR, and ends the input at the first 0x1A byte; on a character
// device a 0x1A drops the rest of that device read instead. Writing ends every
// line with CR LF. Both directions go through large blocks and plain
// descriptor reads and writes.
#pragma once

#include <cstddef>
#include <memory>

namespace pax2vok {

// A raw byte source or sink other than a descriptor, for tests and fuzzing.
// A read gives the number of bytes read, 0 at the end of the input and -1 on
// failure; a write gives the number of bytes written or -1 on failure.
using read_function = long (*)(void* context, unsigned char* buffer, std::size_t size);
using write_function = long (*)(void* context, const unsigned char* bytes, std::size_t size);

// Bytes asked for by one raw read of the input.
inline constexpr std::size_t input_block_size = 256 * 1024;
// Room kept in front of each block for the unread bytes of the block before
// (less than one piece) and a CR held back from it.
inline constexpr std::size_t input_carry_room = 512;
// Bytes behind the translated data that may be loaded (never used) by scans
// that look at several bytes at once.
inline constexpr std::size_t input_slack = 64;

struct input_stream {
    int fd = -1;
    // A character device (a terminal): 0x1A follows the console rule, and
    // every device read is handed on as soon as it comes.
    bool is_device = false;
    // When set, raw reads go here instead of to fd.
    read_function read = nullptr;
    void* context = nullptr;

    std::unique_ptr<unsigned char[]> storage;
    // Translated bytes not yet taken: [begin, end) of storage.
    std::size_t begin = 0;
    std::size_t end = 0;
    // The last raw byte so far was a CR; the next byte decides what it is.
    bool pending_cr = false;
    // No further raw read is made: the end of the input, a 0x1A on a file or
    // pipe, or a failed read.
    bool input_ended = false;
    // The end-of-file indicator: set once the input has ended and every
    // translated byte has been handed out in a refill.
    bool at_end = false;
    // A raw read failed (not the end of the input).
    bool failed = false;
};

// Prepares a stream over a descriptor or, when read is given, over that
// source. Allocates the stream's block once; nothing is allocated later.
void open_input(input_stream& in, int fd, bool is_device, read_function read = nullptr,
                void* context = nullptr);

// Keeps the unread bytes (moved to the front) and appends at least one newly
// translated byte. Gives false, and sets the end-of-file indicator, when the
// input has ended and no byte was added.
bool refill(input_stream& in);

// Bytes gathered by an output stream before they are written out.
inline constexpr std::size_t output_block_size = 256 * 1024;

struct output_stream {
    int fd = -1;
    // Write out the buffer after every line (standard output on a terminal).
    bool flush_each_line = false;
    // When set, writes go here instead of to fd.
    write_function write = nullptr;
    void* context = nullptr;

    std::unique_ptr<unsigned char[]> storage;
    std::size_t used = 0;
    std::size_t capacity = 0;
    // A write failed; what follows is dropped, and the stream stays failed.
    bool failed = false;
};

void open_output(output_stream& out, int fd, bool flush_each_line, std::size_t capacity,
                 write_function write = nullptr, void* context = nullptr);

// Writes out the whole buffer. Gives false once any write has failed.
bool flush(output_stream& out);

// Makes room for at least size bytes in the buffer (size <= capacity) and
// gives where they go. The caller stores them and calls commit.
inline unsigned char* reserve(output_stream& out, std::size_t size) {
    if (out.capacity - out.used < size) {
        flush(out);
    }
    return out.storage.get() + out.used;
}

inline void commit(output_stream& out, unsigned char* stop) {
    out.used = static_cast<std::size_t>(stop - out.storage.get());
}

// The line end of every line the converter writes.
inline unsigned char* put_line_end(unsigned char* at) {
    at[0] = '\r';
    at[1] = '\n';
    return at + 2;
}

// Writes a text to a descriptor at once, each LF as CR LF, retrying short
// writes. The result is not looked at by any caller: it is for messages.
void write_text(int fd, const char* text);

// Opening, closing and telling files apart. Each gives -1 on failure.
int open_for_reading(const char* name, bool& is_device);
// Opens or creates the file without emptying it yet; see empty_file.
int open_for_writing(const char* name);
// True when both descriptors stand for the same regular file.
bool same_regular_file(int fd_a, int fd_b);
// Empties a regular file; other files (devices, pipes) are left alone.
bool empty_file(int fd);
int close_file(int fd);
bool is_terminal(int fd);
// Gives each of the standard descriptors 0, 1 and 2 that is closed the null
// device, so that no file opened later takes its number: echo lines must
// never land in the vok file.
void guard_standard_descriptors();
// A failed write to a closed pipe is reported as an error, not a signal.
void ignore_broken_pipes();

}  // namespace pax2vok
