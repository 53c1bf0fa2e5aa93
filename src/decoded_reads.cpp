#include "decoded_reads.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "text_encoding.h"

namespace pax2vok {

namespace {

constexpr std::size_t raw_alignment = 4096;

// The UTF-8 of the UTF-16 input, up to size bytes of it at block: what is
// left of the raw bytes read, else what the next raw read gives. Like a raw
// read it gives 0 at the end of the input and -1 for a failure, and what one
// raw read gave as soon as it is decoded, not waiting for more.
long read_utf16(input_decoding& d, unsigned char* block, std::size_t size, raw_reader read_raw,
                void* source) {
    std::size_t written = 0;
    for (;;) {
        if (d.raw_begin != d.raw_end) {
            const decoded step =
                decode_utf16(d.utf16, d.raw_bytes + d.raw_begin, d.raw_end - d.raw_begin,
                             block + written, size - written);
            d.raw_begin += step.taken;
            written += step.written;
            if (d.raw_begin != d.raw_end) {
                // The block is full; the rest comes with the next refill.
                return static_cast<long>(written);
            }
        }
        if (written != 0) {
            return static_cast<long>(written);
        }
        if (d.raw_ended) {
            // What is left of a unit or a pair, then the end.
            written = finish_utf16(d.utf16, block);
            if (written != 0) {
                d.input_ended = true;
                return static_cast<long>(written);
            }
            return d.failed ? -1 : 0;
        }
        const long got = read_raw(source, d.raw_bytes, d.raw_size);
        d.raw_begin = 0;
        d.raw_end = got > 0 ? static_cast<std::size_t>(got) : 0;
        if (got <= 0) {
            d.failed = d.failed || got < 0;
            d.raw_ended = true;
        }
    }
}

// The first refill of a file or pipe: reads until the first bytes tell the
// encoding (they cannot begin a mark, or they hold one, or the input has
// ended), skips the mark, and gives the first bytes of the text as a raw
// read would, or those of its UTF-8 for UTF-16.
long read_deciding(input_decoding& d, unsigned char* block, std::size_t size, raw_reader read_raw,
                   void* source) {
    std::size_t got = 0;
    bool ended = false;
    do {
        const long more = read_raw(source, block + got, size - got);
        if (more <= 0) {
            d.failed = more < 0;
            ended = true;
            break;
        }
        got += static_cast<std::size_t>(more);
    } while (may_begin_mark(block, got));
    const encoding_mark mark = encoding_of(block, got);
    d.encoding = mark.encoding;
    if (mark.encoding == text_encoding::bytes) {
        got -= mark.length;
        std::memmove(block, block + mark.length, got);
        if (got != 0 || ended) {
            if (got != 0 && ended) {
                d.input_ended = true;
            }
            return got != 0 ? static_cast<long>(got) : d.failed ? -1 : 0;
        }
        // Only the mark came so far.
        return read_raw(source, block, size);
    }
    // UTF-16: the rest of what was read is decoded from a buffer of its own,
    // as every later raw read is. The buffer starts at a page boundary: the
    // allocator hands a large block out a few bytes past one (16 on 64-bit
    // Linux), and the kernel copies a read into such an address at a fifth
    // of the speed it has at most other offsets.
    if (!d.raw || d.raw_size != size) {
        void* const raw = std::malloc(size + raw_alignment);
        if (raw == nullptr) {
            // Without the buffer of the raw bytes no UTF-16 can be read: the
            // input ends here, as at a failed read, which has its message.
            d.failed = true;
            return -1;
        }
        d.raw = c_buffer<unsigned char>(static_cast<unsigned char*>(raw));
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(raw);
        d.raw_bytes = d.raw.get() + (raw_alignment - address % raw_alignment) % raw_alignment;
        d.raw_size = size;
    }
    d.utf16.big_endian = mark.encoding == text_encoding::utf16_be;
    d.raw_begin = 0;
    d.raw_end = got - mark.length;
    std::memcpy(d.raw_bytes, block + mark.length, d.raw_end);
    d.raw_ended = ended;
    return read_utf16(d, block, size, read_raw, source);
}

}  // namespace

void start_decoding(input_decoding& decoding, bool is_device) {
    decoding.encoding = is_device ? text_encoding::bytes : text_encoding::undecided;
    // The way's step for the units between lone surrogates stays.
    const utf16_units_decoder units = decoding.utf16.units;
    decoding.utf16 = {};
    decoding.utf16.units = units;
    decoding.raw_begin = 0;
    decoding.raw_end = 0;
    decoding.raw_ended = false;
    decoding.failed = false;
    decoding.input_ended = false;
}

long read_decoding(input_decoding& decoding, unsigned char* block, std::size_t size,
                   raw_reader read_raw, void* source) {
    if (decoding.encoding == text_encoding::undecided) {
        return read_deciding(decoding, block, size, read_raw, source);
    }
    return read_utf16(decoding, block, size, read_raw, source);
}

}  // namespace pax2vok
