// Runs the real conversion over memory: the pax file comes from a list of raw
// reads, the vok file and standard output go into strings. The steps after
// the files are open are those of a run of the program: its own run_frame.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kernels/ways.h"
#include "pax_model.h"
#include "pax_reader.h"
#include "run_frame.h"
#include "text_stream.h"

namespace pax2vok::model {

// How the two sinks behave.
struct sink_options {
    // Buffer size of the output stream (at least 4096).
    std::size_t capacity = 4096;
    // Each write takes at most this many bytes (0: all it is given).
    std::size_t largest_write = 0;
    // Writes fail once this many bytes have been taken (npos: never).
    std::size_t fail_after = std::string::npos;
    // Written out after every line, as standard output on a terminal is
    // (standard output's alone: the vok file is never written so).
    bool flush_each_line = false;
};

struct run_options {
    int tempo = 120;
    sink_options vok;
    sink_options echo;
    // The fast way the conversion takes (nullptr: the one a run chooses).
    const kernels::way* way = nullptr;
    // Bytes asked for by one raw read (0: as many as a run asks for, up to
    // input_block_size).
    std::size_t input_block = 0;
};

struct memory_run_result {
    std::string echo;
    std::string vok;
    // What the streams report once the run is over.
    bool read_failed = false;
    bool vok_failed = false;
    // A read was asked for after the source had reported the end of the
    // input, a failure, or (file or pipe) handed over a 0x1A.
    bool read_past_end = false;
    // The sink refused a write at least once.
    bool vok_sink_refused = false;
    // How far into the vok file the bytes of any write reached, those of a
    // refused write included: the rows the conversion handed on.
    std::size_t vok_offered = 0;
};

// The streams of a run. The program keeps its own for the whole process;
// handing the same ones to many runs saves setting up their blocks anew.
using memory_streams = run_streams;

// Runs the conversion, over the given streams or over new ones. A raw read
// longer than the reader asks for is split in two, in place, so that the
// model sees the reads that really happened.
memory_run_result run_in_memory(input& in, const run_options& options,
                                memory_streams* streams = nullptr);

// The pieces that the real reader gives for the input, read as the
// conversion reads them, until it gives none or the input has ended; the
// line feeds listed by the given way's lister (nullptr: the chosen one).
std::vector<piece> read_pieces_in_memory(input& in, memory_streams* streams = nullptr,
                                         const kernels::way* way = nullptr);

// Every way this machine runs, best first, the portable one last: what the
// tests hold against the model, and what a run chooses from.
const kernels::way_list& ways_here();

// The spans that a way's uniform writers took (a span where no line starts
// does not count): over the listed lines, and at a stride.
struct span_counts {
    std::size_t listed = 0;
    std::size_t at_a_stride = 0;
};

// The way, its uniform writers (where it has them) counting into counts the
// spans they take, then doing what the way's own do. The way counted and
// its counts are kept for the whole process: the last way made so is the
// one that counts, and counts must outlive its use.
kernels::way counting_spans(const kernels::way& way, span_counts& counts);

}  // namespace pax2vok::model
