#include "text_encoding.h"

#include <bit>
#include <cstring>

namespace pax2vok {

namespace {

// The first size bytes read are as the mark begins (and fewer than it has).
bool begins(const unsigned char* bytes, std::size_t size, const unsigned char* mark,
            std::size_t mark_length) {
    return size < mark_length && std::memcmp(bytes, mark, size) == 0;
}

bool starts_with(const unsigned char* bytes, std::size_t size, const unsigned char* mark,
                 std::size_t mark_length) {
    return size >= mark_length && std::memcmp(bytes, mark, mark_length) == 0;
}

constexpr std::uint16_t first_high_surrogate = 0xD800;
constexpr std::uint16_t first_low_surrogate = 0xDC00;
constexpr std::uint32_t last_low_surrogate = 0xDFFF;

bool is_high_surrogate(std::uint32_t unit) {
    return unit >= first_high_surrogate && unit < first_low_surrogate;
}

bool is_low_surrogate(std::uint32_t unit) {
    return unit >= first_low_surrogate && unit <= last_low_surrogate;
}

bool is_surrogate(std::uint32_t unit) {
    return unit >= first_high_surrogate && unit <= last_low_surrogate;
}

unsigned char* put_replacement(unsigned char* to) {
    to[0] = utf8_replacement[0];
    to[1] = utf8_replacement[1];
    to[2] = utf8_replacement[2];
    return to + 3;
}

// One code unit: completes a waiting high surrogate, or stands by itself.
unsigned char* put_unit(utf16_decoder& decoder, std::uint32_t unit, unsigned char* to) {
    if (decoder.high_surrogate != 0) {
        const std::uint32_t high = decoder.high_surrogate;
        decoder.high_surrogate = 0;
        if (is_low_surrogate(unit)) {
            const std::uint32_t c =
                0x10000 + ((high - first_high_surrogate) << 10) + (unit - first_low_surrogate);
            return put_utf8(c, to);
        }
        // The high surrogate has no low one: it stands for nothing, and the
        // unit after it is read by itself.
        to = put_replacement(to);
    }
    if (is_high_surrogate(unit)) {
        decoder.high_surrogate = static_cast<std::uint16_t>(unit);
        return to;
    }
    if (is_low_surrogate(unit)) {
        return put_replacement(to);
    }
    return put_utf8(unit, to);
}

std::uint32_t unit_at(const unsigned char* at, bool big_endian) {
    return big_endian ? static_cast<std::uint32_t>(at[0] << 8 | at[1])
                      : static_cast<std::uint32_t>(at[1] << 8 | at[0]);
}

// Eight bytes as a number, the first the lowest, on any machine.
std::uint64_t little_endian_64(const unsigned char* at) {
    std::uint64_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // One load: compilers do not always join the eight below.
        std::memcpy(&value, at, 8);
    } else {
        for (int k = 7; k >= 0; --k) {
            value = value << 8 | at[k];
        }
    }
    return value;
}

void put_little_endian_32(std::uint32_t value, unsigned char* to) {
    if constexpr (std::endian::native == std::endian::little) {
        // One store: compilers do not always join the four below.
        std::memcpy(to, &value, 4);
    } else {
        for (int k = 0; k < 4; ++k) {
            to[k] = static_cast<unsigned char>(value >> 8 * k);
        }
    }
}

// Four code units, each below 0x80 (ASCII), as the four bytes they are; or
// false. Most pax files are ASCII but for their titles, so this is the way
// almost every unit of the plain step goes.
bool put_four_ascii(const unsigned char* at, bool big_endian, unsigned char* to) {
    std::uint64_t units = little_endian_64(at);
    // Each unit's high byte must be 0 and its low byte below 0x80. Turned
    // by a byte, big-endian units have their low bytes where little-endian
    // ones do, the first unit's high byte coming round to the top.
    if (big_endian) {
        units = std::rotr(units, 8);
    }
    // The low bytes, now at bits 0, 16, 32, 48, each below 0x80; every other
    // bit 0.
    if ((units & 0xFF80FF80FF80FF80) != 0) {
        return false;
    }
    units = (units | units >> 8) & 0x0000FFFF0000FFFF;
    units = (units | units >> 16) & 0x00000000FFFFFFFF;
    put_little_endian_32(static_cast<std::uint32_t>(units), to);
    return true;
}

// The plain step (decode_utf16_units) in one byte order: four ASCII units
// at once, then unit by unit up to the next four that may be ASCII again
// (a pair may end one past them).
template <bool big_endian>
units_decoded decode_units(const unsigned char* from, std::size_t units, unsigned char* to,
                           std::size_t room) {
    std::size_t taken = 0;
    std::size_t written = 0;
    for (;;) {
        const std::size_t room_left = room - written;
        const std::size_t fours = (units - taken < room_left ? units - taken : room_left) / 4;
        const unsigned char* const at = from + 2 * taken;
        unsigned char* const put = to + written;
        std::size_t four = 0;
        while (four != fours && put_four_ascii(at + 8 * four, big_endian, put + 4 * four)) {
            ++four;
        }
        taken += 4 * four;
        written += 4 * four;
        const std::size_t stop = units - taken < 4 ? units : taken + 4;
        while (taken < stop) {
            const std::uint32_t unit = unit_at(from + 2 * taken, big_endian);
            std::uint32_t c = unit;
            std::size_t length = 1;
            if (unit >= 0x80) {
                length = unit < 0x800 ? 2 : 3;
                if (is_surrogate(unit)) {
                    // A high surrogate and a low one make a character of
                    // four bytes; any other stops the step.
                    const std::uint32_t low =
                        units - taken >= 2 ? unit_at(from + 2 * taken + 2, big_endian) : 0;
                    if (!is_high_surrogate(unit) || !is_low_surrogate(low)) {
                        return {taken, written};
                    }
                    c = 0x10000 + ((unit - first_high_surrogate) << 10) +
                        (low - first_low_surrogate);
                    length = 4;
                }
            }
            if (room - written < length) {
                return {taken, written};
            }
            if (length == 1) {
                to[written] = static_cast<unsigned char>(unit);
            } else {
                put_utf8(c, to + written);
            }
            written += length;
            taken += length == 4 ? 2 : 1;
        }
        if (taken == units) {
            return {taken, written};
        }
    }
}

}  // namespace

units_decoded decode_utf16_units(const unsigned char* from, std::size_t units, unsigned char* to,
                                 std::size_t room, bool big_endian) {
    return big_endian ? decode_units<true>(from, units, to, room)
                      : decode_units<false>(from, units, to, room);
}

bool may_begin_mark(const unsigned char* bytes, std::size_t size) {
    return begins(bytes, size, utf8_mark, sizeof utf8_mark) ||
           begins(bytes, size, utf16_le_mark, sizeof utf16_le_mark) ||
           begins(bytes, size, utf16_be_mark, sizeof utf16_be_mark);
}

encoding_mark encoding_of(const unsigned char* bytes, std::size_t size) {
    if (starts_with(bytes, size, utf8_mark, sizeof utf8_mark)) {
        return {text_encoding::bytes, sizeof utf8_mark};
    }
    if (starts_with(bytes, size, utf16_le_mark, sizeof utf16_le_mark)) {
        return {text_encoding::utf16_le, sizeof utf16_le_mark};
    }
    if (starts_with(bytes, size, utf16_be_mark, sizeof utf16_be_mark)) {
        return {text_encoding::utf16_be, sizeof utf16_be_mark};
    }
    return {text_encoding::bytes, 0};
}

decoded decode_utf16(utf16_decoder& decoder, const unsigned char* from, std::size_t size,
                     unsigned char* to, std::size_t room) {
    const unsigned char* at = from;
    const unsigned char* const end = from + size;
    unsigned char* put = to;
    unsigned char* const put_end = to + room;
    const bool big_endian = decoder.big_endian;
    if (decoder.has_odd_byte && at != end && room >= utf8_bytes_per_unit) {
        // The unit whose first byte the last stretch ended on.
        const unsigned char pair[2] = {decoder.odd_byte, *at++};
        decoder.has_odd_byte = false;
        put = put_unit(decoder, unit_at(pair, big_endian), put);
    }
    if (decoder.has_odd_byte) {
        return {0, 0};
    }
    for (;;) {
        // Where no surrogate waits, the way's step takes the units and the
        // pairs, up to a lone surrogate, the end or the room.
        if (decoder.high_surrogate == 0) {
            const units_decoded step =
                decoder.units(at, static_cast<std::size_t>(end - at) / 2, put,
                              static_cast<std::size_t>(put_end - put), big_endian);
            at += 2 * step.units;
            put += step.written;
        }
        if (end - at < 2 || put_end - put < static_cast<std::ptrdiff_t>(utf8_bytes_per_unit)) {
            break;
        }
        // Then unit by unit while they are surrogates, or one waits: a lone
        // half goes here, and a pair split between two stretches.
        do {
            put = put_unit(decoder, unit_at(at, big_endian), put);
            at += 2;
        } while (end - at >= 2 &&
                 put_end - put >= static_cast<std::ptrdiff_t>(utf8_bytes_per_unit) &&
                 (decoder.high_surrogate != 0 || is_surrogate(unit_at(at, big_endian))));
    }
    if (end - at == 1) {
        decoder.odd_byte = *at++;
        decoder.has_odd_byte = true;
    }
    return {static_cast<std::size_t>(at - from), static_cast<std::size_t>(put - to)};
}

std::size_t finish_utf16(utf16_decoder& decoder, unsigned char* to) {
    unsigned char* put = to;
    if (decoder.high_surrogate != 0) {
        put = put_replacement(put);
        decoder.high_surrogate = 0;
    }
    if (decoder.has_odd_byte) {
        put = put_replacement(put);
        decoder.has_odd_byte = false;
    }
    return static_cast<std::size_t>(put - to);
}

}  // namespace pax2vok
