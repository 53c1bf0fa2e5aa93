/*
 * Carries one conversion from open descriptors to closed ones, over streams the caller owns and
 * may reuse. The input is opened first, because its block size sets the default capacity of both
 * output buffers. Failures do not return early: they are kept as flags in the streams and gathered
 * into the result at the end.
 */
#include "run_frame.h"

#include <cassert>
#include <cstddef>

#include "conversion.h"
#include "pax_reader.h"
#include "platform/platform.h"
#include "text_stream.h"
#include "vok_writer.h"

namespace pax2vok {

namespace {

int close_if_open(int fd) {
    return fd >= 0 ? close_file(fd) : 0;
}

}  // namespace

run_result run_frame(run_streams& streams, const run_files& files, int tempo,
                     const kernels::way& way, const run_hooks& hooks) {
    pax_file& pax = streams.pax;
    output_stream& vok = streams.vok;
    output_stream& echo = streams.echo;

    open_input(pax.in, files.pax_fd, files.pax_is_device, way.list_line_ends, hooks.read,
               hooks.read_context, hooks.input_block != 0 ? hooks.input_block : files.pax_block);
    // Set after open_input, which calls start_decoding on this same state.
    pax.in.decoding.utf16.units = way.decode_utf16_units;
    pax.at_line_start = true;
    assert(hooks.vok_capacity == 0 || hooks.vok_capacity >= output_test_capacity);
    assert(hooks.echo_capacity == 0 || hooks.echo_capacity >= output_test_capacity);
    // A small pax file gets small buffers, which cost it no more than it needs.
    const std::size_t capacity = output_capacity_for(pax.in);
    open_output(vok, files.vok_fd, false, hooks.vok_capacity != 0 ? hooks.vok_capacity : capacity,
                hooks.write_vok, hooks.vok_context);
    open_output(echo, files.echo_fd, files.echo_each_line,
                hooks.echo_capacity != 0 ? hooks.echo_capacity : capacity, hooks.write_echo,
                hooks.echo_context);

    write_tempo_line(vok, tempo);
    run_conversion(pax, vok, echo, way);
    if (!vok.failed) {
        write_closing_line(vok);
    }
    // Must precede the close, which ends the descriptor it writes to; after a failed write it only
    // drops the buffered bytes.
    flush(vok);

    run_result result;
    result.vok_close_failed = close_if_open(files.vok_fd) != 0;
    result.pax_close_status = close_if_open(files.pax_fd);
    // Failed echo writes change nothing: standard output is not looked at.
    flush(echo);
    result.read_failed = pax.in.failed;
    // Read after the flush, where a short output may meet its first write error.
    result.vok_failed = vok.failed;
    return result;
}

}  // namespace pax2vok
