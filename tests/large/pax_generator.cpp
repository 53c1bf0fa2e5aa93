// Makes a large pax file on the fly, and what converting it must give, from
// a repeating block of known content, so that nothing has to be stored.
//
//   pax_generator pax BLOCKS        the pax file, to standard output
//   pax_generator vok BLOCKS TEMPO  the vok file it gives
//   pax_generator counts BLOCKS     "N R ECHO_BYTES PAX_BYTES": data lines,
//                                   row lines with cells, bytes of the echo
//                                   lines, bytes of the pax file
//
// Each block is 64 KiB: a short row, a full row and a row of another length
// (their cells carry the block's number, so that a lost or repeated block
// shows in the vok bytes), an overlong data line whose tail looks like a data
// line, and comment lines that fill the rest; line ends are LF or CR LF.
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t block_size = 64 * 1024;
// Data lines a block, and of those with cells.
constexpr unsigned long long lines_per_block = 4;
constexpr unsigned long long rows_with_cells_per_block = 2;

std::string digits(unsigned long long value, int width) {
    std::string text(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0; --i, value /= 10) {
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    }
    return text;
}

// The two lines at the front of a block, the only ones that change.
std::string block_front(unsigned long long index) {
    return "#001:" + digits(index % 10000, 4) + "\r\n" + "#002:" + digits(index % 100000000, 8) +
           "\n";
}

std::string make_block(unsigned long long index) {
    std::string block = block_front(index);
    block += "#003:12\r\n";
    block += "#004:" + std::string(250, 'x') + "#005:1000\r\n";
    while (block.size() < block_size) {
        const std::size_t left = block_size - block.size();
        // Comment lines of 254 bytes and CR LF; the last two share the rest.
        const std::size_t line = left < 256 ? left : (left < 512 ? left / 2 : 256);
        block += "; " + std::string(line - 4, 'f') + "\r\n";
    }
    return block;
}

std::string echo_of_block(unsigned long long index) {
    return "#001:" + digits(index % 10000, 4) + ":9\r\n" + "#002:" + digits(index % 100000000, 8) +
           ":13\r\n" + "#003:12:7\r\n" + "#004:" + std::string(250, 'x') + ":255\r\n";
}

std::string vok_of_block(unsigned long long index) {
    const std::string short_cells = digits(index % 10000, 4);
    std::string rows;
    for (const char cell : short_cells) {
        rows += cell;
        rows += '0';
    }
    return rows + "\r\n" + digits(index % 100000000, 8) + "\r\n\r\n\r\n";
}

bool write_all(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(1, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

int usage() {
    std::fputs("usage: pax_generator pax|vok|counts BLOCKS [TEMPO]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    const unsigned long long blocks = std::strtoull(argv[2], nullptr, 10);
    if (std::strcmp(argv[1], "counts") == 0) {
        const unsigned long long echo_bytes = echo_of_block(0).size() * blocks;
        std::printf("%llu %llu %llu %llu\n", lines_per_block * blocks,
                    rows_with_cells_per_block * blocks, echo_bytes, block_size * blocks);
        return 0;
    }
    if (std::strcmp(argv[1], "pax") == 0) {
        std::string block = make_block(0);
        if (block.size() != block_size) {
            return 1;
        }
        for (unsigned long long i = 0; i < blocks; ++i) {
            const std::string front = block_front(i);
            std::memcpy(block.data(), front.data(), front.size());
            if (!write_all(block)) {
                return 1;
            }
        }
        return 0;
    }
    if (std::strcmp(argv[1], "vok") == 0 && argc == 4) {
        std::string out = std::string(argv[3]) + "\r\n";
        for (unsigned long long i = 0; i < blocks; ++i) {
            out += vok_of_block(i);
            if (out.size() >= 1 << 16) {
                if (!write_all(out)) {
                    return 1;
                }
                out.clear();
            }
        }
        return write_all(out + "\r\n") ? 0 : 1;
    }
    return usage();
}
