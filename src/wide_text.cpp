/*
 * Converts names between UTF-16 and UTF-8, one code point per turn of each loop. Encoding accepts
 * any sequence of units, while decoding stops with false at the first malformed sequence.
 */
#include "wide_text.h"

#include <cstddef>
#include <cstdint>

#include "text_encoding.h"

namespace pax2vok {

std::string utf8_of_utf16(std::u16string_view text) {
    std::string utf8;
    for (std::size_t k = 0; k < text.size(); ++k) {
        std::uint32_t code = text[k];
        // After the last unit this is 0, which is no low surrogate, so a high surrogate at the end
        // stays alone.
        const std::uint32_t next = k + 1 < text.size() ? text[k + 1] : 0;
        if (code >= 0xD800 && code <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            // D83C DFB5 gives 0x10000 + 0xF000 + 0x3B5 = 0x1F3B5; k then also steps over the low
            // half.
            code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
            ++k;
        }
        unsigned char bytes[4];
        utf8.append(reinterpret_cast<const char*>(bytes),
                    static_cast<std::size_t>(put_utf8(code, bytes) - bytes));
    }
    return utf8;
}

// On false, text keeps what was decoded before the bad sequence.
bool utf16_of_utf8(const char* utf8, std::u16string& text) {
    // The least code of each sequence length: a longer sequence than the code
    // needs is no UTF-8.
    static constexpr std::uint32_t least_code[] = {0, 0, 0x80, 0x800, 0x10000};
    text.clear();
    const auto* at = reinterpret_cast<const unsigned char*>(utf8);
    while (*at != 0) {
        const std::uint32_t lead = *at;
        std::size_t length = 1;
        std::uint32_t code = lead;
        if (lead >= 0x80) {
            if ((lead & 0xE0) == 0xC0) {
                length = 2;
                code = lead & 0x1F;
            } else if ((lead & 0xF0) == 0xE0) {
                length = 3;
                code = lead & 0x0F;
            } else if ((lead & 0xF8) == 0xF0) {
                length = 4;
                code = lead & 0x07;
            } else {
                // A continuation byte without a lead (0x80 to 0xBF), or 0xF8 and above.
                return false;
            }
            // The NUL at the end is no continuation byte, so no read passes it.
            for (std::size_t k = 1; k < length; ++k) {
                if ((at[k] & 0xC0) != 0x80) {
                    return false;
                }
                code = code << 6 | (at[k] & 0x3Fu);
            }
            // C0 80 gives 0, below 0x80, and is refused. Surrogate codes pass, since lone ones
            // must come back.
            if (code < least_code[length] || code > 0x10FFFF) {
                return false;
            }
        }
        if (code >= 0x10000) {
            // The 20 bits left fill two halves of ten: 0x1F3B5 leaves 0xF3B5, hence D83C and DFB5.
            code -= 0x10000;
            text += static_cast<char16_t>(0xD800 + (code >> 10));
            text += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            text += static_cast<char16_t>(code);
        }
        at += length;
    }
    return true;
}

}  // namespace pax2vok
