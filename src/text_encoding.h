// The encodings a pax file comes in, as editors and shells save it, told by
// the mark at its start: a UTF-8 mark is skipped, and UTF-16 (little- or
// big-endian, with its mark) is turned into UTF-8 as it is read, so that the
// reading rules (CR LF, 0x1A, pieces, tokens) then apply to the UTF-8 bytes
// exactly as to a UTF-8 file. Without a mark the bytes are read as they are.
//
// Plain functions over bytes in memory: no reads, no allocation. The text
// stream (text_stream.cpp) calls them on the blocks it reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pax2vok {

enum class text_encoding : unsigned char {
    // Nothing has been read yet.
    undecided,
    // The bytes are read as they are: no mark, a UTF-8 mark (skipped), or a
    // character device, whose typed bytes are never looked at for a mark.
    bytes,
    utf16_le,
    utf16_be,
};

// The marks, and the longest of them: the bytes that must have been read (or
// the input have ended) before the encoding is known.
inline constexpr unsigned char utf8_mark[] = {0xEF, 0xBB, 0xBF};
inline constexpr unsigned char utf16_le_mark[] = {0xFF, 0xFE};
inline constexpr unsigned char utf16_be_mark[] = {0xFE, 0xFF};
inline constexpr std::size_t longest_mark = sizeof utf8_mark;

// True while the first bytes read could still be the start of a mark: fewer
// bytes than a mark, and each as that mark begins. More must be read (unless
// the input has ended) before encoding_of can tell.
bool may_begin_mark(const unsigned char* bytes, std::size_t size);

struct encoding_mark {
    text_encoding encoding = text_encoding::bytes;
    // The bytes of the mark, which are skipped (0: no mark).
    std::size_t length = 0;
};

// The encoding that the first bytes of the input give, and its mark.
encoding_mark encoding_of(const unsigned char* bytes, std::size_t size);

// The step that takes the code units between lone surrogates: turns the first
// units of the units code units at from (big- or little-endian) into their
// UTF-8 at to, which has room bytes (the bytes past those written, within
// the room, it may write over), and gives how many units it took and bytes
// it wrote. It takes every unit, and every pair of a high surrogate and a
// low one, up to the first other surrogate (0xD800-0xDFFF, alone or a
// high one at the end of the units, which the plain code takes), the end of
// the units, or the first character whose UTF-8 does not fit in the room
// left; so a unit below 0x80 is one byte, one below 0x800 two, any other
// three, and a pair four. Each way has one
// (kernels/interface.h), chosen with it; decode_utf16_units is the plain
// one, four units at a time where they are ASCII, which the ways' steps
// also take for what their registers leave.
struct units_decoded {
    std::size_t units = 0;
    std::size_t written = 0;
};
using utf16_units_decoder = units_decoded (*)(const unsigned char* from, std::size_t units,
                                              unsigned char* to, std::size_t room, bool big_endian);
units_decoded decode_utf16_units(const unsigned char* from, std::size_t units, unsigned char* to,
                                 std::size_t room, bool big_endian);

// What a way's step hands the plain step: a stretch of at most most of its
// units, from done.units on (done.written bytes written), which it counts
// into done. Gives whether the way's step is done: at the end of its units,
// or where the plain step stopped short, but for one unit short of the
// stretch's end with more units behind it: that may be a high surrogate
// whose low one lies past the stretch, which the way's step takes with its
// pair from there.
inline bool take_plain_stretch(const unsigned char* from, std::size_t units, unsigned char* to,
                               std::size_t room, bool big_endian, std::size_t most,
                               units_decoded& done) {
    const std::size_t stretch = units - done.units < most ? units - done.units : most;
    const units_decoded plain = decode_utf16_units(
        from + 2 * done.units, stretch, to + done.written, room - done.written, big_endian);
    done.units += plain.units;
    done.written += plain.written;
    return done.units == units ||
           (plain.units != stretch && (plain.units + 1 != stretch || done.units + 1 == units));
}

// What is left over between two stretches of UTF-16: half a code unit, and
// a high surrogate waiting for the low one that makes it a pair; and the
// step that takes the units between lone surrogates.
struct utf16_decoder {
    utf16_units_decoder units = decode_utf16_units;
    bool big_endian = false;
    bool has_odd_byte = false;
    unsigned char odd_byte = 0;
    // 0 when none waits.
    std::uint16_t high_surrogate = 0;
};

// The UTF-8 of the replacement character U+FFFD, which stands for a code
// unit that is no character (a surrogate without its other half) and for an
// odd last byte.
inline constexpr unsigned char utf8_replacement[] = {0xEF, 0xBF, 0xBD};

// The most UTF-8 bytes that one code unit can give: a waiting high
// surrogate that the unit does not complete (U+FFFD), then the unit's own
// character. The decoder stops while less room than this is left. So does
// finish_utf16 write at most this many.
inline constexpr std::size_t utf8_bytes_per_unit = 6;

struct decoded {
    // Bytes of UTF-16 taken (all of them, unless the room ran out).
    std::size_t taken = 0;
    // Bytes of UTF-8 written.
    std::size_t written = 0;
};

// The UTF-8 of a code up to U+10FFFF, at to, which has room for four bytes;
// gives the end. A surrogate (which the decoder never hands on alone) comes
// out as three bytes like any code below U+10000: the coding that a name
// with a lone surrogate keeps (wide_text.h). The one UTF-8 encoder of the
// converter, for the text it reads and the names it is given.
inline unsigned char* put_utf8(std::uint32_t c, unsigned char* to) {
    if (c < 0x80) {
        *to++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
        *to++ = static_cast<unsigned char>(0xC0 | c >> 6);
        *to++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *to++ = static_cast<unsigned char>(0xE0 | c >> 12);
        *to++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        *to++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
        *to++ = static_cast<unsigned char>(0xF0 | c >> 18);
        *to++ = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
        *to++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        *to++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    return to;
}

// Turns the UTF-16 bytes [from, from + size) into UTF-8 at to, which has room
// bytes of room, carrying what is left of a unit or a pair over to the next
// call in the decoder. Stops early only where less than
// utf8_bytes_per_unit of room is left.
decoded decode_utf16(utf16_decoder& decoder, const unsigned char* from, std::size_t size,
                     unsigned char* to, std::size_t room);

// The input has ended: a high surrogate still waiting, and an odd last
// byte, each become U+FFFD at to (room for utf8_bytes_per_unit bytes). Gives
// the bytes written, 0 when nothing was left over.
std::size_t finish_utf16(utf16_decoder& decoder, unsigned char* to);

}  // namespace pax2vok
