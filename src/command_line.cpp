#include "command_line.h"

#include <cstdint>
#include <cstdlib>

#include "conversion.h"
#include "pax_reader.h"
#include "text_stream.h"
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

// Closes both files before a message that ends the run, so that neither is
// left open whatever the message.
[[noreturn]] void quit_closing(int vok_fd, int pax_fd, const char* message) {
    close_file(vok_fd);
    close_file(pax_fd);
    quit_with_message(message);
}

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
    // Echo lines appended to the pax file are data lines read back again: the
    // file would grow without end. Nothing else is opened then.
    if (same_regular_file(pax_fd, 1)) {
        close_file(pax_fd);
        quit_with_message(pax_output_message);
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
    // Echo lines written into the vok file would garble it.
    if (same_regular_file(vok_fd, 1)) {
        quit_closing(vok_fd, pax_fd, vok_output_message);
    }
    if (!empty_file(vok_fd)) {
        quit_closing(vok_fd, pax_fd, vok_open_message);
    }

    open_input(pax.in, pax_fd, is_device);
    pax.at_line_start = true;
    // A small pax file gets small buffers, which cost it no more than it needs.
    const std::size_t capacity = output_capacity_for(pax.in);
    open_output(vok, vok_fd, false, capacity);
    open_output(echo, 1, is_terminal(1), capacity);

    set_space_aside(vok, echo);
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
