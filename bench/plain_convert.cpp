// The plainest converter, for the benchmark's small kind: C streams, a line
// at a time into a 256-byte buffer with fgets, printf for the echo lines and
// one putc a byte for the vok file. On ordinary input (no 0x1A, no NUL, no CR
// but before a LF) it writes the same bytes as pax2vok; the CR LF line ends
// are written as such, since the streams here do not translate.
//
//   plain_convert PAX-FILE TEMPO VOK-FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: plain_convert PAX-FILE TEMPO VOK-FILE\n", stderr);
        return 1;
    }
    const int tempo = std::atoi(argv[2]);
    if (tempo < 1 || tempo > 255) {
        std::fputs("tempo out of range\n", stderr);
        return 1;
    }
    std::FILE* pax = std::fopen(argv[1], "r");
    if (pax == nullptr) {
        std::fputs("cannot open the pax file\n", stderr);
        return 1;
    }
    std::FILE* vok = std::fopen(argv[3], "w");
    if (vok == nullptr) {
        std::fputs("cannot open the vok file\n", stderr);
        return 1;
    }
    std::fprintf(vok, "%d\r\n", tempo);
    char line[256] = {};
    while (!std::feof(pax)) {
        if (std::fgets(line, sizeof line, pax) == nullptr) {
            break;
        }
        const std::size_t length = std::strlen(line);
        if (length < 5 || line[0] != '#' || line[4] != ':') {
            continue;
        }
        int token_length = 1;
        while (static_cast<signed char>(line[token_length]) > 0x20) {
            ++token_length;
        }
        line[token_length] = '\0';
        std::printf("%s:%d\r\n", line, token_length);
        if (token_length == 9) {
            for (int k = 5; k < 9; ++k) {
                std::putc(line[k], vok);
                std::putc('0', vok);
            }
        } else if (token_length == 13) {
            for (int k = 5; k < 13; ++k) {
                std::putc(line[k], vok);
            }
        }
        std::putc('\r', vok);
        std::putc('\n', vok);
    }
    std::putc('\r', vok);
    std::putc('\n', vok);
    std::fclose(vok);
    return std::fclose(pax) == 0 ? 0 : 1;
}
