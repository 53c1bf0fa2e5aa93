// Reads of a file or pipe whose first bytes tell how it is to be read
// (text_encoding.h): the first read goes on until they do and skips a mark;
// after a UTF-16 mark every raw read goes into a buffer of its own and comes
// out as UTF-8. refill calls read_decoding in place of a raw read until the
// input is known to be taken byte for byte, which a plain file is after its
// first read.
#pragma once

#include <cstddef>

#include "text_stream.h"

namespace pax2vok {

// Makes the decoding of an input that is about to be read from its start.
// A character device's bytes are taken as they come: typed input is never
// looked at for a mark.
void start_decoding(input_decoding& decoding, bool is_device);

// One raw read of the input (the text stream's, from its source or its
// descriptor): the bytes read, 0 at the end of the input, -1 for a failure.
using raw_reader = long (*)(input_stream& in, unsigned char* buffer, std::size_t size);

// Up to size bytes of the text at block, from raw reads made by read_raw, as a
// raw read gives them: 0 at the end of the input, -1 for a failure. Sets
// in.failed, and in.input_ended where the input ended behind the bytes
// given.
long read_decoding(input_stream& in, unsigned char* block, std::size_t size, raw_reader read_raw);

}  // namespace pax2vok
