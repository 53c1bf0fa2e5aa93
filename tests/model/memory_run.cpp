#include "memory_run.h"

#include <cstring>
#include <vector>

#include "conversion.h"
#include "pax_reader.h"
#include "text_stream.h"
#include "vok_writer.h"

namespace pax2vok::model {

namespace {

struct memory_source {
    input* in = nullptr;
    std::size_t next = 0;
    bool ended = false;
    bool read_past_end = false;
};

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
    if (reads[source.next].bytes.size() > size) {
        raw_read rest;
        rest.bytes = reads[source.next].bytes.substr(size);
        reads[source.next].bytes.resize(size);
        reads.insert(reads.begin() + static_cast<std::ptrdiff_t>(source.next) + 1, rest);
    }
    const std::string& bytes = reads[source.next].bytes;
    ++source.next;
    if (bytes.empty()) {
        source.ended = true;
        return 0;
    }
    if (!source.in->is_device && bytes.find('\x1A') != std::string::npos) {
        source.ended = true;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    return static_cast<long>(bytes.size());
}

struct memory_sink {
    sink_options options;
    std::string bytes;
    bool refused = false;
};

long write_to_memory(void* context, const unsigned char* bytes, std::size_t size) {
    auto& sink = *static_cast<memory_sink*>(context);
    if (sink.options.fail_after != std::string::npos &&
        sink.bytes.size() >= sink.options.fail_after) {
        sink.refused = true;
        return -1;
    }
    std::size_t take = size;
    if (sink.options.largest_write != 0 && take > sink.options.largest_write) {
        take = sink.options.largest_write;
    }
    if (sink.options.fail_after != std::string::npos &&
        take > sink.options.fail_after - sink.bytes.size()) {
        take = sink.options.fail_after - sink.bytes.size();
    }
    if (take == 0) {
        sink.refused = true;
        return -1;
    }
    sink.bytes.append(reinterpret_cast<const char*>(bytes), take);
    return static_cast<long>(take);
}

}  // namespace

memory_run_result run_in_memory(input& in, const run_options& options, memory_streams* streams) {
    memory_streams own;
    memory_streams& use = streams != nullptr ? *streams : own;
    pax_file& pax = use.pax;
    output_stream& vok = use.vok;
    output_stream& echo = use.echo;

    memory_source source;
    source.in = &in;
    memory_sink vok_sink;
    vok_sink.options = options.vok;
    memory_sink echo_sink;
    echo_sink.options = options.echo;

    const kernels::way& way = options.way != nullptr ? *options.way : kernels::chosen_way();
    open_input(pax.in, -1, in.is_device, read_from_memory, &source);
    pax.in.list_line_ends = way.list_line_ends;
    pax.at_line_start = true;
    // Reads of a smaller block, as a run of a small file asks for them; the
    // block's storage stays as it is, and so does its size for the next run.
    const std::size_t block_size = pax.in.block_size;
    if (options.input_block != 0 && options.input_block < block_size) {
        pax.in.block_size = options.input_block;
    }
    open_output(vok, -1, options.vok.flush_each_line, options.vok.capacity, write_to_memory,
                &vok_sink);
    open_output(echo, -1, options.echo.flush_each_line, options.echo.capacity, write_to_memory,
                &echo_sink);

    write_tempo_line(vok, options.tempo);
    run_conversion(pax, vok, echo, way);
    if (!vok.failed) {
        write_closing_line(vok);
    }
    flush(vok);
    flush(echo);
    pax.in.block_size = block_size;

    memory_run_result out;
    out.echo = echo_sink.bytes;
    out.vok = vok_sink.bytes;
    out.read_failed = pax.in.failed;
    out.vok_failed = vok.failed;
    out.read_past_end = source.read_past_end;
    out.vok_sink_refused = vok_sink.refused;
    return out;
}

std::vector<piece> read_pieces_in_memory(input& in, memory_streams* streams,
                                         const kernels::way* way) {
    memory_streams own;
    pax_file& pax = (streams != nullptr ? *streams : own).pax;
    memory_source source;
    source.in = &in;
    open_input(pax.in, -1, in.is_device, read_from_memory, &source);
    if (way != nullptr) {
        pax.in.list_line_ends = way->list_line_ends;
    }
    pax.at_line_start = true;

    std::vector<piece> pieces;
    pax2vok::piece got;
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

}  // namespace pax2vok::model
