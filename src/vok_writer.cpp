/*
 * Puts the tempo and closing lines straight into room that reserve hands out, then passes commit
 * the end position that put_line_end returns.
 */
#include "vok_writer.h"

#include <cstring>

namespace pax2vok {

void write_tempo_line(output_stream& vok, int tempo) {
    // Ten digits, a sign and the line end cover any int.
    unsigned char digits[12];
    int count = 0;
    // Subtracting from 0U gives the magnitude of INT_MIN too, whose negation as an int would
    // overflow.
    auto magnitude = tempo < 0 ? 0U - static_cast<unsigned>(tempo) : static_cast<unsigned>(tempo);
    // The lowest digit comes first, so 120 is stored as 0, 2, 1 and copied out backwards; 0 still
    // gives one digit.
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

void write_closing_line(output_stream& vok) {
    commit(vok, put_line_end(reserve(vok, 2)));
}

}  // namespace pax2vok
