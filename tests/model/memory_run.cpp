/*
 * Feeds the converter from a list of raw reads and gathers its two outputs in strings. A run hands
 * run_frame the read and write callbacks with pointers to a local source and two local sinks, then
 * copies what these gathered into the result. The piece reader drives the same source through
 * read_piece alone, with no output. The span counters stand apart from both: they wrap a way's
 * uniform writers, and reach the wrapped way and its counts through two globals that must be set
 * before a wrapped writer runs.
 */
#include "memory_run.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pax_reader.h"
#include "run_frame.h"
#include "text_stream.h"

namespace pax2vok::model {

namespace {

struct memory_source {
    input* in = nullptr;
    std::size_t next = 0;
    bool ended = false;
    bool read_past_end = false;
    // The model's reading of the reads handed over so far, which tells when
    // a 0x1A has ended the input.
    reading model;
};

// Hands over at most one list entry per call: its length, 0 at the end, or -1 for a failing entry.
// A call after the end is noted in read_past_end but not refused, so it still goes on through
// whatever entries are left.
long read_from_memory(void* context, unsigned char* buffer, std::size_t size) {
    auto& source = *static_cast<memory_source*>(context);
    if (source.ended) {
        source.read_past_end = true;
    }
    std::vector<raw_read>& reads = source.in->reads;
    if (source.next == reads.size()) {
        source.ended = true;
        return 0;
    }
    if (reads[source.next].fails) {
        ++source.next;
        source.ended = true;
        return -1;
    }
    // With a size of 4096, an entry of 10000 bytes becomes 4096 and 5904, and the next call cuts
    // the 5904 into 4096 and 1808. The rest is copied before the resize drops it.
    if (reads[source.next].bytes.size() > size) {
        raw_read rest;
        rest.bytes = reads[source.next].bytes.substr(size);
        reads[source.next].bytes.resize(size);
        reads.insert(reads.begin() + static_cast<std::ptrdiff_t>(source.next) + 1, rest);
    }
    // Bound only after the insert above, which may move the vector's elements.
    const std::string& bytes = reads[source.next].bytes;
    ++source.next;
    if (bytes.empty()) {
        source.ended = true;
        return 0;
    }
    // The read that holds the ending 0x1A is still delivered whole; only later calls count as past
    // the end.
    if (take_read(source.model, bytes)) {
        source.ended = true;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    return static_cast<long>(bytes.size());
}

struct memory_sink {
    sink_options options;
    std::string bytes;
    bool refused = false;
    // How far into the output the bytes of any write reached, taken or not.
    std::size_t offered = 0;
};

// Takes what both limits allow and gives that count, or -1. With fail_after 10 and largest_write
// 4, a caller offering 12 bytes and then each remainder has 4, 4 and 2 taken, then a refusal,
// while offered stays at 12.
long write_to_memory(void* context, const unsigned char* bytes, std::size_t size) {
    auto& sink = *static_cast<memory_sink*>(context);
    sink.offered = std::max(sink.offered, sink.bytes.size() + size);
    if (sink.options.fail_after != std::string::npos &&
        sink.bytes.size() >= sink.options.fail_after) {
        sink.refused = true;
        return -1;
    }
    std::size_t take = size;
    if (sink.options.largest_write != 0 && take > sink.options.largest_write) {
        take = sink.options.largest_write;
    }
    // The subtraction cannot wrap, since a sink already at fail_after has returned above.
    if (sink.options.fail_after != std::string::npos &&
        take > sink.options.fail_after - sink.bytes.size()) {
        take = sink.options.fail_after - sink.bytes.size();
    }
    // Reached only when the caller offers no bytes, as both limits leave at least one.
    if (take == 0) {
        sink.refused = true;
        return -1;
    }
    sink.bytes.append(reinterpret_cast<const char*>(bytes), take);
    return static_cast<long>(take);
}

}  // namespace

// Splits made by the source stay in the input. For a device, where a 0x1A drops the rest of its
// read, the model must therefore convert the input after the run, not before.
memory_run_result run_in_memory(input& in, const run_options& options, memory_streams* streams) {
    memory_streams own;
    memory_streams& use = streams != nullptr ? *streams : own;

    memory_source source;
    source.in = &in;
    source.model.is_device = in.is_device;
    memory_sink vok_sink;
    vok_sink.options = options.vok;
    memory_sink echo_sink;
    echo_sink.options = options.echo;

    run_files files;
    files.pax_is_device = in.is_device;
    files.echo_each_line = options.echo.flush_each_line;
    run_hooks hooks;
    hooks.read = read_from_memory;
    hooks.read_context = &source;
    hooks.write_vok = write_to_memory;
    hooks.vok_context = &vok_sink;
    hooks.write_echo = write_to_memory;
    hooks.echo_context = &echo_sink;
    hooks.input_block = options.input_block;
    hooks.vok_capacity = options.vok.capacity;
    hooks.echo_capacity = options.echo.capacity;
    const kernels::way& way = options.way != nullptr ? *options.way : kernels::chosen_way();
    const run_result result = run_frame(use, files, options.tempo, way, hooks);

    memory_run_result out;
    out.echo = echo_sink.bytes;
    out.vok = vok_sink.bytes;
    out.read_failed = result.read_failed;
    out.vok_failed = result.vok_failed;
    out.read_past_end = source.read_past_end;
    out.vok_sink_refused = vok_sink.refused;
    out.vok_offered = vok_sink.offered;
    return out;
}

std::vector<piece> read_pieces_in_memory(input& in, memory_streams* streams,
                                         const kernels::way* way) {
    memory_streams own;
    pax_file& pax = (streams != nullptr ? *streams : own).pax;
    memory_source source;
    source.in = &in;
    source.model.is_device = in.is_device;
    const kernels::way& lister = way != nullptr ? *way : kernels::chosen_way();
    open_input(pax.in, -1, in.is_device, lister.list_line_ends, read_from_memory, &source);
    pax.at_line_start = true;

    std::vector<piece> pieces;
    // Qualified because a plain piece here would name the model's own type.
    pax2vok::piece got;
    // The end is tested first, so that no further piece is asked for once the input has ended.
    while (!pax.in.at_end && read_piece(pax, got) != 0) {
        piece copy;
        copy.bytes.assign(reinterpret_cast<const char*>(got.bytes),
                          static_cast<std::size_t>(got.length));
        copy.starts_line = got.starts_line;
        pieces.push_back(copy);
    }
    return pieces;
}

const kernels::way_list& ways_here() {
    return kernels::ways_this_machine_runs();
}

namespace {

// What counting_spans made last: the way it counts, and where.
const kernels::way* counted_way = nullptr;
span_counts* counted = nullptr;

int counted_uniform_span(const unsigned char* buffer, const data_line_list& lines, int token_length,
                         output_place& echo_place, output_place& vok_place) {
    const unsigned char* const echo_from = echo_place.at;
    const int shared =
        counted_way->put_uniform_span(buffer, lines, token_length, echo_place, vok_place);
    // The writer moves the echo place when it writes lines, so an unmoved place means nothing was
    // taken. This adds one per span, however many lines it held.
    counted->listed += echo_place.at != echo_from ? 1U : 0U;
    return shared;
}

int counted_stride_span(const unsigned char* buffer, const line_span& span, int token_length,
                        output_place& echo_place, output_place& vok_place) {
    const unsigned char* const echo_from = echo_place.at;
    const int shared =
        counted_way->put_stride_span(buffer, span, token_length, echo_place, vok_place);
    counted->at_a_stride += echo_place.at != echo_from ? 1U : 0U;
    return shared;
}

}  // namespace

// Only addresses are kept, so the given way must outlive the returned one too. It must not itself
// come from this function, or the wrapper would call itself without end.
kernels::way counting_spans(const kernels::way& way, span_counts& counts) {
    counted_way = &way;
    counted = &counts;
    kernels::way counting = way;
    // A missing writer stays null, as the wrapper would otherwise call through a null pointer.
    if (way.put_uniform_span != nullptr) {
        counting.put_uniform_span = counted_uniform_span;
    }
    if (way.put_stride_span != nullptr) {
        counting.put_stride_span = counted_stride_span;
    }
    return counting;
}

}  // namespace pax2vok::model
