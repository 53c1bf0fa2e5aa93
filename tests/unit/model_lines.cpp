/*
 * Walks the model's pieces while tracking each one's offset in the buffer, keeps those that start
 * a line before stop, and from these lists the starts a finder should give.
 */
#include "model_lines.h"

namespace pax2vok::fakes {

std::vector<model_line> model_lines(const unsigned char* buffer, std::size_t from, std::size_t stop,
                                    std::size_t end, bool at_line_start) {
    const std::string text(reinterpret_cast<const char*>(buffer + from), end - from);
    std::vector<model_line> lines;
    std::size_t at = from;
    bool first = true;
    for (model::piece p : model::cut_pieces(text)) {
        // Only a line's start is held to stop; its piece may run on up to end.
        if (at >= stop) {
            break;
        }
        const std::size_t size = p.bytes.size();
        if (first && !at_line_start) {
            // The model sees only the text from from on, so the caller decides about its first
            // piece.
            p.starts_line = false;
        }
        if (p.starts_line) {
            // The move empties p, which is why size was taken before it.
            lines.push_back({at, std::move(p)});
        }
        at += size;
        first = false;
    }
    return lines;
}

std::vector<std::uint32_t> model_starts(const unsigned char* buffer, std::size_t from,
                                        std::size_t stop, std::size_t end, bool at_line_start,
                                        bool data_lines) {
    std::vector<std::uint32_t> starts;
    for (const model_line& line : model_lines(buffer, from, stop, end, at_line_start)) {
        const bool listed = data_lines ? model::is_data_line(line.piece)
                                       : !line.piece.bytes.empty() && line.piece.bytes[0] == '#';
        if (listed) {
            // Offsets count from buffer, not from: with from 10 and a first piece of 5 bytes, the
            // next starts at 15.
            starts.push_back(static_cast<std::uint32_t>(line.start));
        }
    }
    return starts;
}

}  // namespace pax2vok::fakes
