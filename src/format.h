// The pax and vok formats, each rule stated once. Everything else, the fast
// ways in kernels/ included, names these facts rather than its own 9, 13, ':'
// or 255, and the tests hold every way against a plain model of the same
// rules (tests/model).
//
// Only constants and constexpr functions over bytes: no instructions of any
// processor, no build switch.
#pragma once

#include <cstddef>

namespace pax2vok::format {

// --- Reading the pax file --------------------------------------------------

// A piece is what one read of a line gives: up to and including the first LF,
// but never more than this many bytes, so that an overlong line comes in
// several pieces. The longest piece is also the longest token.
inline constexpr int longest_piece = 255;

// The first 0x1A byte ends the input of a file or pipe; on a character device
// it drops the rest of that device read instead.
inline constexpr unsigned char end_of_input_byte = 0x1A;

// A CR directly followed by a LF is read as one LF; a lone CR stays a CR.
inline constexpr unsigned char carriage_return = '\r';
inline constexpr unsigned char line_feed = '\n';

// --- Data lines ------------------------------------------------------------

// A data line is a piece that begins a line, has at least five bytes, a '#'
// first and a ':' fifth. Offsets are counted from 0 at the '#'.
inline constexpr unsigned char marker = '#';
inline constexpr unsigned char separator = ':';
inline constexpr int separator_offset = 4;
inline constexpr int shortest_data_line = separator_offset + 1;

constexpr bool is_data_line(const unsigned char* bytes, int length, bool starts_line) {
    return starts_line && length >= shortest_data_line && bytes[0] == marker &&
           bytes[separator_offset] == separator;
}

// --- Tokens ----------------------------------------------------------------

// The token of a data line is its '#' and the run of bytes 0x21..0x7F after
// it. Every other byte ends it: control bytes, the blank, NUL, bytes above
// 0x7F, the line end. Taken as a signed byte, a token byte is exactly one
// above the blank, which is how the vector ways compare.
inline constexpr unsigned char last_byte_before_tokens = 0x20;
inline constexpr unsigned char last_token_byte = 0x7F;

// Written as the one signed compare it is, which the compiler does not find
// by itself in the range test; the assert below holds the two together.
constexpr bool is_token_byte(unsigned char byte) {
    return static_cast<signed char>(byte) > static_cast<signed char>(last_byte_before_tokens);
}

constexpr bool token_bytes_are_the_range() {
    for (int byte = 0; byte < 256; ++byte) {
        const bool in_range = byte > last_byte_before_tokens && byte <= last_token_byte;
        if (is_token_byte(static_cast<unsigned char>(byte)) != in_range) {
            return false;
        }
    }
    return true;
}
static_assert(token_bytes_are_the_range());

// The token length of a data line of length bytes: the '#' always belongs
// to it, and the end of the piece ends it too.
constexpr int token_length(const unsigned char* bytes, int length) {
    int at = 1;
    while (at < length && is_token_byte(bytes[at])) {
        ++at;
    }
    return at;
}

// --- Row lines -------------------------------------------------------------

// The token length alone decides what a row line holds: nine (four cells)
// makes a short row, thirteen (eight cells) a full row, and every other
// length an empty row line. The cells are the bytes after the separator.
enum class row_kind { empty, short_row, full_row };

inline constexpr int first_cell = separator_offset + 1;
inline constexpr int short_row_cells = 4;
inline constexpr int full_row_cells = 8;
inline constexpr int short_row_token_length = first_cell + short_row_cells;
inline constexpr int full_row_token_length = first_cell + full_row_cells;
// Both rows that carry cells hold this many bytes before the line end.
inline constexpr int row_size = full_row_cells;
// A short row is widened to eight bytes with this filler after each cell.
inline constexpr unsigned char filler = '0';

constexpr row_kind row_kind_of(int token_length) {
    if (token_length == short_row_token_length) {
        return row_kind::short_row;
    }
    if (token_length == full_row_token_length) {
        return row_kind::full_row;
    }
    return row_kind::empty;
}

// Bytes of a row line before its line end.
constexpr int row_bytes(row_kind kind) {
    return kind == row_kind::empty ? 0 : row_size;
}

// Where byte k (0..7) of a row that carries cells comes from: the offset in
// the token of its cell, or -1 for a filler. A short row is c1 '0' c2 '0'
// c3 '0' c4 '0'; a full row is c1 to c8.
constexpr int row_byte_source(row_kind kind, int k) {
    if (kind == row_kind::short_row) {
        return k % 2 == 0 ? first_cell + k / 2 : -1;
    }
    return first_cell + k;
}

// --- Echo lines ------------------------------------------------------------

// The echo line of a data line is its token, then the tail: ':', the token
// length in decimal (no sign, no leading zero) and the line end.
inline constexpr unsigned char echo_separator = ':';

// --- Lines written ---------------------------------------------------------

// Every line the converter writes, to the vok file, standard output or
// standard error, ends with CR LF.
inline constexpr unsigned char line_end[2] = {carriage_return, line_feed};
inline constexpr int line_end_size = static_cast<int>(sizeof line_end);

// The digits of a token length in decimal.
constexpr int decimal_digits(int value) {
    int digits = 1;
    for (; value >= 10; value /= 10) {
        ++digits;
    }
    return digits;
}

// The longest tail: ':', the digits of the longest token and the line end.
inline constexpr int longest_echo_tail = 1 + decimal_digits(longest_piece) + line_end_size;
// put_echo_tail writes at most three digits.
static_assert(decimal_digits(longest_piece) <= 3);

constexpr unsigned char* put_echo_tail(unsigned char* at, int token_length) {
    *at++ = echo_separator;
    if (token_length >= 100) {
        *at++ = static_cast<unsigned char>('0' + token_length / 100);
    }
    if (token_length >= 10) {
        *at++ = static_cast<unsigned char>('0' + token_length / 10 % 10);
    }
    *at++ = static_cast<unsigned char>('0' + token_length % 10);
    *at++ = line_end[0];
    *at++ = line_end[1];
    return at;
}

// The size of the echo line of a token of the given length.
constexpr int echo_line_size(int token_length) {
    unsigned char tail[longest_echo_tail] = {};
    return token_length + static_cast<int>(put_echo_tail(tail, token_length) - tail);
}

}  // namespace pax2vok::format
