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

#include "c_buffer.h"
#include "decoded_reads.h"
#include "format.h"
#include "kernels/interface.h"
#include "output_stream.h"
#include "text_encoding.h"

namespace pax2vok {

// A raw byte source other than a descriptor, for tests and fuzzing. A read
// gives the number of bytes read, 0 at the end of the input and -1 on
// failure.
using read_function = long (*)(void* context, unsigned char* buffer, std::size_t size);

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

// The capacity of the output buffers for the bytes converted from in: twice
// its block (an echo line is at most twice as long as its piece, a row line
// is shorter: a buffer holds all that a file read whole gives), at least
// output_least_capacity and at most output_block_size. Buffers as large as
// the block instead cost a 10 MB dense file more in its many writes than
// they save in faults.
std::size_t output_capacity_for(const input_stream& in);
std::size_t output_capacity_for_block(std::size_t block_size);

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

// Writes a text to a descriptor at once, each LF as CR LF, retrying short
// writes. The result is not looked at by any caller: it is for messages.
void write_text(int fd, const char* text);

}  // namespace pax2vok
