/*
 * Checks a vok file against its echo bytes by form alone, without running the model, and describes
 * differences for test messages. `check_vok` goes from line ends to total size to single rows, and
 * its later steps index lines that the earlier ones have counted. It and `compare_pieces` give an
 * empty string when they find nothing wrong, and otherwise tell of the first fault met.
 * `describe_difference` gives text even for equal strings, so its callers compare first. Both
 * comparisons show bytes through `hex_dump`.
 */
#include "vok_checks.h"

#include <cstddef>
#include <vector>

namespace pax2vok::model {

namespace {

// The lines of a text whose lines end in CR LF, without their line ends; a
// tail that lacks CR LF is the last entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            // A text that ends in CR LF gets no extra entry after it, while an empty line keeps
            // its own: "120", CR LF, CR LF gives "120" and "".
            if (start != text.size()) {
                lines.push_back(text.substr(start));
            }
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
}

// The token length at the end of an echo line ("#001:1000:9" gives 9), or -1.
long echoed_length(const std::string& line) {
    // Searches from the right because the token holds colons itself.
    const std::size_t colon = line.rfind(':');
    if (colon == std::string::npos || colon + 1 == line.size()) {
        return -1;
    }
    long value = 0;
    for (std::size_t i = colon + 1; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9') {
            return -1;
        }
        value = value * 10 + (line[i] - '0');
    }
    return value;
}

}  // namespace

std::string check_vok(const std::string& vok, const std::string& echo, int tempo) {
    for (std::size_t i = 0; i < vok.size(); ++i) {
        // With the test after it, this makes each CR and LF part of a CR LF pair, so `lines_of`
        // cannot leave a stray one inside a line.
        if (vok[i] == '\n' && (i == 0 || vok[i - 1] != '\r')) {
            return "a LF without CR before it at offset " + std::to_string(i);
        }
        if (vok[i] == '\r' && (i + 1 == vok.size() || vok[i + 1] != '\n')) {
            return "a CR without LF after it at offset " + std::to_string(i);
        }
    }
    // One CR LF ends the tempo line or the last row, the other is the closing line. The size test
    // keeps `size() - 4` from wrapping round.
    if (vok.size() < 4 || vok.compare(vok.size() - 4, 4, "\r\n\r\n") != 0) {
        return "the vok file does not end in CR LF CR LF";
    }

    const std::vector<std::string> echo_lines = lines_of(echo);
    // An empty echo is allowed: the input had no data lines. A single byte passes here but fails
    // in the loop below, since a colon and a digit need two.
    if (echo.size() >= 2 && echo.compare(echo.size() - 2, 2, "\r\n") != 0) {
        return "the echo bytes do not end in CR LF";
    }
    std::size_t with_cells = 0;
    for (const std::string& line : echo_lines) {
        const long length = echoed_length(line);
        // "#001:1000:9" has 9 + 1 + 1 = 11 bytes. A leading zero in the number breaks the sum, and
        // the -1 for an unreadable length falls under the first test.
        if (length < 1 || length > 255 ||
            static_cast<std::size_t>(length) + 1 + std::to_string(length).size() != line.size()) {
            return "an echo line whose length does not match its token: " + line;
        }
        if (length == 9 || length == 13) {
            ++with_cells;
        }
    }

    const std::string tempo_text = std::to_string(tempo);
    // The 4 is the line ends of the tempo line and the closing line. Tempo 120 and one token of
    // length 9 give 3 + 4 + 2 + 8 = 17 bytes.
    const std::size_t expected_size =
        tempo_text.size() + 4 + 2 * echo_lines.size() + 8 * with_cells;
    if (vok.size() != expected_size) {
        return "the vok file has " + std::to_string(vok.size()) +
               " bytes, not d + 4 + 2N + 8R = " + std::to_string(expected_size);
    }

    const std::vector<std::string> vok_lines = lines_of(vok);
    // The right size does not prove the right number of lines. The two extra lines are the tempo
    // line and the closing one, so `front` and `back` below always have an entry.
    if (vok_lines.size() != echo_lines.size() + 2) {
        return "the vok file has " + std::to_string(vok_lines.size()) + " lines for " +
               std::to_string(echo_lines.size()) + " echo lines";
    }
    if (vok_lines.front() != tempo_text) {
        return "the first line is not the tempo line";
    }
    if (!vok_lines.back().empty()) {
        return "the last line is not empty";
    }
    for (std::size_t row = 0; row < echo_lines.size(); ++row) {
        // Skips the tempo line; the count checked above keeps the index in range.
        const std::string& cells = vok_lines[row + 1];
        const long length = echoed_length(echo_lines[row]);
        const std::size_t wanted = length == 9 || length == 13 ? 8 : 0;
        if (cells.size() != wanted) {
            return "row line " + std::to_string(row + 1) + " has " + std::to_string(cells.size()) +
                   " bytes for token length " + std::to_string(length);
        }
        for (const char cell : cells) {
            const auto value = static_cast<unsigned char>(cell);
            // Checks just the range of the cells: whether they match the token in the echo line is
            // not tested here.
            if (value < 0x21 || value > 0x7F) {
                return "row line " + std::to_string(row + 1) + " holds a byte outside 0x21..0x7F";
            }
        }
    }
    return {};
}

// `base` is the offset of the first byte in the whole text, so that a dump of a part still shows
// true offsets. No bytes give an empty dump.
std::string hex_dump(const std::string& bytes, std::size_t base) {
    static const char digits[] = "0123456789abcdef";
    const auto hex = [&](std::size_t value, int width) {
        std::string text(static_cast<std::size_t>(width), '0');
        // Fills the digits from the right and drops those beyond `width`.
        for (int i = width - 1; i >= 0; --i, value >>= 4) {
            text[static_cast<std::size_t>(i)] = digits[value & 0xF];
        }
        return text;
    };
    std::string dump;
    for (std::size_t row = 0; row < bytes.size(); row += 16) {
        dump += hex(base + row, 8);
        dump += ' ';
        std::string shown;
        for (std::size_t i = row; i < row + 16; ++i) {
            if (i >= bytes.size()) {
                // Pads a short last row so that its text column stays in line with the rows above.
                dump += "   ";
                continue;
            }
            const auto value = static_cast<unsigned char>(bytes[i]);
            dump += ' ';
            dump += hex(value, 2);
            // Bytes outside printable ASCII, 0x7F included, appear as '.', so a control byte
            // cannot upset the output.
            shown += value >= 0x20 && value < 0x7F ? static_cast<char>(value) : '.';
        }
        dump += "  ";
        dump += shown;
        dump += '\n';
    }
    return dump;
}

std::string compare_pieces(const std::vector<piece>& expected, const std::vector<piece>& actual) {
    const auto describe = [](const piece& p) {
        return std::string(p.starts_line ? "begins a line" : "goes on with a line") + ", " +
               std::to_string(p.bytes.size()) + " bytes:\n" + hex_dump(p.bytes);
    };
    // Runs to the end of the longer list. The two tests for a list that has run out come first, so
    // both elements exist when they are compared.
    for (std::size_t i = 0; i < expected.size() || i < actual.size(); ++i) {
        if (i == expected.size()) {
            return "piece " + std::to_string(i) + " should not be there: " + describe(actual[i]);
        }
        if (i == actual.size()) {
            return "piece " + std::to_string(i) + " is missing: " + describe(expected[i]);
        }
        if (expected[i].bytes != actual[i].bytes ||
            expected[i].starts_line != actual[i].starts_line) {
            // No line break is needed before "got": `describe` ends in one, even for a piece
            // without bytes.
            return "piece " + std::to_string(i) + " differs; expected " + describe(expected[i]) +
                   "got " + describe(actual[i]);
        }
    }
    return {};
}

std::string describe_difference(const std::string& expected, const std::string& actual) {
    std::size_t at = 0;
    // Stops at the end of the shorter string, so if one is the start of the other, the offset
    // shown is the shorter length.
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        ++at;
    }
    // Show a window round the first difference, from a row boundary.
    const std::size_t from = at >= 64 ? (at - 64) / 16 * 16 : 0;
    // A difference at 100 gives `from` = (100 - 64) / 16 * 16 = 32, and the dump covers offsets 32
    // to 223. The start is at most 79 bytes before the difference, so the window reaches past it.
    const std::size_t window = 192;
    const auto part = [&](const std::string& bytes) {
        return from < bytes.size() ? bytes.substr(from, window) : std::string();
    };
    // Both dumps start at `from`, so their rows carry the same offsets and can be compared line by
    // line.
    return "expected " + std::to_string(expected.size()) + " bytes, got " +
           std::to_string(actual.size()) + "; first difference at offset " + std::to_string(at) +
           "\nexpected:\n" + hex_dump(part(expected), from) + "actual:\n" +
           hex_dump(part(actual), from);
}

}  // namespace pax2vok::model
