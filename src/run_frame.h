// The frame of every run once both files are open: the streams set up over
// them, the tempo line, the conversion with the run's way, the closing line,
// and both files closed. run (command_line.cpp) hands it the program's
// descriptors and the way the dispatcher chose; the unit tests, the model
// tests, the fuzzer and the micro-benchmark hand it stand-ins for the
// descriptors and the way they hold against the model, and so run the very
// steps the program runs.
#pragma once

#include <cstddef>

#include "kernels/ways.h"
#include "pax_reader.h"
#include "text_stream.h"

namespace pax2vok {

// The streams of a run. The program keeps its own for the whole process, as
// the C library keeps its stream buffers; a caller that runs many
// conversions may hand the same ones to each, which then sets up no block
// anew.
struct run_streams {
    // The buffers of all three when they were given them as one
    // (share_one_block); otherwise each stream owns its own.
    c_buffer<unsigned char> block;
    pax_file pax;
    output_stream vok;
    output_stream echo;
};

// The open files. A descriptor of -1 stands for none (a stand-in of
// run_hooks takes its place) and is not closed.
struct run_files {
    int pax_fd = -1;
    // The pax file is a character device (a terminal).
    bool pax_is_device = false;
    // The bytes of one read of the pax file (read_block_for), where its
    // facts are known already; 0 has open_input look at the descriptor.
    std::size_t pax_block = 0;
    int vok_fd = -1;
    int echo_fd = -1;
    // Each echo line is written out as it is made (standard output is a
    // terminal).
    bool echo_each_line = false;
};

// Stand-ins for tests: where a function is set, raw reads or writes go to it
// rather than to the descriptor; where a size is not 0, it replaces the one
// the files would get (the input block: at most input_block_size; the
// output buffers: at least output_test_capacity).
struct run_hooks {
    read_function read = nullptr;
    void* read_context = nullptr;
    write_function write_vok = nullptr;
    void* vok_context = nullptr;
    write_function write_echo = nullptr;
    void* echo_context = nullptr;
    std::size_t input_block = 0;
    std::size_t vok_capacity = 0;
    std::size_t echo_capacity = 0;
};

struct run_result {
    // A raw read of the pax file failed (the input ended there).
    bool read_failed = false;
    // A write of the vok file failed, which ended the conversion.
    bool vok_failed = false;
    // Closing the vok file failed.
    bool vok_close_failed = false;
    // The result of closing the pax file: 0, or -1 when that failed.
    int pax_close_status = 0;
};

// One run over open files: the tempo line, every data line's echo line and
// row line, the closing line (unless a write of the vok file failed), then
// the vok file written out and closed, the pax file closed, and standard
// output written out last. Failed writes to standard output change nothing.
run_result run_frame(run_streams& streams, const run_files& files, int tempo,
                     const kernels::way& way, const run_hooks& hooks = {});

}  // namespace pax2vok
