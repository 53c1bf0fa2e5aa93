/*
 * Works out, slowly and plainly, the echo and vok bytes that a list of raw reads must give.
 * `convert` drives it: `delivered_bytes` feeds the reads into one `reading`, whose `held` keeps
 * bytes that cannot be translated yet while `delivered` grows. Reads go through `take_read` until
 * it gives true; if the input stops in another way, `end_reading` flushes what is held. The joined
 * bytes are then folded, cut into pieces and filtered, and each data line adds one echo line and
 * one row line.
 */
#include "pax_model.h"

#include <cstdint>

namespace pax2vok::model {

namespace {

constexpr char end_of_file_byte = 0x1A;
constexpr std::size_t longest_piece = 255;

// CR, LF and blanks lie below the range and bytes from 0x80 up lie above it, so each of them ends
// a token; ':' lies inside it and does not.
bool is_token_byte(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value >= 0x21 && value <= 0x7F;
}

}  // namespace

namespace {

bool begins_with(const std::string& bytes, const std::string& front) {
    return bytes.compare(0, front.size(), front) == 0 && bytes.size() >= front.size();
}

const std::string utf8_mark = "\xEF\xBB\xBF";
const std::string utf16_le_mark = "\xFF\xFE";
const std::string utf16_be_mark = "\xFE\xFF";

// Fewer bytes than a mark, and each as that mark begins.
bool may_begin_mark(const std::string& first) {
    // An empty string begins each mark, so nothing is decided before a byte has come. A whole mark
    // gives false here, which lets `decide` run.
    for (const std::string* mark : {&utf8_mark, &utf16_le_mark, &utf16_be_mark}) {
        if (first.size() < mark->size() && mark->compare(0, first.size(), first) == 0) {
            return true;
        }
    }
    return false;
}

// 0xE9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9. Surrogates are not refused
// here; `take_units` replaces them before calling.
void put_utf8(std::uint32_t c, std::string& to) {
    if (c < 0x80) {
        to += static_cast<char>(c);
    } else if (c < 0x800) {
        to += static_cast<char>(0xC0 | c >> 6);
        to += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        to += static_cast<char>(0xE0 | c >> 12);
        to += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        to += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        to += static_cast<char>(0xF0 | c >> 18);
        to += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        to += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        to += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr std::uint32_t replacement = 0xFFFD;

// Needs two bytes from `at` on. The casts keep bytes from 0x80 up from being sign-extended into
// the unit: 3D D8 read little-endian is 0xD83D.
std::uint32_t unit_at(const std::string& bytes, std::size_t at, bool big_endian) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return big_endian ? std::uint32_t{first} << 8 | second : std::uint32_t{second} << 8 | first;
}

// The characters of the whole units and pairs held; what may still become
// one stays held (at the end, it becomes U+FFFD instead).
std::string take_units(std::string& held, bool big_endian, bool at_end) {
    std::string text;
    std::size_t at = 0;
    while (held.size() - at >= 2) {
        const std::uint32_t unit = unit_at(held, at, big_endian);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // The low half may come with the next read, so the high half stays held, perhaps with
            // one byte of its partner. At the end it is replaced, and such a byte then gets a
            // U+FFFD of its own below.
            if (held.size() - at < 4) {
                if (!at_end) {
                    break;
                }
                put_utf8(replacement, text);
                at += 2;
                continue;
            }
            const std::uint32_t low = unit_at(held, at + 2, big_endian);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                put_utf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), text);
                at += 4;
            } else {
                // Skips the high half alone, so the unit after it is read afresh: D83D 0041 gives
                // U+FFFD and then 'A'.
                put_utf8(replacement, text);
                at += 2;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            put_utf8(replacement, text);
            at += 2;
        } else {
            put_utf8(unit, text);
            at += 2;
        }
    }
    if (at_end && held.size() - at == 1) {
        put_utf8(replacement, text);
        ++at;
    }
    // Before the end, at most three bytes remain: a high half and one byte more.
    held.erase(0, at);
    return text;
}

// Hands text on, up to the first 0x1A, which ends the input.
bool deliver(reading& r, const std::string& text) {
    // The search runs over translated text, so a 0x1A that is merely half of a UTF-16 unit does
    // not end the input. Without a match `eof` is npos and `substr` takes the whole text.
    const std::size_t eof = text.find(end_of_file_byte);
    r.delivered += text.substr(0, eof);
    r.ended = eof != std::string::npos;
    return r.ended;
}

// Hands on what is held, at the end of the input or of the first bytes.
bool deliver_held(reading& r, bool at_end) {
    // Plain bytes never wait for a partner, so `at_end` plays no part and `held` is left empty.
    if (r.how == reading::how::bytes) {
        const std::string text = r.held;
        r.held.clear();
        return deliver(r, text);
    }
    return deliver(r, take_units(r.held, r.how == reading::how::utf16_be, at_end));
}

// The first bytes held tell how the input is read; the mark is dropped.
void decide(reading& r) {
    // The marks differ in their first byte, so the order of the tests does not matter. A part of a
    // mark at the end of the input, such as a lone EF, matches none and is kept as plain bytes.
    if (begins_with(r.held, utf8_mark)) {
        r.how = reading::how::bytes;
        r.held.erase(0, utf8_mark.size());
    } else if (begins_with(r.held, utf16_le_mark)) {
        r.how = reading::how::utf16_le;
        r.held.erase(0, utf16_le_mark.size());
    } else if (begins_with(r.held, utf16_be_mark)) {
        r.how = reading::how::utf16_be;
        r.held.erase(0, utf16_be_mark.size());
    } else {
        r.how = reading::how::bytes;
    }
}

}  // namespace

bool take_read(reading& r, const std::string& bytes) {
    if (r.ended) {
        return true;
    }
    // Device bytes bypass `held` and `decide`, so a mark among them is delivered like other bytes.
    // A read of "ab", 0x1A, "cd" delivers "ab" and gives false.
    if (r.is_device) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == end_of_file_byte) {
                // A device read that begins with it ends the input; else
                // the rest of this read is dropped and the device is asked
                // again.
                r.ended = i == 0;
                return r.ended;
            }
            r.delivered += bytes[i];
        }
        return false;
    }
    r.held += bytes;
    if (r.how == reading::how::undecided) {
        // Gives false without delivering anything: a mark may be spread over several reads, as EF,
        // then BB BF.
        if (may_begin_mark(r.held)) {
            return false;
        }
        decide(r);
    }
    return deliver_held(r, false);
}

void end_reading(reading& r) {
    // After a 0x1A nothing more may be delivered, and a device leaves nothing in `held`.
    if (r.ended || r.is_device) {
        return;
    }
    if (r.how == reading::how::undecided) {
        decide(r);
    }
    deliver_held(r, true);
}

std::string delivered_bytes(const input& in, bool& read_failed) {
    reading r;
    r.is_device = in.is_device;
    read_failed = false;
    for (const raw_read& read : in.reads) {
        // A failed read ends the input like an empty one, apart from the flag; what came before it
        // is kept. Reads after the end are not looked at, so a failure among them is not reported.
        if (read.fails) {
            read_failed = true;
            end_reading(r);
            return r.delivered;
        }
        if (read.bytes.empty()) {
            end_reading(r);
            return r.delivered;
        }
        if (take_read(r, read.bytes)) {
            return r.delivered;
        }
    }
    end_reading(r);
    return r.delivered;
}

std::string fold_line_ends(const std::string& bytes) {
    std::string folded;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Works on the joined bytes, so a CR LF split between two reads is folded too. In CR CR LF
        // the first CR stays and the other two bytes become one LF.
        const bool cr_lf = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
        if (cr_lf) {
            folded += '\n';
            ++i;
        } else {
            folded += bytes[i];
        }
    }
    return folded;
}

std::vector<piece> cut_pieces(const std::string& text) {
    std::vector<piece> pieces;
    piece current;
    current.starts_line = true;
    for (const char byte : text) {
        current.bytes += byte;
        // The LF counts towards the 255 bytes. A line of 300 bytes with its LF gives pieces of 255
        // and 45; one of 255 bytes before its LF leaves that LF as a piece of its own.
        if (byte == '\n' || current.bytes.size() == longest_piece) {
            pieces.push_back(current);
            current.bytes.clear();
            // After a cut for length the next piece goes on with the same line, and `is_data_line`
            // must refuse it even if it looks like one.
            current.starts_line = byte == '\n';
        }
    }
    if (!current.bytes.empty()) {
        pieces.push_back(current);
    }
    return pieces;
}

bool is_data_line(const piece& p) {
    // The size test comes before the bytes are indexed.
    return p.starts_line && p.bytes.size() >= 5 && p.bytes[0] == '#' && p.bytes[4] == ':';
}

// Takes the first byte as '#' without looking, so callers check `is_data_line` first. A blank
// right after the '#' gives a token of length 1.
std::string token_of(const piece& p) {
    std::string token = "#";
    for (std::size_t i = 1; i < p.bytes.size() && is_token_byte(p.bytes[i]); ++i) {
        token += p.bytes[i];
    }
    return token;
}

std::string echo_line(const std::string& token) {
    return token + ":" + std::to_string(token.size()) + "\r\n";
}

// Token "#001:1000" gives "10000000", each cell followed by '0'; "#001:12345678" gives "12345678"
// as it stands. Other lengths give an empty row, so each data line still has its row line.
std::string row_line(const std::string& token) {
    std::string row;
    if (token.size() == 9) {
        for (std::size_t cell = 5; cell < 9; ++cell) {
            row += token[cell];
            row += '0';
        }
    } else if (token.size() == 13) {
        row = token.substr(5, 8);
    }
    return row + "\r\n";
}

std::string tempo_line(int tempo) {
    return std::to_string(tempo) + "\r\n";
}

std::string closing_line() {
    return "\r\n";
}

result convert(const input& in, int tempo) {
    result out;
    // `delivered_bytes` also sets `read_failed`; the bytes delivered before a failure are still
    // converted.
    const std::string text = fold_line_ends(delivered_bytes(in, out.read_failed));
    out.vok = tempo_line(tempo);
    for (const piece& p : cut_pieces(text)) {
        if (!is_data_line(p)) {
            continue;
        }
        const std::string token = token_of(p);
        out.echo += echo_line(token);
        out.vok += row_line(token);
        ++out.data_lines;
        // These lengths must stay the ones for which `row_line` writes cells, or the count no
        // longer fits the vok bytes.
        if (token.size() == 9 || token.size() == 13) {
            ++out.rows_with_cells;
        }
    }
    // Written even without data lines: tempo 120 then gives "120", CR LF, CR LF, 7 bytes.
    out.vok += closing_line();
    return out;
}

}  // namespace pax2vok::model
