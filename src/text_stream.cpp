#include "text_stream.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "decoded_reads.h"
#include "format.h"
#include "platform/platform.h"

namespace pax2vok {

std::size_t read_block_for(bool size_known, std::uint64_t size) {
    if (!size_known) {
        return input_block_size;
    }
    if (size < input_least_block) {
        return (static_cast<std::size_t>(size) / input_small_block + 1) * input_small_block;
    }
    // The least power of two whose square is 1024 times the size or more
    // (divided rather than multiplied, which no size can overflow).
    std::size_t block = input_least_block;
    while (block < input_block_size && std::uint64_t{block} * block / 1024 < size) {
        block *= 2;
    }
    return block;
}

namespace {

std::size_t read_block_size(int fd) {
    std::uint64_t size = 0;
    const bool known = regular_file_size(fd, size);
    return read_block_for(known, size);
}

long raw_read(input_stream& in, unsigned char* buffer, std::size_t size) {
    if (in.read != nullptr) {
        return in.read(in.context, buffer, size);
    }
    return read_descriptor(in.fd, buffer, size);
}

// The same for the decoding step, which knows the stream only as a source.
long raw_read_of_stream(void* stream, unsigned char* buffer, std::size_t size) {
    return raw_read(*static_cast<input_stream*>(stream), buffer, size);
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
// bad_alloc would end it. Only callers that open a stream alone come here
// (the tests, the model, the fuzzer, the micro-benchmark): the program's run
// has its buffers from share_one_block, whose failure has its message.
// Only what is read before it is written is zeroed:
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

// Every byte of a span may be a LF, and up to eight offsets more are stored
// (never used) behind the last.
constexpr std::size_t line_feed_list_size = line_end_span + 64;

constexpr std::size_t input_storage_size(std::size_t block_size) {
    return input_alignment + input_carry_room + block_size + input_slack;
}

void set_input_storage(input_stream& in, c_buffer<unsigned char> storage,
                       std::size_t block_size) noexcept {
    in.storage = std::move(storage);
    in.block_size = block_size;
    // The kernel copies a read several times slower into a place that
    // starts in the first 32 bytes of a page (what a large allocation
    // gives), so the block is put where it starts a cache line.
    const auto address = reinterpret_cast<std::uintptr_t>(in.storage.get());
    in.buffer = in.storage.get() + (input_alignment - address % input_alignment);
}

}  // namespace

bool share_one_block(c_buffer<unsigned char>& block, input_stream& in, std::size_t block_size,
                     output_stream& vok, output_stream& echo) {
    const std::size_t capacity = output_capacity_for_block(block_size);
    // The list first, where the allocator's alignment suits its offsets;
    // every part a whole number of cache lines.
    constexpr std::size_t list_bytes = line_feed_list_size * sizeof(std::uint32_t);
    const std::size_t input_bytes = input_storage_size(block_size);
    static_assert(list_bytes % input_alignment == 0);
    static_assert(input_storage_size(0) % input_alignment == 0);
    void* const whole = std::malloc(list_bytes + input_bytes + 2 * capacity);
    if (whole == nullptr) {
        return false;
    }
    auto* const bytes = static_cast<unsigned char*>(whole);
    // Only the input's part is read before it is written (see allocate).
    std::memset(bytes + list_bytes, 0, input_bytes);
    in.line_feeds = c_buffer<std::uint32_t>::part_of(static_cast<std::uint32_t*>(whole));
    set_input_storage(in, c_buffer<unsigned char>::part_of(bytes + list_bytes), block_size);
    vok.storage = c_buffer<unsigned char>::part_of(bytes + list_bytes + input_bytes);
    vok.capacity = capacity;
    echo.storage = c_buffer<unsigned char>::part_of(bytes + list_bytes + input_bytes + capacity);
    echo.capacity = capacity;
    block = c_buffer<unsigned char>(bytes);
    return true;
}

void open_input(input_stream& in, int fd, bool is_device, line_end_lister list_line_ends,
                read_function read, void* context, std::size_t block_size) {
    // Offsets into the block are kept in 32 bits.
    static_assert(input_carry_room + input_block_size + input_slack < (std::size_t{1} << 31));
    in.fd = fd;
    in.is_device = is_device;
    in.read = read;
    in.context = context;
    in.list_line_ends = list_line_ends;
    if (block_size == 0) {
        block_size = read == nullptr ? read_block_size(fd) : input_block_size;
    }
    // Offsets into the block are kept in 32 bits (asserted above).
    assert(block_size <= input_block_size);
    if (!in.storage || in.block_size != block_size) {
        set_input_storage(in, allocate<unsigned char>(input_storage_size(block_size), true),
                          block_size);
    }
    if (!in.line_feeds) {
        in.line_feeds = allocate<std::uint32_t>(line_feed_list_size, false);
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
    // The reader refills only when at most a piece is left (the carry room
    // is asserted to hold it).
    assert(kept <= static_cast<std::size_t>(format::longest_piece));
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
        long got = 0;
        if (in.decoding.encoding == text_encoding::bytes) {
            got = raw_read(in, block, in.block_size);
        } else {
            got = read_decoding(in.decoding, block, in.block_size, raw_read_of_stream, &in);
            in.failed = in.failed || in.decoding.failed;
            in.input_ended = in.decoding.input_ended;
        }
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
}

std::size_t output_capacity_for_block(std::size_t block_size) {
    static_assert(output_least_capacity >= 2 * input_least_block);
    static_assert(output_block_size == input_block_size);
    if (block_size >= input_block_size / 2) {
        return output_block_size;
    }
    return 2 * block_size > output_least_capacity ? 2 * block_size : output_least_capacity;
}

std::size_t output_capacity_for(const input_stream& in) {
    return output_capacity_for_block(in.block_size);
}

bool flush(output_stream& out) {
    std::size_t done = 0;
    while (!out.failed && done < out.used) {
        const unsigned char* from = out.storage.get() + done;
        const std::size_t left = out.used - done;
        const long put = out.write != nullptr ? out.write(out.context, from, left)
                                              : write_descriptor(out.fd, from, left);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else {
            // A full disk, a quota run out, a closed pipe: whatever the
            // cause, nothing after it is written.
            out.failed = true;
        }
    }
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

}  // namespace pax2vok
