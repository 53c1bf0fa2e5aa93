#include "pax_model.h"

namespace pax2vok::model {

namespace {

constexpr char end_of_file_byte = 0x1A;
constexpr std::size_t longest_piece = 255;

bool is_token_byte(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value >= 0x21 && value <= 0x7F;
}

}  // namespace

std::string delivered_bytes(const input& in, bool& read_failed) {
    std::string delivered;
    read_failed = false;
    for (const raw_read& read : in.reads) {
        if (read.fails) {
            read_failed = true;
            return delivered;
        }
        if (read.bytes.empty()) {
            return delivered;
        }
        for (std::size_t i = 0; i < read.bytes.size(); ++i) {
            const char byte = read.bytes[i];
            if (byte == end_of_file_byte) {
                if (!in.is_device || i == 0) {
                    // A file or pipe ends here; so does a device read that
                    // begins with it.
                    return delivered;
                }
                // A device drops the rest of this read and is asked again.
                break;
            }
            delivered += byte;
        }
    }
    return delivered;
}

std::string fold_line_ends(const std::string& bytes) {
    std::string folded;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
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
        if (byte == '\n' || current.bytes.size() == longest_piece) {
            pieces.push_back(current);
            current.bytes.clear();
            current.starts_line = byte == '\n';
        }
    }
    if (!current.bytes.empty()) {
        pieces.push_back(current);
    }
    return pieces;
}

bool is_data_line(const piece& p) {
    return p.starts_line && p.bytes.size() >= 5 && p.bytes[0] == '#' && p.bytes[4] == ':';
}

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
        if (token.size() == 9 || token.size() == 13) {
            ++out.rows_with_cells;
        }
    }
    out.vok += closing_line();
    return out;
}

}  // namespace pax2vok::model
