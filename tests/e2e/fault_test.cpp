// Runs that meet a fault after the files are open: the vok file's device or
// file system refuses bytes, standard output is closed, full or a closed
// pipe, and the pax file fails to be read. Each checks the message, the
// status and what the files hold afterwards.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "exe_run.h"
#include "generated_pax.h"

namespace pax2vok::e2e {
namespace {

// The converter takes its lines 64 bytes at a time. The shortest data line
// ('#', a label of three bytes, ':' and LF) has six bytes, so at most eleven
// data lines start in one such chunk: the most a conversion may echo past
// the row that its vok file refused.
constexpr std::size_t most_data_lines_in_chunk = 11;

const char* const kVokWrite = "vok file write error\r\n";
const char* const kPaxRead = "pax file read error\r\n";

struct full_device_case {
    const char* name;
    std::size_t vok_size;
    // Data lines alone, rows of four and of eight cells in turn (which no
    // uniform span holds: the listed way takes them), of an odd vok size
    // (tempo 120).
    bool rows_in_turn = false;
};

void PrintTo(const full_device_case& c, std::ostream* os) {
    *os << c.name;
}

// A vok file that fits in the first block, and one of many blocks, whose
// conversion must end at the first refused block.
const full_device_case kFullDeviceCases[] = {
    {"SmallVok", 0},
    {"VokOfManyBlocks", 8 * output_block_size},
    {"VokOfManyBlocksOfRowsInTurn", 16 * output_block_size + 1, true},
};

class VokOnFullDevice : public ExeTest, public ::testing::WithParamInterface<full_device_case> {};

std::size_t line_ends_in(std::string_view bytes) {
    std::size_t count = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string_view::npos;
         at = bytes.find("\r\n", at + 2)) {
        ++count;
    }
    return count;
}

TEST_P(VokOnFullDevice, ReportsTheWriteError) {
    const generated_pax g = GetParam().rows_in_turn ? generate_pax_of_size(GetParam().vok_size)
                                                    : generate_pax(GetParam().vok_size);
    const bool many_blocks = GetParam().vok_size > 2 * output_block_size;
    write_file(at("in.pax"), g.pax);
    // A pax file of more than 4 MiB gets the largest buffers: its first vok
    // write is of at most output_block_size bytes.
    if (many_blocks) {
        ASSERT_GT(g.pax.size(), std::size_t{4} << 20);
    }
    const exe_result r = run({"in.pax", "120", "/dev/full"});
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_TRUE(same_bytes("standard error", r.err, kVokWrite));
    if (many_blocks) {
        // The conversion ended at the first refused write: the echo holds
        // the lines whose rows that write was offered, and at most one
        // chunk's lines more (the plain way prints a line before its row).
        EXPECT_TRUE(prefix_of("standard output", r.out, g.echo, false));
        const std::size_t offered =
            line_ends_in(std::string_view(g.vok).substr(0, output_block_size)) - 1;
        EXPECT_LE(line_ends_in(r.out), offered + most_data_lines_in_chunk)
            << "echo lines after a vok file that refused its first write of at most " << offered
            << " rows";
    } else {
        EXPECT_TRUE(prefix_of("standard output", r.out, g.echo, true));
    }
    EXPECT_TRUE(same_bytes("pax file", read_file(at("in.pax")).value_or(""), g.pax));
}

INSTANTIATE_TEST_SUITE_P(Faults, VokOnFullDevice, ::testing::ValuesIn(kFullDeviceCases),
                         case_name{});

// A real file system that fills up while the vok file is written: what is
// on it is the start of the right vok file, and the run says it failed.
TEST_F(ExeTest, VokFileSystemFillsUp) {
    std::string why;
    if (!mount_small_tmpfs("small", "64k", why)) {
        GTEST_SKIP() << why;
    }
    // What fits converts as usual on the same file system.
    write_file(at("in.pax"), "#001:1000\r\n");
    exe_result r = run({"in.pax", "120", "small/fits.vok"});
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("vok file", read_file(at("small/fits.vok")).value_or(""),
                           "120\r\n10000000\r\n\r\n"));

    const generated_pax g = generate_pax(4 * output_block_size);
    write_file(at("big.pax"), g.pax);
    r = run({"big.pax", "120", "small/big.vok"});
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_TRUE(same_bytes("standard error", r.err, kVokWrite));
    EXPECT_TRUE(prefix_of("vok file", read_file(at("small/big.vok")).value_or(""), g.vok, false));
    EXPECT_TRUE(prefix_of("standard output", r.out, g.echo, false));
}

// Standard output is not looked at: however it fails, the vok file is
// complete and the run succeeds.
struct echo_sink_case {
    const char* name;
    enum {
        closed,
        input_and_output_closed,
        full_device,
        pipe_closed_at_once,
        pipe_closed_after_a_byte,
        pipe_closed_after_a_line
    } how;
};

void PrintTo(const echo_sink_case& c, std::ostream* os) {
    *os << c.name;
}

const echo_sink_case kEchoSinkCases[] = {
    {"Closed", echo_sink_case::closed},
    // Then the pax file and the vok file could take descriptors 0 and 1.
    {"InputAndOutputClosed", echo_sink_case::input_and_output_closed},
    {"FullDevice", echo_sink_case::full_device},
    {"PipeClosedAtOnce", echo_sink_case::pipe_closed_at_once},
    {"PipeClosedAfterOneByte", echo_sink_case::pipe_closed_after_a_byte},
    {"PipeClosedAfterOneLine", echo_sink_case::pipe_closed_after_a_line},
};

class EchoFails : public ExeTest, public ::testing::WithParamInterface<echo_sink_case> {};

TEST_P(EchoFails, VokFileIsCompleteAnyway) {
    const echo_sink_case& c = GetParam();
    // Echo lines far beyond what a pipe holds, so that writes do meet the
    // closed pipe (and would raise SIGPIPE, whose default action the child
    // starts with).
    const generated_pax g = generate_pax(4 * output_block_size);
    write_file(at("big.pax"), g.pax);
    launch how;
    how.args = {"big.pax", "120", "big.vok"};
    exe_result r;
    std::string got;
    switch (c.how) {
        case echo_sink_case::closed:
            how.out = stream_setup::none();
            r = run(how);
            break;
        case echo_sink_case::input_and_output_closed:
            how.in = stream_setup::none();
            how.out = stream_setup::none();
            r = run(how);
            break;
        case echo_sink_case::full_device:
            how.out = stream_setup::file("/dev/full");
            r = run(how);
            break;
        default: {
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            how.out = stream_setup::of(ends[1]);
            auto running = start(how);
            ::close(ends[1]);
            if (c.how != echo_sink_case::pipe_closed_at_once) {
                char byte = 0;
                while (::read(ends[0], &byte, 1) == 1) {
                    got += byte;
                    if (c.how == echo_sink_case::pipe_closed_after_a_byte || byte == '\n') {
                        break;
                    }
                }
            }
            ::close(ends[0]);
            r = running->finish();
            break;
        }
    }
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
    EXPECT_TRUE(same_bytes("vok file", read_file(at("big.vok")).value_or("(none)"), g.vok));
    EXPECT_TRUE(prefix_of("what the pipe carried", got, g.echo, false));
}

INSTANTIATE_TEST_SUITE_P(Faults, EchoFails, ::testing::ValuesIn(kEchoSinkCases), case_name{});

// A closed standard descriptor is given the null device before the files
// are opened, so that neither file takes its number: whichever of them are
// closed, the vok file is the right one and the run succeeds.
struct closed_standard_case {
    const char* name;
    bool in;
    bool out;
    bool err;
};

void PrintTo(const closed_standard_case& c, std::ostream* os) {
    *os << c.name;
}

const closed_standard_case kClosedStandardCases[] = {
    {"Input", true, false, false},
    {"Error", false, false, true},
    {"OutputAndError", false, true, true},
    {"All", true, true, true},
};

class ClosedStandardDescriptors : public ExeTest,
                                  public ::testing::WithParamInterface<closed_standard_case> {};

TEST_P(ClosedStandardDescriptors, VokFileIsComplete) {
    const closed_standard_case& c = GetParam();
    write_file(at("in.pax"), "#001:1000\r\nnot data\r\n#002:12345678\r\n");
    launch how;
    how.args = {"in.pax", "120", "out.vok"};
    if (c.in) {
        how.in = stream_setup::none();
    }
    if (c.out) {
        how.out = stream_setup::none();
    }
    if (c.err) {
        how.err = stream_setup::none();
    }
    const exe_result r = run(how);
    EXPECT_EQ(r.status, 0) << describe(r);
    if (!c.out) {
        EXPECT_TRUE(same_bytes("standard output", r.out, "#001:1000:9\r\n#002:12345678:13\r\n"));
    }
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or(""),
                           "120\r\n10000000\r\n12345678\r\n\r\n"));
    EXPECT_TRUE(same_bytes("pax file", read_file(at("in.pax")).value_or(""),
                           "#001:1000\r\nnot data\r\n#002:12345678\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Faults, ClosedStandardDescriptors,
                         ::testing::ValuesIn(kClosedStandardCases), case_name{});

// The same, seen without a race: with standard input closed, the pax file
// is opened once (counted by inotify), whatever descriptor it is given.
TEST_F(ExeTest, PaxFileWithStandardInputClosedIsOpenedOnce) {
    if (!opens_each_file_once()) {
        GTEST_SKIP() << "Wine opens a file more than once for one open of a Windows program";
    }
    write_file(at("in.pax"), "#001:1000\r\n");
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // Its closes are watched too: two opens in a row would show as one
    // event, since inotify folds an event into the same one before it.
    ASSERT_GE(::inotify_add_watch(watch, at("in.pax").c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    launch how;
    how.args = {"in.pax", "120", "out.vok"};
    how.in = stream_setup::none();
    const exe_result r = run(how);
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(
        same_bytes("vok file", read_file(at("out.vok")).value_or(""), "120\r\n10000000\r\n\r\n"));
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (long got = 0; (got = ::read(watch, events, sizeof events)) > 0;) {
        for (long at_byte = 0; at_byte < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at_byte);
            opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
            at_byte += static_cast<long>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    EXPECT_EQ(opens, 1) << "the pax file was opened again after it took a standard descriptor";
}

// With standard input closed the pax file is given descriptor 0 and must be
// moved above the standard ones, never opened again: a FIFO closed by its
// only reader drops what its writer had put in it by then.
TEST_F(ExeTest, FifoAsPaxWithStandardInputClosedLosesNothing) {
    const generated_pax g = generate_pax(3 * 65536);
    std::vector<std::string> writes;
    for (std::size_t at_byte = 0; at_byte < g.pax.size(); at_byte += 4096) {
        writes.push_back(g.pax.substr(at_byte, 4096));
    }
    ASSERT_EQ(::mkfifo(at("in.fifo").c_str(), 0666), 0);
    fifo_feeder feeder(at("in.fifo"), writes);
    launch how;
    how.args = {"in.fifo", "120", "out.vok"};
    how.in = stream_setup::none();
    const exe_result r = run(how);
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or(""), g.vok));
    EXPECT_TRUE(same_bytes("standard output", r.out, g.echo));
}

// A file that opens but whose first read fails: the process's own memory
// file, unmapped at offset 0, gives EIO. The input ends there, so the vok
// file still gets its tempo line and closing line.
TEST_F(ExeTest, PaxReadErrorAfterTheOpen) {
    {
        const int fd = ::open("/proc/self/mem", O_RDONLY);
        char byte = 0;
        const bool fails = fd >= 0 && ::read(fd, &byte, 1) < 0;
        if (fd >= 0) {
            ::close(fd);
        }
        if (!fails) {
            GTEST_SKIP() << "/proc/self/mem opens and reads here, or does not open at all";
        }
    }
    const exe_result r = run({"/proc/self/mem", "120", "out.vok"});
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_TRUE(same_bytes("standard error", r.err, kPaxRead));
    EXPECT_TRUE(same_bytes("standard output", r.out, ""));
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or(""), "120\r\n\r\n"));
}

}  // namespace
}  // namespace pax2vok::e2e
