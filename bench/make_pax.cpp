// Writes a pax file of a given kind and size for the benchmarks. The output
// depends only on the arguments: the same kind and size give the same bytes
// on every machine, so figures from different runs compare.
//
//   make_pax KIND MEGABYTES FILE
//
// KIND is one of
//   mixed   about 60% short and full data lines with CR LF, 15% other data
//           lines (other cell counts, a blank inside, a blank in the label,
//           long tokens, LF alone), 25% comments, blank lines and 40-120-byte
//           text lines;
//   dense   short data lines only;
//   sparse  5% data lines among long text lines (100-400 bytes, so some are
//           longer than one 255-byte piece);
//   utf16   the lines of mixed, with titles in other scripts now and then,
//           stored as UTF-16 little-endian after its mark, as a Windows
//           shell writes a file (MEGABYTES counts the UTF-16 bytes).
// MEGABYTES counts 10^6 bytes; the file ends with the first whole line that
// reaches the size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// splitmix64: small, fast and the same everywhere.
struct random_bits {
    std::uint64_t state;

    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A number in [0, n).
    unsigned below(unsigned n) {
        return static_cast<unsigned>(next() % n);
    }
    unsigned between(unsigned low, unsigned high) {
        return low + below(high - low + 1);
    }
};

constexpr std::string_view cell_bytes =
    "0123456789012345678901234567890123456789abcdefghABCDEFGH+-*/=!?";
constexpr std::string_view word_bytes = "etaoinshrdlucmfwypvbgkjqxz";

// UTF-8 text (valid, as the lines made here are) as UTF-16 little-endian.
void put_utf16(const std::string& utf8, std::string& to) {
    const auto put_unit = [&to](std::uint32_t unit) {
        to += static_cast<char>(unit & 0xFF);
        to += static_cast<char>(unit >> 8);
    };
    for (std::size_t at = 0; at < utf8.size();) {
        const auto first = static_cast<unsigned char>(utf8[at]);
        const std::size_t length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
        std::uint32_t point = length == 1 ? first : first & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            point = point << 6 | (static_cast<unsigned char>(utf8[at + k]) & 0x3Fu);
        }
        at += length;
        if (point >= 0x10000) {
            put_unit(0xD800 + ((point - 0x10000) >> 10));
            put_unit(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            put_unit(point);
        }
    }
}

class line_writer {
  public:
    line_writer(std::FILE* file, bool utf16) : file_(file), utf16_(utf16) {
        line_.reserve(1024);
        if (utf16_) {
            written_ = std::fwrite("\xFF\xFE", 1, 2, file_);
        }
    }

    std::string& line() {
        return line_;
    }

    // Appends the line and its end, gives the bytes written so far.
    std::uint64_t finish(bool crlf) {
        line_ += crlf ? "\r\n" : "\n";
        const std::string* bytes = &line_;
        if (utf16_) {
            stored_.clear();
            put_utf16(line_, stored_);
            bytes = &stored_;
        }
        written_ += bytes->size();
        std::fwrite(bytes->data(), 1, bytes->size(), file_);
        line_.clear();
        return written_;
    }

  private:
    std::FILE* file_;
    bool utf16_;
    std::string line_;
    std::string stored_;
    std::uint64_t written_ = 0;
};

void put_label(std::string& line, random_bits& random) {
    line += '#';
    const unsigned label = random.below(1000);
    line += static_cast<char>('0' + label / 100);
    line += static_cast<char>('0' + label / 10 % 10);
    line += static_cast<char>('0' + label % 10);
    line += ':';
}

void put_cells(std::string& line, random_bits& random, unsigned count) {
    for (unsigned k = 0; k < count; ++k) {
        line += cell_bytes[random.below(static_cast<unsigned>(cell_bytes.size()))];
    }
}

// Words of letters separated by blanks, length bytes in all.
void put_text(std::string& line, random_bits& random, unsigned length) {
    const std::size_t stop = line.size() + length;
    while (line.size() < stop) {
        if (random.below(6) == 0 && line.size() + 1 < stop) {
            line += ' ';
        }
        line += word_bytes[random.below(static_cast<unsigned>(word_bytes.size()))];
    }
}

// Words of other scripts, as titles and comments hold them.
constexpr std::string_view other_words[] = {"Can\xC3\xA7\xC3\xA3o",
                                            "Gr\xC3\xBC\xC3\x9F"
                                            "e",
                                            "\xE2\x80\x94",
                                            "\xE6\x9B\xB2\xE3\x81\xAE\xE7\xB7\xB4\xE7\xBF\x92",
                                            "\xD0\xBF\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F",
                                            "\xF0\x9F\x8E\xB5"};

// A comment that holds a title: words of other scripts, then letters.
void put_title(std::string& line, random_bits& random) {
    line += "; ";
    for (unsigned k = random.between(2, 6); k != 0; --k) {
        line += other_words[random.below(sizeof other_words / sizeof other_words[0])];
        line += ' ';
    }
    put_text(line, random, random.between(5, 30));
}

void short_or_full_row(line_writer& out, random_bits& random) {
    std::string& line = out.line();
    put_label(line, random);
    put_cells(line, random, random.below(2) == 0 ? 4 : 8);
}

void other_data_line(std::string& line, random_bits& random, bool& crlf) {
    crlf = random.below(4) != 0;
    switch (random.below(4)) {
        case 0: {  // a cell count that gives an empty row line
            put_label(line, random);
            unsigned count = random.below(13);
            if (count == 4 || count == 8) {
                ++count;
            }
            put_cells(line, random, count);
            break;
        }
        case 1:  // four cells, then a blank and more text
            put_label(line, random);
            put_cells(line, random, 4);
            line += ' ';
            put_text(line, random, random.between(3, 20));
            break;
        case 2:  // a blank in the label ends the token there
            line += "#0 ";
            line += static_cast<char>('0' + random.below(10));
            line += ':';
            put_cells(line, random, 4);
            break;
        default:  // a long token
            put_label(line, random);
            put_cells(line, random, random.between(14, 40));
            break;
    }
}

void other_line(std::string& line, random_bits& random, bool& crlf) {
    crlf = random.below(2) != 0;
    switch (random.below(4)) {
        case 0:  // blank line
            break;
        case 1:  // a comment
            line += random.below(2) == 0 ? "; " : "# ";
            put_text(line, random, random.between(18, 58));
            break;
        default:  // a text line
            put_text(line, random, random.between(40, 120));
            break;
    }
}

int usage() {
    std::fputs("usage: make_pax mixed|dense|sparse|utf16 MEGABYTES FILE\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return usage();
    }
    const std::string_view kind = argv[1];
    if (kind != "mixed" && kind != "dense" && kind != "sparse" && kind != "utf16") {
        return usage();
    }
    char* stop = nullptr;
    const double megabytes = std::strtod(argv[2], &stop);
    if (stop == argv[2] || *stop != '\0' || !(megabytes > 0)) {
        return usage();
    }
    const auto size = static_cast<std::uint64_t>(megabytes * 1e6);

    std::FILE* file = std::fopen(argv[3], "wb");
    if (file == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    static char buffer[1 << 20];
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);

    // One seed per kind, so that each kind is its own fixed sequence.
    random_bits random{kind == "mixed" ? 1U : kind == "dense" ? 2U : kind == "sparse" ? 3U : 4U};
    line_writer out(file, kind == "utf16");
    std::uint64_t written = 0;
    while (written < size) {
        bool crlf = true;
        if (kind == "dense") {
            put_label(out.line(), random);
            put_cells(out.line(), random, 4);
        } else if (kind == "sparse") {
            if (random.below(20) == 0) {
                short_or_full_row(out, random);
            } else {
                crlf = random.below(2) != 0;
                put_text(out.line(), random, random.between(100, 400));
            }
        } else {
            const unsigned pick = random.below(100);
            if (pick < 60) {
                short_or_full_row(out, random);
            } else if (pick < 75) {
                other_data_line(out.line(), random, crlf);
            } else if (kind == "utf16" && pick < 80) {
                put_title(out.line(), random);
            } else {
                other_line(out.line(), random, crlf);
            }
        }
        written = out.finish(crlf);
    }
    if (std::fclose(file) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
