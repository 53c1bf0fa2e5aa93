#include "pax_reader.h"

#include <cstring>

namespace pax2vok {

int read_piece(pax_file& pax, piece& out) {
    input_stream& in = pax.in;
    for (;;) {
        const std::size_t left = in.end - in.begin;
        const unsigned char* at = in.storage.get() + in.begin;
        const std::size_t look = left < max_piece_length ? left : max_piece_length;
        const void* line_end = std::memchr(at, '\n', look);
        std::size_t length = 0;
        if (line_end != nullptr) {
            length = static_cast<std::size_t>(static_cast<const unsigned char*>(line_end) - at) + 1;
        } else if (left >= max_piece_length) {
            length = max_piece_length;
        } else if (!refill(in)) {
            // The input has ended: what is left, if anything, is the last piece
            // (refill has moved it to the front).
            at = in.storage.get() + in.begin;
            length = left;
            if (length == 0) {
                return 0;
            }
        } else {
            continue;
        }
        out.bytes = at;
        out.length = static_cast<int>(length);
        out.starts_line = pax.at_line_start;
        pax.at_line_start = at[length - 1] == '\n';
        in.begin += length;
        return out.length;
    }
}

int cut_token(const piece& p) {
    int length = 1;
    while (length < p.length && static_cast<signed char>(p.bytes[length]) > 0x20) {
        ++length;
    }
    return length;
}

namespace {

unsigned char* put_decimal(unsigned char* at, int value) {
    if (value >= 100) {
        *at++ = static_cast<unsigned char>('0' + value / 100);
    }
    if (value >= 10) {
        *at++ = static_cast<unsigned char>('0' + value / 10 % 10);
    }
    *at++ = static_cast<unsigned char>('0' + value % 10);
    return at;
}

}  // namespace

void print_echo_line(output_stream& out, const unsigned char* token, int token_length) {
    const auto size = static_cast<std::size_t>(token_length);
    // The token, ':', up to three digits and the line end.
    unsigned char* at = reserve(out, size + 6);
    std::memcpy(at, token, size);
    at += size;
    *at++ = ':';
    at = put_decimal(at, token_length);
    commit(out, put_line_end(at));
    if (out.flush_each_line) {
        flush(out);
    }
}

}  // namespace pax2vok
