// Reads of a file or pipe whose first bytes tell how it is to be read
// (text_encoding.h): the first read goes on until they do and skips a mark;
// after a UTF-16 mark every raw read goes into a buffer of its own and comes
// out as UTF-8. The text stream's refill calls read_decoding in place of a
// raw read until the input is known to be taken byte for byte, which a plain
// file is after its first read. Only bytes and buffers here: the raw reads
// come through a function, from a source this step knows nothing of.
#pragma once

#include <cstddef>

#include "c_buffer.h"
#include "text_encoding.h"

namespace pax2vok {

// How the bytes of a file or pipe are read, decided by its first bytes, and
// for UTF-16 the bytes read and not yet turned into UTF-8: [raw_begin,
// raw_end) of raw_bytes, the first page boundary in raw, which is allocated
// once the mark is seen, by the first read. utf16.units, the way's
// step, is set by the one who opens the input and kept by start_decoding.
struct input_decoding {
    text_encoding encoding = text_encoding::undecided;
    utf16_decoder utf16;
    c_buffer<unsigned char> raw;
    unsigned char* raw_bytes = nullptr;
    std::size_t raw_size = 0;
    std::size_t raw_begin = 0;
    std::size_t raw_end = 0;
    // No further raw read is made (the UTF-8 still to come may be more).
    bool raw_ended = false;
    // A raw read failed, or the raw buffer could not be had.
    bool failed = false;
    // The input has ended behind the bytes a read_decoding gave: no raw read
    // is to follow.
    bool input_ended = false;
};

// Makes the decoding of an input that is about to be read from its start.
// A character device's bytes are taken as they come: typed input is never
// looked at for a mark.
void start_decoding(input_decoding& decoding, bool is_device);

// One raw read of the input, from source: the bytes read, 0 at the end of
// the input, -1 for a failure.
using raw_reader = long (*)(void* source, unsigned char* buffer, std::size_t size);

// Up to size bytes of the text at block, from raw reads made by read_raw
// from source, as a raw read gives them: 0 at the end of the input, -1 for a
// failure. Sets decoding.failed, and decoding.input_ended where the input
// ended behind the bytes given.
long read_decoding(input_decoding& decoding, unsigned char* block, std::size_t size,
                   raw_reader read_raw, void* source);

}  // namespace pax2vok
