// A plain model of the converter, written to be read rather than to be fast:
// it follows the reading rules one byte at a time and builds the echo bytes
// and the vok bytes that a run over the same input must give. The property
// test and the fuzzer hold the real reader, whose job is speed, against it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pax2vok::model {

// One raw read of the pax file, as its source hands it over.
struct raw_read {
    std::string bytes;
    // The read fails instead of handing over bytes.
    bool fails = false;
};

// The pax file as a list of raw reads. An empty read is the end of the input,
// and so is the end of the list: every read after the last one gives nothing.
struct input {
    std::vector<raw_read> reads;
    // A character device: 0x1A drops the rest of its read instead of ending
    // the input (unless it is the first byte of that read).
    bool is_device = false;
};

// A piece of the translated pax file and whether it begins a line.
struct piece {
    std::string bytes;
    bool starts_line = true;
};

struct result {
    std::string echo;
    std::string vok;
    // A raw read failed before the input ended.
    bool read_failed = false;
    // The number of data lines, and of those whose row line carries cells.
    std::size_t data_lines = 0;
    std::size_t rows_with_cells = 0;
};

// The reading of the input, one raw read after another. A file or pipe is
// read as its first bytes say: a UTF-8 mark (EF BB BF) is dropped; after a
// UTF-16 mark (FF FE little-endian, FE FF big-endian) every code unit is
// taken as its character and delivered as UTF-8, a surrogate without its
// other half and an odd last byte as U+FFFD; anything else is delivered
// byte for byte. The first bytes are gathered until they can no longer
// begin a mark, or the input ends. Then the 0x1A rule applies to the bytes
// delivered. A device's bytes are taken as they are, with its own 0x1A rule.
struct reading {
    bool is_device = false;
    // Not known yet, byte for byte, or UTF-16 of either order.
    enum class how { undecided, bytes, utf16_le, utf16_be } how = how::undecided;
    // Bytes read and not yet delivered: the first bytes while undecided, or
    // what is left of a UTF-16 unit or pair.
    std::string held;
    std::string delivered;
    // A 0x1A ended the input (for a device: began a read).
    bool ended = false;
};

// One raw read of bytes (not empty). Gives true when the input has ended
// with it: no further read may be made.
bool take_read(reading& r, const std::string& bytes);

// The input has ended without a 0x1A (an empty read, a failed one, or no
// more reads): what is held is delivered.
void end_reading(reading& r);

// The bytes that the raw reads deliver before the input ends, 0x1A rules
// applied; CR LF is not folded yet.
std::string delivered_bytes(const input& in, bool& read_failed);

// CR LF becomes LF; every other byte, a lone CR included, stays.
std::string fold_line_ends(const std::string& bytes);

// Cuts the translated text into pieces: up to and including a LF, at most
// 255 bytes, the last one possibly without LF.
std::vector<piece> cut_pieces(const std::string& text);

bool is_data_line(const piece& p);

// The '#' and the run of bytes 0x21..0x7F after it.
std::string token_of(const piece& p);

std::string echo_line(const std::string& token);
std::string row_line(const std::string& token);
std::string tempo_line(int tempo);
std::string closing_line();

// The whole conversion of the input at the given tempo.
result convert(const input& in, int tempo);

}  // namespace pax2vok::model
