#include "command_line.h"

#include <cstdint>
#include <cstdlib>

#include "kernels/ways.h"
#include "platform/platform.h"
#include "run_frame.h"
#include "text_stream.h"

namespace pax2vok {

void quit_with_message(const char* message) {
    write_text(2, message);
    std::exit(message_status);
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

// Kept for the whole process, like the C library's own stream buffers, and
// never destroyed: freeing the buffers at exit would only have the allocator
// give their pages back to the system, a call of its own for each.
union kept_streams {
    run_streams streams;
    kept_streams() : streams() {}
    ~kept_streams() {}
};
kept_streams kept;
run_streams& streams = kept.streams;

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

    // Each file is looked at once; every check below is made on these facts.
    file_facts pax{};
    const int pax_fd = open_for_reading(argv[1], pax);
    if (pax_fd < 0) {
        quit_with_message(pax_open_message);
    }
    // The buffers of the run, sized to the pax file, come in one allocation.
    // Without them the pax file cannot be read: its message, as for a stream
    // that finds no memory.
    const std::size_t pax_block = read_block_for(pax.size_known, pax.size);
    if (!share_one_block(streams.block, streams.pax.in, pax_block, streams.vok, streams.echo)) {
        close_file(pax_fd);
        quit_with_message(pax_open_message);
    }
    const file_facts echo = facts_of(1);
    // Echo lines appended to the pax file are data lines read back again: the
    // file would grow without end. Nothing else is opened then.
    if (same_regular_file(pax, echo)) {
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
    const file_facts vok = facts_of(vok_fd);
    if (same_regular_file(pax, vok)) {
        quit_closing(vok_fd, pax_fd, same_file_message);
    }
    // Echo lines written into the vok file would garble it.
    if (same_regular_file(vok, echo)) {
        quit_closing(vok_fd, pax_fd, vok_output_message);
    }
    if (!empty_file(vok_fd, vok)) {
        quit_closing(vok_fd, pax_fd, vok_open_message);
    }

    run_files files;
    files.pax_fd = pax_fd;
    files.pax_is_device = pax.device;
    files.pax_block = pax_block;
    files.vok_fd = vok_fd;
    files.echo_fd = 1;
    // Only a character device can be a terminal: a file or pipe is not asked.
    files.echo_each_line = (!echo.known || echo.device) && is_terminal(1);
    // The one place where the way of a run is chosen.
    const run_result result = run_frame(streams, files, tempo, kernels::chosen_way());

    if (result.read_failed) {
        quit_with_message(pax_read_message);
    }
    if (result.vok_failed || result.vok_close_failed) {
        quit_with_message(vok_write_message);
    }
    return result.pax_close_status;
}

}  // namespace pax2vok
