// Stand-ins for the descriptors under the text streams: a source that hands
// out given raw reads one by one, and a sink that collects what is written
// into a string. Both count what was asked of them, so that a test can see
// whether a read or write was made that should not have been. Beside them,
// what the unit tests share around them: the reader's table case, case
// names, hex for failure messages, and guarded memory.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "pax_reader.h"
#include "run_frame.h"
#include "text_stream.h"

namespace pax2vok::fakes {

// One raw read: these bytes, or a failure.
struct raw_read {
    std::string bytes;
    bool fails = false;
};

inline raw_read failing_read() {
    return raw_read{"", true};
}

// Hands out the reads in order, then the end of the input (0) for ever.
struct read_script {
    std::vector<raw_read> reads;
    std::size_t next = 0;
    // Raw reads asked for, the ones after the last included.
    std::size_t calls = 0;
};

long scripted_read(void* context, unsigned char* buffer, std::size_t size);

// The reads of a script that cuts the bytes into reads of step bytes each
// (step 0: a single read).
std::vector<raw_read> split_into_reads(const std::string& bytes, std::size_t step);

struct string_sink {
    std::string bytes;
    // Each write takes at most this many bytes (0: all it is given).
    std::size_t largest_write = 0;
    // Writes fail once this many bytes have been taken (npos: never).
    std::size_t fail_after = std::string::npos;
    std::size_t calls = 0;
    // How far into the output the bytes of any write reached, taken or not.
    std::size_t offered = 0;
};

long sink_write(void* context, const unsigned char* bytes, std::size_t size);

// A pax file over a script, as the converter opens one, its line ends
// listed by the way a run takes.
void open_scripted(pax_file& pax, read_script& script, bool is_device);

// The hooks of a run (run_frame.h) that read from a script and write into
// two sinks, with the smallest buffers a test gives.
run_hooks scripted_hooks(read_script& script, string_sink& vok, string_sink& echo);

// An output stream over a sink, with the smallest buffer a test gives, so
// that a few kilobytes of output already cross buffer bounds.
inline constexpr std::size_t small_capacity = output_test_capacity;
void open_sink(output_stream& out, string_sink& sink, bool flush_each_line = false,
               std::size_t capacity = small_capacity);

// A piece as read, and whether the reader took it for a data line.
struct read_result {
    std::string bytes;
    bool data_line = false;
    bool operator==(const read_result&) const = default;
};

// Every piece read_piece gives until it gives 0.
std::vector<read_result> read_all_pieces(pax_file& pax);

// The bytes of every piece read_piece gives until it gives 0.
std::vector<std::string> read_all_piece_bytes(pax_file& pax);

// A case of the reader's tables: a pax file over these raw reads gives these
// pieces, asks for so many reads, and ends failed or not.
struct read_case {
    const char* name;
    std::vector<raw_read> reads;
    bool is_device;
    std::vector<std::string> pieces;
    // Raw reads the reader makes in all, the one that met the end included.
    std::size_t calls;
    bool read_failed = false;
};

void PrintTo(const read_case& c, std::ostream* os);

// Reads the case's pax file to its end and checks the pieces, the reads
// asked for and the end; then that, once ended, the input stays ended
// without asking again.
void expect_read_case(const read_case& c);

// Names the cases of a table test by their name field.
struct case_name {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
        return test.param.name;
    }
};

// The bytes of a text as two-digit hex, for failure messages.
std::string hex(const std::string& bytes);

// How GoogleTest shows a piece: its bytes in hex, so that a CR or NUL shows.
void PrintTo(const read_result& piece, std::ostream* os);

// Memory followed by a page that cannot be read: a span is laid out so that
// its slack ends right at that page, and code that loads past stop + slack
// stops the test with a fault.
class guarded_memory {
  public:
    // The bytes that may be loaded past a span's stop, which the input block
    // keeps zero behind its data.
    static constexpr std::size_t slack = input_slack;

    explicit guarded_memory(std::size_t most);
    guarded_memory(const guarded_memory&) = delete;
    guarded_memory& operator=(const guarded_memory&) = delete;

    // The bytes before stop + slack (the rest are cut off), then zero bytes
    // up to stop + slack, which is where the readable memory ends; nullptr
    // when there is no such memory.
    unsigned char* lay_out(const std::string& bytes, std::size_t stop);

  private:
    unsigned char* base_ = nullptr;
    std::size_t readable_ = 0;
};

}  // namespace pax2vok::fakes
