// The text-stream layer: what a text-mode stream does to the bytes, done by
// the converter itself so that the bytes are the same on every platform.
//
// Reading folds CR LF into LF (wherever the pair falls in the blocks read),
// keeps a lone CR, and ends the input at the first 0x1A byte; on a character
// device a 0x1A drops the rest of that device read instead. Writing ends every
// line with CR LF. Both directions go through large blocks and plain
// descriptor reads and writes, which the system's layer makes
// (platform/platform.h); nothing here depends on the system.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "format.h"
#include "text_encoding.h"

namespace pax2vok {

// A raw byte source or sink other than a descriptor, for tests and fuzzing.
// A read gives the number of bytes read, 0 at the end of the input and -1 on
// failure; a write gives the number of bytes written or -1 on failure.
using read_function = long (*)(void* context, unsigned char* buffer, std::size_t size);
using write_function = long (*)(void* context, const unsigned char* bytes, std::size_t size);

// The owner of a stream's buffer, which comes from the C allocator, not
// operator new, so that the executable needs no C++ run-time library. It
// calls nothing but free, so that even unoptimised code needs no exception
// handler, which would call into that library (std::unique_ptr's parts do).
//
// A buffer may instead be a part of a block owned elsewhere (part_of, see
// share_one_block), which it never frees.
template <typename T>
struct c_buffer {
    T* data = nullptr;
    bool owned = true;

    c_buffer() = default;
    explicit c_buffer(T* block) noexcept : data(block) {}
    c_buffer(const c_buffer&) = delete;
    c_buffer& operator=(const c_buffer&) = delete;
    c_buffer(c_buffer&& other) noexcept : data(other.data), owned(other.owned) {
        other.data = nullptr;
    }
    c_buffer& operator=(c_buffer&& other) noexcept {
        if (this != &other) {
            release();
            data = other.data;
            owned = other.owned;
            other.data = nullptr;
        }
        return *this;
    }
    ~c_buffer() {
        release();
    }
    static c_buffer part_of(T* part) noexcept {
        c_buffer buffer(part);
        buffer.owned = false;
        return buffer;
    }
    void release() noexcept {
        if (owned) {
            std::free(data);
        }
    }

    T* get() const noexcept {
        return data;
    }
    explicit operator bool() const noexcept {
        return data != nullptr;
    }
};

// Bytes asked for by one raw read of the input. Larger blocks gain nothing;
// much smaller ones cost a system call and a refill too often. A regular
// file of less than input_least_block is read in a block of its own size
// (rounded up to input_small_block), which a small file then costs no more
// memory than it needs; a larger one that is not large gets a block between
// the two (read_block_for).
inline constexpr std::size_t input_block_size = 256 * 1024;
inline constexpr std::size_t input_small_block = 4096;
inline constexpr std::size_t input_least_block = 16 * 1024;
// Room kept in front of each block for the unread bytes of the block before:
// at most a piece (one of 255 bytes that ends in a CR waits for the byte
// after it), and the byte before them, which a lister loads. Each block is
// read to the same place, just behind this room, so that it starts aligned.
inline constexpr std::size_t input_carry_room = 512;
static_assert(input_carry_room >= static_cast<std::size_t>(format::longest_piece) + 1);
// The block layout starts at a multiple of this in memory, and so does each
// block read, the carry room being a multiple of it too.
inline constexpr std::size_t input_alignment = 64;
static_assert(input_carry_room % input_alignment == 0);
// Bytes behind the data that may be loaded (never used) by scans that look
// at several bytes at once: up to two chunks of 64 bytes past the last one
// that holds data (a finder looks at the chunk after each chunk, and a
// line's 16 bytes may start in the last). They stay zero.
inline constexpr std::size_t input_slack = 128;
// The line ends are listed this many bytes of input at a time: a list that
// stays in the first-level cache, and one mispredicted branch per span
// rather than one per line.
inline constexpr std::size_t line_end_span = 4096;

// Folds the CR LF pairs of bytes [from, stop) of a block and lists the
// offsets of its LF bytes; one of the fast ways (see kernels/ways.h).
using line_end_lister = std::uint32_t* (*)(unsigned char* buffer, std::size_t from,
                                           std::size_t stop, std::uint32_t* list);

// How the bytes of a file or pipe are read, decided by its first bytes
// (text_encoding.h, decoded_reads.h), and for UTF-16 the bytes read and not
// yet turned into UTF-8: [raw_begin, raw_end) of raw, which is allocated
// once the mark is seen, by the first refill.
struct input_decoding {
    text_encoding encoding = text_encoding::undecided;
    utf16_decoder utf16;
    c_buffer<unsigned char> raw;
    std::size_t raw_size = 0;
    std::size_t raw_begin = 0;
    std::size_t raw_end = 0;
    // No further raw read is made (the UTF-8 still to come may be more).
    bool raw_ended = false;
};

struct input_stream {
    int fd = -1;
    // A character device (a terminal): 0x1A follows the console rule, and
    // every device read is handed on as soon as it comes.
    bool is_device = false;
    // When set, raw reads go here instead of to fd.
    read_function read = nullptr;
    void* context = nullptr;

    c_buffer<unsigned char> storage;
    // Where offset 0 of the block layout is: the first byte of storage that
    // starts a cache line (input_alignment bytes are allocated for it).
    unsigned char* buffer = nullptr;
    // Bytes not yet taken: [begin, end) of storage. The 0x1A rule has been
    // applied to them. A CR LF pair is folded when its LF is listed for
    // read_piece (find_line_ends: the CR is overwritten by a LF), so that
    // the pair is always seen whole, wherever the block bounds fell. The
    // spans of complete lines need no folding: a CR ends a token as a LF
    // does.
    std::size_t begin = 0;
    std::size_t end = 0;
    // The offsets in storage of the LF bytes found in [begin, scanned), in
    // order; [next_line_feed, line_feed_count) of them are still ahead. They
    // are listed by list_line_ends, the lister of the run's way.
    line_end_lister list_line_ends = nullptr;
    c_buffer<std::uint32_t> line_feeds;
    std::size_t next_line_feed = 0;
    std::size_t line_feed_count = 0;
    std::size_t scanned = 0;
    // One past the last LF of [begin, end) once take_line_span has looked
    // for it in this block, else 0: the complete lines ahead end there.
    std::size_t complete_lines_end = 0;
    // No further raw read is made: the end of the input, a 0x1A on a file or
    // pipe, or a failed read.
    bool input_ended = false;
    // The end-of-file indicator: set by the refill that finds the input ended
    // and adds no byte.
    bool at_end = false;
    // A raw read failed (not the end of the input).
    bool failed = false;
    // Bytes asked for by one raw read: input_block_size, or less for a small
    // regular file (see open_input).
    std::size_t block_size = 0;
    // Taken as they are read (text_encoding::bytes), or else still to be
    // decided or decoded (read_decoding) before the block gets them.
    input_decoding decoding;
};

// The bytes to ask for by one read of a file (size_known, of size bytes): a
// regular file of less than input_least_block is read in a block of its own
// size, whole 4 KiB pages of it. Up to 16 MiB a file gets a block of about
// the square root of 1024 times its size (a power of two from
// input_least_block up), above that, or when the size is not known, the full
// block. Every page of the buffers costs a fault when it is first touched
// (several microseconds each), every block a read and the writes it makes:
// the smaller blocks cost a 1 MB file a third of the faults, for a few more
// reads and writes. Should the file grow meanwhile, the rest comes in more
// reads of that size.
std::size_t read_block_for(bool size_known, std::uint64_t size);

// Prepares a stream over a descriptor or, when read is given, over that
// source, whose line ends list_line_ends lists (the way of the run). The
// block is block_size bytes, or where that is 0, what suits the descriptor
// (read_block_for its file; input_block_size for a source). Allocates the stream's block once
// (again only when its size has to change); nothing is allocated later.
void open_input(input_stream& in, int fd, bool is_device, line_end_lister list_line_ends,
                read_function read = nullptr, void* context = nullptr, std::size_t block_size = 0);

// Keeps the unread bytes (moved to the front, just before the new block) and
// appends at least one newly read byte, the 0x1A rule applied. For a file or
// pipe, the first refill reads until the first bytes tell the encoding; a
// UTF-8 mark is skipped, and UTF-16 comes as UTF-8. Gives false,
// and sets the end-of-file indicator, when the input has ended and no byte
// was added. The list of line ends starts afresh from begin.
bool refill(input_stream& in);

// Lists the line ends of the next span of [scanned, end) and makes them the
// ones ahead. Called when every listed line end has been taken.
void find_line_ends(input_stream& in);

// Bytes gathered by an output stream before they are written out.
inline constexpr std::size_t output_block_size = 256 * 1024;
// The least of them: an output buffer is sized to the input it comes from
// (output_capacity_for), but never below this, which the writers' room needs
// (kernels/ways.h). Two such buffers with a small file's block and list of
// line ends stay below the size from which the C allocator maps a block of
// its own (128 KiB in glibc): they come from the heap it grows once anyway.
inline constexpr std::size_t output_least_capacity = 48 * 1024;
// The least that a test gives instead (run_frame.h), so that a few kilobytes
// of output already cross buffer bounds.
inline constexpr std::size_t output_test_capacity = 4096;

// The capacity of the output buffers for the bytes converted from in: twice
// its block (an echo line is at most twice as long as its piece, a row line
// is shorter: a buffer holds all that a file read whole gives), at least
// output_least_capacity and at most output_block_size. Buffers as large as
// the block instead cost a 10 MB dense file more in its many writes than
// they save in faults.
std::size_t output_capacity_for(const input_stream& in);
std::size_t output_capacity_for_block(std::size_t block_size);

struct output_stream {
    int fd = -1;
    // Write out the buffer after every line (standard output on a terminal).
    bool flush_each_line = false;
    // When set, writes go here instead of to fd.
    write_function write = nullptr;
    void* context = nullptr;

    c_buffer<unsigned char> storage;
    std::size_t used = 0;
    std::size_t capacity = 0;
    // A write failed; what follows is dropped, and the stream stays failed.
    bool failed = false;
};

void open_output(output_stream& out, int fd, bool flush_each_line, std::size_t capacity,
                 write_function write = nullptr, void* context = nullptr);

// Writes out the whole buffer. Gives false once any write has failed.
bool flush(output_stream& out);

// Gives in and both output streams their buffers as parts of one block from
// the C allocator (owned by block from then on): the input block of
// block_size with its list of line ends, and output buffers of
// output_capacity_for that block. open_input and open_output, called with
// those sizes, then allocate nothing. One allocation makes the allocator
// grow its heap once, or map the block, where separate ones take a system
// call each. Gives false, and leaves the streams as they were, when the
// allocator has no memory.
bool share_one_block(c_buffer<unsigned char>& block, input_stream& in, std::size_t block_size,
                     output_stream& vok, output_stream& echo);

// Makes room for at least size bytes in the buffer (size <= capacity) and
// gives where they go. The caller stores them and calls commit.
inline unsigned char* reserve(output_stream& out, std::size_t size) {
    if (out.capacity - out.used < size) {
        flush(out);
    }
    return out.storage.get() + out.used;
}

inline void commit(output_stream& out, const unsigned char* stop) {
    out.used = static_cast<std::size_t>(stop - out.storage.get());
}

// Where the next bytes of an output stream go, for a loop that writes many
// lines: it keeps the place in locals, which the compiler can hold in
// registers, where the stream's own fields would be loaded again after every
// byte stored (a byte store may alias anything).
struct output_place {
    unsigned char* at = nullptr;
    unsigned char* room_end = nullptr;
};

inline output_place load_place(output_stream& out) {
    unsigned char* const storage = out.storage.get();
    return {storage + out.used, storage + out.capacity};
}

inline void store_place(output_stream& out, const output_place& place) {
    commit(out, place.at);
}

// Makes room for at least size bytes at place (size <= capacity), writing the
// buffer out when it lacks them.
inline void make_room(output_stream& out, output_place& place, std::size_t size) {
    if (static_cast<std::size_t>(place.room_end - place.at) < size) [[unlikely]] {
        store_place(out, place);
        flush(out);
        place = load_place(out);
    }
}

// The line end of every line the converter writes (format::line_end).
inline unsigned char* put_line_end(unsigned char* at) {
    // One two-byte store of a constant: the compiler may otherwise load the
    // pair from wherever it finds those bytes in memory.
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint16_t pair = format::line_end[0] | format::line_end[1] << 8;
        std::memcpy(at, &pair, sizeof pair);
    } else {
        at[0] = format::line_end[0];
        at[1] = format::line_end[1];
    }
    return at + format::line_end_size;
}

// Writes a text to a descriptor at once, each LF as CR LF, retrying short
// writes. The result is not looked at by any caller: it is for messages.
void write_text(int fd, const char* text);

}  // namespace pax2vok
