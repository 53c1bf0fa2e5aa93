// Arbitrary bytes as a pax file, in arbitrary read splits, through the real
// conversion, held against the model and the rules every vok file keeps; then
// through the reader alone, whose pieces are held against the model's.
//
// The first bytes of an input choose how it is read:
//   byte 0  flags: 0x01 the pax file is a character device; 0x02 the read
//           lengths repeat until the bytes run out (else the rest is one
//           read); 0x04 a failing read follows the last; 0x08 output
//           buffers of 4096 bytes (else the program's own size); 0x10
//           writes that take at most 7 bytes; 0x20 standard output written
//           out after every line; bits 0xC0, as a number 0..3, pick the
//           fast way among those this machine runs (modulo their count)
//   byte 1  the tempo, 1 + byte % 255
//   byte 2  the number of read lengths that follow, byte % 16; 0x10: two
//           size bytes follow them
//   then    the read lengths: 0 is an empty read (the end of the input),
//           255 a failing read, anything else that many bytes
//   then    (with 0x10) the sizes of a small file's run: the input block,
//           4096 * (1 + byte % 64), the block a regular file of less than
//           256 KiB is read in; then the output capacities, the low four
//           bits the vok file's, the high four standard output's, each one
//           of output_capacities below (0, and beyond the list: the
//           program's own for that block). They take the place of 0x08.
//   rest    the pax file
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernels/ways.h"
#include "memory_run.h"
#include "pax_model.h"
#include "text_stream.h"
#include "vok_checks.h"

namespace {

using namespace pax2vok::model;

struct plan {
    input in;
    run_options options;
};

// The capacities where the conversion's paths part: the least the tests
// give, below and at the room of a uniform span's lines (below it, such
// spans are taken the general way), the least a run gives a small file, the
// largest.
const std::size_t output_capacities[] = {
    0,
    4096,
    pax2vok::kernels::uniform_span_row_room - 1,
    pax2vok::kernels::uniform_span_row_room,
    pax2vok::kernels::uniform_span_echo_room - 1,
    pax2vok::kernels::uniform_span_echo_room,
    pax2vok::output_least_capacity - 1,
    pax2vok::output_least_capacity,
    pax2vok::output_block_size,
};

// What a run gives a small file's outputs for its input block.
std::size_t capacity_for_block(std::size_t block) {
    pax2vok::input_stream in;
    in.block_size = block;
    return pax2vok::output_capacity_for(in);
}

std::size_t capacity_of(unsigned pick, std::size_t block) {
    const std::size_t listed = sizeof output_capacities / sizeof output_capacities[0];
    return pick < listed && output_capacities[pick] != 0 ? output_capacities[pick]
                                                         : capacity_for_block(block);
}

plan make_plan(const std::uint8_t* data, std::size_t size) {
    plan p;
    std::size_t at = 0;
    const auto next = [&]() -> unsigned { return at < size ? data[at++] : 0U; };
    const unsigned flags = next();
    p.options.tempo = static_cast<int>(1 + next() % 255);
    const unsigned counts = next();
    const unsigned count = counts % 16;
    std::vector<unsigned> lengths;
    for (unsigned i = 0; i < count; ++i) {
        lengths.push_back(next());
    }
    const bool sized = (counts & 0x10) != 0;
    const std::size_t block = sized ? pax2vok::input_small_block * (1 + next() % 64) : 0;
    const unsigned capacities = sized ? next() : 0;
    p.in.is_device = (flags & 0x01) != 0;
    const bool repeat = (flags & 0x02) != 0;
    for (sink_options* sink : {&p.options.vok, &p.options.echo}) {
        sink->capacity = (flags & 0x08) != 0 ? 4096 : pax2vok::output_block_size;
        sink->largest_write = (flags & 0x10) != 0 ? 7 : 0;
    }
    if (sized) {
        p.options.input_block = block;
        p.options.vok.capacity = capacity_of(capacities & 0x0F, block);
        p.options.echo.capacity = capacity_of(capacities >> 4, block);
    }
    p.options.echo.flush_each_line = (flags & 0x20) != 0;
    const pax2vok::kernels::way_list& ways = ways_here();
    p.options.way = ways.ways[(flags >> 6) % ways.count];

    const auto* bytes = reinterpret_cast<const char*>(data);
    std::size_t used = 0;
    while (at < size) {
        if (used == lengths.size()) {
            if (!repeat || lengths.empty()) {
                p.in.reads.push_back({std::string(bytes + at, size - at), false});
                break;
            }
            used = 0;
        }
        const unsigned length = lengths[used++];
        raw_read read;
        if (length == 0 || length == 255) {
            read.fails = length == 255;
            p.in.reads.push_back(read);
            // A read that ends the input ends the plan too: nothing after it
            // is ever read.
            if (repeat) {
                break;
            }
            continue;
        }
        const std::size_t take = length < size - at ? length : size - at;
        read.bytes.assign(bytes + at, take);
        at += take;
        p.in.reads.push_back(read);
    }
    if ((flags & 0x04) != 0) {
        raw_read failing;
        failing.fails = true;
        p.in.reads.push_back(failing);
    }
    return p;
}

const char* way_name = "";

[[noreturn]] void report(const char* what, const std::string& detail) {
    std::fprintf(stderr, "conversion (way %s) differs from the model: %s\n%s\n", way_name, what,
                 detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plan p = make_plan(data, size);
    // Kept from run to run, as the program keeps its streams for the process.
    static memory_streams streams;
    way_name = p.options.way->name;
    const memory_run_result actual = run_in_memory(p.in, p.options, &streams);
    const result expected = convert(p.in, p.options.tempo);

    if (actual.read_past_end) {
        report("a read was made after the input had ended", "");
    }
    if (actual.read_failed != expected.read_failed) {
        report("the read failure", expected.read_failed ? "not reported" : "reported wrongly");
    }
    if (actual.vok_failed) {
        report("the vok file failed", "");
    }
    if (actual.echo != expected.echo) {
        report("echo bytes", describe_difference(expected.echo, actual.echo));
    }
    if (actual.vok != expected.vok) {
        report("vok bytes", describe_difference(expected.vok, actual.vok));
    }
    const std::string broken = check_vok(actual.vok, actual.echo, p.options.tempo);
    if (!broken.empty()) {
        report("a vok rule", broken);
    }
    // The reader's pieces, which the output alone does not always show.
    bool read_failed = false;
    const std::vector<piece> pieces =
        cut_pieces(fold_line_ends(delivered_bytes(p.in, read_failed)));
    const std::string different =
        compare_pieces(pieces, read_pieces_in_memory(p.in, &streams, p.options.way));
    if (!different.empty()) {
        report("the pieces", different);
    }
    return 0;
}
