/*
 * Scripted input and output for the reader and stream tests, with helpers that drain a pax file
 * and show its pieces. The streams call back into scripted_read and sink_write through an untyped
 * context pointer, which must point to the read_script or string_sink that the callback casts it
 * to. Both callbacks change that object on each call, so a test sets its limits beforehand and
 * checks its counters afterwards. The guarded memory at the end is separate: it places bytes
 * against the end of a readable block.
 */
#include "fake_io.h"

#if !defined(__wasi__)
#include <sys/mman.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels/ways.h"

namespace pax2vok::fakes {

long scripted_read(void* context, unsigned char* buffer, std::size_t size) {
    auto& script = *static_cast<read_script*>(context);
    ++script.calls;
    // next stops at reads.size(), so each later call lands here again and only calls keeps
    // growing.
    if (script.next == script.reads.size()) {
        return 0;
    }
    raw_read& read = script.reads[script.next];
    if (read.fails) {
        // The failure is used up like a read, so a further call goes on with the entry after it.
        ++script.next;
        return -1;
    }
    // A read longer than asked for is handed out in parts, as a descriptor
    // would.
    const std::size_t take = read.bytes.size() < size ? read.bytes.size() : size;
    std::memcpy(buffer, read.bytes.data(), take);
    if (take == read.bytes.size()) {
        ++script.next;
    } else {
        // The script itself is shortened and next stays put: a 300-byte read asked for 255 gives
        // 255, then the remaining 45.
        read.bytes.erase(0, take);
    }
    return static_cast<long>(take);
}

std::vector<raw_read> split_into_reads(const std::string& bytes, std::size_t step) {
    std::vector<raw_read> reads;
    // A step of 0 would never advance the loop below. Empty input gives one empty read here, but
    // no reads at all with any other step.
    if (step == 0) {
        reads.push_back(raw_read{bytes, false});
        return reads;
    }
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        reads.push_back(raw_read{bytes.substr(at, step), false});
    }
    return reads;
}

long sink_write(void* context, const unsigned char* bytes, std::size_t size) {
    auto& sink = *static_cast<string_sink*>(context);
    ++sink.calls;
    // Recorded before the limits cut the write, so refused bytes count too.
    sink.offered = std::max(sink.offered, sink.bytes.size() + size);
    std::size_t take = size;
    if (sink.largest_write != 0 && take > sink.largest_write) {
        take = sink.largest_write;
    }
    if (sink.fail_after != std::string::npos) {
        if (sink.bytes.size() >= sink.fail_after) {
            return -1;
        }
        // The check above keeps this subtraction from wrapping. With fail_after 10 and 8 bytes
        // held, a write of 6 takes 2, and the next one fails.
        if (take > sink.fail_after - sink.bytes.size()) {
            take = sink.fail_after - sink.bytes.size();
        }
    }
    sink.bytes.append(reinterpret_cast<const char*>(bytes), take);
    return static_cast<long>(take);
}

void open_scripted(pax_file& pax, read_script& script, bool is_device) {
    open_input(pax.in, -1, is_device, kernels::chosen_way().list_line_ends, scripted_read, &script);
    pax.at_line_start = true;
}

run_hooks scripted_hooks(read_script& script, string_sink& vok, string_sink& echo) {
    run_hooks hooks;
    hooks.read = scripted_read;
    hooks.read_context = &script;
    hooks.write_vok = sink_write;
    hooks.vok_context = &vok;
    hooks.write_echo = sink_write;
    hooks.echo_context = &echo;
    hooks.vok_capacity = small_capacity;
    hooks.echo_capacity = small_capacity;
    return hooks;
}

void open_sink(output_stream& out, string_sink& sink, bool flush_each_line, std::size_t capacity) {
    open_output(out, -1, flush_each_line, capacity, sink_write, &sink);
}

std::vector<read_result> read_all_pieces(pax_file& pax) {
    std::vector<read_result> pieces;
    piece p;
    while (read_piece(pax, p) != 0) {
        pieces.push_back(read_result{
            std::string(reinterpret_cast<const char*>(p.bytes), static_cast<std::size_t>(p.length)),
            is_data_line(p)});
    }
    return pieces;
}

std::vector<std::string> read_all_piece_bytes(pax_file& pax) {
    std::vector<std::string> bytes;
    for (const read_result& one : read_all_pieces(pax)) {
        bytes.push_back(one.bytes);
    }
    return bytes;
}

void PrintTo(const read_case& c, std::ostream* os) {
    *os << c.name;
}

void expect_read_case(const read_case& c) {
    // A copy, because scripted_read cuts up the reads it hands out while the case stays const.
    read_script script{c.reads};
    pax_file pax;
    open_scripted(pax, script, c.is_device);
    EXPECT_EQ(read_all_piece_bytes(pax), c.pieces);
    EXPECT_EQ(script.calls, c.calls);
    EXPECT_TRUE(pax.in.at_end);
    EXPECT_EQ(pax.in.failed, c.read_failed);
    piece p;
    EXPECT_EQ(read_piece(pax, p), 0);
    EXPECT_EQ(script.calls, c.calls);
}

std::string hex(const std::string& bytes) {
    std::string text;
    char two[4];
    for (const char c : bytes) {
        // Without the cast, a byte such as E9 would be sign-extended where char is signed, and
        // print as FFFFFFE9 cut to fit.
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
        if (!text.empty()) {
            text += ' ';
        }
        text += two;
    }
    return text;
}

void PrintTo(const read_result& piece, std::ostream* os) {
    *os << '[' << hex(piece.bytes) << (piece.data_line ? "] data line" : "]");
}

#if defined(__wasi__)

// WebAssembly has one flat memory, with no page to take away: the bytes are
// laid out as elsewhere, against the end of memory of their own, but a load
// past them goes unseen here (the native builds see it).
guarded_memory::guarded_memory(std::size_t most)
    : base_(static_cast<unsigned char*>(std::malloc(most))), readable_(most) {}

#else

guarded_memory::guarded_memory(std::size_t most) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages, since protection works by page: with 4096-byte pages, 5000
    // becomes 8192.
    readable_ = (most + page - 1) / page * page;
    void* const memory = ::mmap(nullptr, readable_ + page, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
        base_ = static_cast<unsigned char*>(memory);
        if (::mprotect(base_ + readable_, page, PROT_NONE) != 0) {
            // Without the protected page a load past the end would go unseen, so lay_out is made
            // to return nullptr instead.
            base_ = nullptr;
        }
    }
}

#endif

unsigned char* guarded_memory::lay_out(const std::string& bytes, std::size_t stop) {
    if (base_ == nullptr || stop + slack > readable_) {
        return nullptr;
    }
    // Every span ends at the same address, so a new call overwrites the span laid out before it.
    unsigned char* const start = base_ + readable_ - (stop + slack);
    // Zeroed first, as bytes may be shorter than stop + slack and an earlier span may have left
    // data here.
    std::memset(start, 0, stop + slack);
    std::memcpy(start, bytes.data(), std::min(bytes.size(), stop + slack));
    return start;
}

}  // namespace pax2vok::fakes
