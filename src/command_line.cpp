#include "command_line.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>

#include "vok_writer.h"

namespace pax2vok {

void quit_with_message(const char* message) {
    write_text(2, message);
    std::exit(1);
}

std::int32_t parse_tempo(const char* text) {
    // Any magnitude above the largest tempo reads as this one, which is out
    // of range too.
    constexpr std::int32_t saturated = 256;
    const char* at = text;
    while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\v' || *at == '\f' || *at == '\r') {
        ++at;
    }
    bool negative = false;
    if (*at == '-' || *at == '+') {
        negative = *at == '-';
        ++at;
    }
    std::int32_t value = 0;
    while (*at >= '0' && *at <= '9') {
        value = value * 10 + (*at - '0');
        if (value > saturated) {
            value = saturated;
        }
        ++at;
    }
    return negative ? -value : value;
}

namespace {

// The echo line and the row line of a data line whose bytes may be loaded
// ahead (read_piece gave it, or it was listed), where both places have room
// for them. Its first bytes are loaded once for the token, the echo copy and
// the cells. It is the body of the conversion loop's inner loop, where a call
// would cost.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline void
put_data_line(output_place& echo_place, output_place& vok_place, const piece& p) {
    assert(p.readable_ahead);
#if defined(PAX2VOK_SSE2)
    const __m128i front = load_front(p);
    const echoed echo = put_echo_of(echo_place.at, p, front);
    echo_place.at = echo.end;
    vok_place.at = put_row_bytes(vok_place.at, front, echo.token_length);
#else
    const int token_length = cut_token(p);
    echo_place.at = put_echo_bytes(echo_place.at, p.bytes, token_length, true);
    vok_place.at = put_row_bytes(vok_place.at, p.bytes, token_length, true);
#endif
}

// Closes both files before a message that ends the run, so that neither is
// left open whatever the message.
[[noreturn]] void quit_closing(int vok_fd, int pax_fd, const char* message) {
    close_file(vok_fd);
    close_file(pax_fd);
    quit_with_message(message);
}

// A data line with room made for it first in both buffers; on a terminal its
// echo line is written out at once.
inline void put_one_line(output_stream& echo, output_place& echo_place, output_stream& vok,
                         output_place& vok_place, const piece& p) {
    make_room(echo, echo_place, echo_line_room);
    make_room(vok, vok_place, row_line_room);
    put_data_line(echo_place, vok_place, p);
    if (echo.flush_each_line) {
        store_place(echo, echo_place);
        flush(echo);
        echo_place = load_place(echo);
    }
}

// Room the lines that start in one chunk can need.
constexpr std::size_t chunk_echo_room = most_data_lines_in_chunk * echo_line_room;
constexpr std::size_t chunk_row_room = most_data_lines_in_chunk * row_line_room;
static_assert(output_block_size >= chunk_echo_room);

// The echo lines and row lines of the listed data lines, a chunk at a time:
// where both buffers have room for as many lines as a chunk can hold, its
// lines are written with no other check. On a terminal each echo line is
// written out as it is made, and buffers too small for a chunk's lines are
// made room in line by line.
void put_listed_lines(const pax_file& pax, const data_line_list& lines, output_stream& echo,
                      output_place& echo_place, output_stream& vok, output_place& vok_place) {
    const bool line_by_line =
        echo.flush_each_line || echo.capacity < chunk_echo_room || vok.capacity < chunk_row_room;
    for (std::size_t k = 0; k != lines.count; ++k) {
        const unsigned char* const chunk = pax.in.buffer + lines.chunks[k];
        // A listed chunk holds at least one start.
        std::uint64_t starts = lines.starts[k];
        if (line_by_line) [[unlikely]] {
            do {
                put_one_line(echo, echo_place, vok, vok_place,
                             listed_piece(chunk + std::countr_zero(starts)));
                starts &= starts - 1;
                if (vok.failed) {
                    return;
                }
            } while (starts != 0);
            continue;
        }
        make_room(echo, echo_place, chunk_echo_room);
        make_room(vok, vok_place, chunk_row_room);
        if (vok.failed) {
            return;
        }
        do {
            put_data_line(echo_place, vok_place, listed_piece(chunk + std::countr_zero(starts)));
            starts &= starts - 1;
        } while (starts != 0);
    }
}

}  // namespace

void run_conversion(pax_file& pax, output_stream& vok, output_stream& echo) {
    // The loop keeps both writers' places in locals and writes them back
    // only around the steps that need the streams: writing out a full
    // buffer, a terminal's echo line, the end.
    output_place echo_place = load_place(echo);
    output_place vok_place = load_place(vok);
    data_line_list lines;
    while (!vok.failed) {
        // The complete lines ahead, a span at a time.
        if (list_data_lines(pax, lines)) {
            put_listed_lines(pax, lines, echo, echo_place, vok, vok_place);
            continue;
        }
        // Else one piece the general way: a line end listed by read_piece,
        // the piece of a line that goes on past the bytes read, a refill or
        // the end of the input. These are the steps of print_echo_line and
        // write_row_line.
        piece p;
        if (read_piece(pax, p) == 0) {
            break;
        }
        if (is_data_line(p)) {
            put_one_line(echo, echo_place, vok, vok_place, p);
        }
    }
    store_place(echo, echo_place);
    store_place(vok, vok_place);
}

namespace {

// Kept for the whole process, like the C library's own stream buffers.
pax_file pax;
output_stream vok;
output_stream echo;

}  // namespace

int run(int argc, const char* const* argv) {
    guard_standard_descriptors();
    ignore_broken_pipes();
    if (argc != 4) {
        quit_with_message(usage_message);
    }
    const std::int32_t tempo = parse_tempo(argv[2]);
    if (tempo <= 0 || tempo >= 256) {
        quit_with_message(tempo_message);
    }

    bool is_device = false;
    const int pax_fd = open_for_reading(argv[1], is_device);
    if (pax_fd < 0) {
        quit_with_message(pax_open_message);
    }
    // The vok file is emptied only once it is known not to be the pax file,
    // which would otherwise be lost before a byte of it was read.
    const int vok_fd = open_for_writing(argv[3]);
    if (vok_fd < 0) {
        close_file(pax_fd);
        quit_with_message(vok_open_message);
    }
    if (same_regular_file(pax_fd, vok_fd)) {
        quit_closing(vok_fd, pax_fd, same_file_message);
    }
    if (!empty_file(vok_fd)) {
        quit_closing(vok_fd, pax_fd, vok_open_message);
    }

    open_input(pax.in, pax_fd, is_device);
    pax.at_line_start = true;
    open_output(vok, vok_fd, false, output_block_size);
    open_output(echo, 1, is_terminal(1), output_block_size);

    set_space_aside(vok);
    write_tempo_line(vok, tempo);
    run_conversion(pax, vok, echo);
    if (!vok.failed) {
        write_closing_line(vok);
    }
    flush(vok);
    give_back_space(vok);
    const bool vok_complete = close_file(vok_fd) == 0 && !vok.failed;
    const int status = close_file(pax_fd);
    // Failed echo writes change nothing: standard output is not looked at.
    flush(echo);

    if (pax.in.failed) {
        quit_with_message(pax_read_message);
    }
    if (!vok_complete) {
        quit_with_message(vok_write_message);
    }
    return status;
}

}  // namespace pax2vok
