// The output streams' buffers, and the places in them that the writers
// store lines at: the vok file and standard output, gathered in large blocks
// and written out by plain descriptor writes (or, for tests and fuzzing, by
// a write_function), every line ending in CR LF.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "c_buffer.h"
#include "format.h"

namespace pax2vok {

// A raw byte sink other than a descriptor, for tests and fuzzing: a write
// gives the number of bytes written or -1 on failure.
using write_function = long (*)(void* context, const unsigned char* bytes, std::size_t size);

// Bytes gathered by an output stream before they are written out.
inline constexpr std::size_t output_block_size = 256 * 1024;
// The least of them: an output buffer is sized to the input it comes from
// (output_capacity_for), but never below this, which the writers' room needs
// (kernels/interface.h). Two such buffers with a small file's block and list of
// line ends stay below the size from which the C allocator maps a block of
// its own (128 KiB in glibc): they come from the heap it grows once anyway.
inline constexpr std::size_t output_least_capacity = 48 * 1024;
// The least that a test gives instead (run_frame.h), so that a few kilobytes
// of output already cross buffer bounds.
inline constexpr std::size_t output_test_capacity = 4096;

struct output_stream {
    int fd = -1;
    // Write out the buffer after every line (standard output on a terminal).
    bool flush_each_line = false;
    // When set, writes go here instead of to fd.
    write_function write = nullptr;
    void* context = nullptr;

    c_buffer<unsigned char> storage;
    std::size_t used = 0;
    std::size_t capacity = 0;
    // A write failed; what follows is dropped, and the stream stays failed.
    bool failed = false;
};

void open_output(output_stream& out, int fd, bool flush_each_line, std::size_t capacity,
                 write_function write = nullptr, void* context = nullptr);

// Writes out the whole buffer. Gives false once any write has failed.
bool flush(output_stream& out);

// Makes room for at least size bytes in the buffer (size <= capacity) and
// gives where they go. The caller stores them and calls commit.
inline unsigned char* reserve(output_stream& out, std::size_t size) {
    if (out.capacity - out.used < size) {
        flush(out);
    }
    return out.storage.get() + out.used;
}

inline void commit(output_stream& out, const unsigned char* stop) {
    out.used = static_cast<std::size_t>(stop - out.storage.get());
}

// Where the next bytes of an output stream go, for a loop that writes many
// lines: it keeps the place in locals, which the compiler can hold in
// registers, where the stream's own fields would be loaded again after every
// byte stored (a byte store may alias anything).
struct output_place {
    unsigned char* at = nullptr;
    unsigned char* room_end = nullptr;
};

inline output_place load_place(output_stream& out) {
    unsigned char* const storage = out.storage.get();
    return {storage + out.used, storage + out.capacity};
}

inline void store_place(output_stream& out, const output_place& place) {
    commit(out, place.at);
}

// Makes room for at least size bytes at place (size <= capacity), writing the
// buffer out when it lacks them.
inline void make_room(output_stream& out, output_place& place, std::size_t size) {
    if (static_cast<std::size_t>(place.room_end - place.at) < size) [[unlikely]] {
        store_place(out, place);
        flush(out);
        place = load_place(out);
    }
}

// The line end of every line the converter writes (format::line_end).
inline unsigned char* put_line_end(unsigned char* at) {
    // One two-byte store of a constant: the compiler may otherwise load the
    // pair from wherever it finds those bytes in memory.
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint16_t pair = format::line_end[0] | format::line_end[1] << 8;
        std::memcpy(at, &pair, sizeof pair);
    } else {
        at[0] = format::line_end[0];
        at[1] = format::line_end[1];
    }
    return at + format::line_end_size;
}

}  // namespace pax2vok
