#include "vok_writer.h"

#include <cstring>

namespace pax2vok {

void write_tempo_line(output_stream& vok, int tempo) {
    // Ten digits, a sign and the line end cover any int.
    unsigned char digits[12];
    int count = 0;
    auto magnitude = tempo < 0 ? 0U - static_cast<unsigned>(tempo) : static_cast<unsigned>(tempo);
    do {
        digits[count++] = static_cast<unsigned char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    unsigned char* at = reserve(vok, 16);
    if (tempo < 0) {
        *at++ = '-';
    }
    while (count > 0) {
        *at++ = digits[--count];
    }
    commit(vok, put_line_end(at));
}

void write_row_line(output_stream& vok, const unsigned char* token, int token_length) {
    unsigned char* at = reserve(vok, 10);
    const unsigned char* cells = token + 5;
    if (token_length == short_row_token_length) {
        for (int k = 0; k < 4; ++k) {
            *at++ = cells[k];
            *at++ = '0';
        }
    } else if (token_length == full_row_token_length) {
        std::memcpy(at, cells, 8);
        at += 8;
    }
    commit(vok, put_line_end(at));
}

void write_closing_line(output_stream& vok) {
    commit(vok, put_line_end(reserve(vok, 2)));
}

}  // namespace pax2vok
