// Runs on small real file systems (a tmpfs, loop-mounted ext4, ext2, XFS
// and btrfs images, an overlay over ext4, a btrfs quota) that the vok file
// (and standard output, when it goes to the same file system) may fill.
// Whatever fits is written whole; where the space or the quota truly runs
// out the files hold the start of what they should, the run says so when it
// is the vok file that failed, and no block is left held past a file's end.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "exe_run.h"
#include "generated_pax.h"
#include "mounted_fs.h"

namespace pax2vok::e2e {
namespace {

const char* const kVokWrite = "vok file write error\r\n";
constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;

std::uint64_t blocks_for(std::uint64_t bytes, std::uint64_t block) {
    return (bytes + block - 1) / block;
}

// The blocks of the file at path are those its size needs, or one more
// (an extent block of ext4; mapping more, where the file system maps a file
// through blocks of its own): nothing is held past its end.
::testing::AssertionResult holds_only_its_blocks(const std::string& path, std::uint64_t block,
                                                 std::uint64_t mapping = 1) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return ::testing::AssertionFailure() << path << " is missing";
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const auto held = static_cast<std::uint64_t>(info.st_blocks) * 512;
    const std::uint64_t needed = blocks_for(size, block) * block;
    if (held > needed + mapping * block) {
        return ::testing::AssertionFailure()
               << path << " holds " << held << " bytes of blocks for a size of " << size
               << " (blocks of " << block << " bytes: at most " << needed + mapping * block << ")";
    }
    return ::testing::AssertionSuccess();
}

// A run at tempo 12 whose pax file is the FIFO in.pax, which the test feeds
// through writer, into out.vok on a volume; standard output goes to
// out.echo beside it, or, where echo_path is empty, is captured.
struct fed_run {
    std::string vok_path;
    std::string echo_path;
    std::unique_ptr<fifo_writer> writer;
    std::unique_ptr<child> running;
};

// The fixture of these tests. The suite runs again with each lesser way of
// converting (PAX2VOK_WAYS); the way does not touch the disk, so these run
// once, with the best way, and skip in the other runs.
class DiskTest : public ExeTest {
  protected:
    void SetUp() override {
        ExeTest::SetUp();
        const char* way = std::getenv("PAX2VOK_WAYS");
        if (way != nullptr && *way != '\0') {
            GTEST_SKIP() << "the way of converting (PAX2VOK_WAYS=" << way
                         << ") does not touch the disk: run once, with the best way";
        }
    }

    // Starts fed (see fed_run) on the volume and waits until the run has the
    // FIFO open.
    void start_fed_run(const mounted_fs& volume, bool echo_beside, fed_run& fed);
};

struct space_case {
    std::string name;
    mounted_fs::kind_t kind;
    // Standard output goes to a file on the same file system.
    bool echo_beside;
    // The vok file's size in bytes; or, when sized_to_room is set, the size
    // that makes the vok file (and the echo beside it) take what one file can
    // take of the file system, plus room (which may be below 0).
    std::uint64_t vok_size;
    bool sized_to_room;
    std::int64_t room;
};

void PrintTo(const space_case& c, std::ostream* os) {
    *os << c.name;
}

// A 6 MiB tmpfs and an 8 MiB ext4 image (1 KiB blocks), as a user's small
// volume.
constexpr std::uint64_t tmpfs_size = 6 * MiB;
constexpr std::uint64_t ext4_size = 8 * MiB;

// Sizes just under, at and over the first output buffer of a small file
// (64 KiB), the full output buffer (256 KiB), sixteen of them (4 MiB) and
// the file system's own size; each on both file systems, the vok file
// alone and with the echo beside it.
std::vector<space_case> space_cases() {
    struct sized {
        const char* name;
        std::uint64_t bytes;
    };
    const sized sizes[] = {{"64KiB", 64 * KiB}, {"256KiB", 256 * KiB}, {"4MiB", 4 * MiB}};
    struct placed {
        const char* name;
        mounted_fs::kind_t kind;
        bool echo_beside;
    };
    const placed places[] = {{"TmpfsVokAlone", mounted_fs::tmpfs, false},
                             {"TmpfsVokAndEcho", mounted_fs::tmpfs, true},
                             {"Ext4VokAlone", mounted_fs::ext4, false},
                             {"Ext4VokAndEcho", mounted_fs::ext4, true}};
    std::vector<space_case> cases;
    for (const placed& p : places) {
        const std::string name = p.name;
        for (const sized& s : sizes) {
            cases.push_back(
                {name + "Under" + s.name, p.kind, p.echo_beside, s.bytes - 1, false, 0});
            cases.push_back({name + "At" + s.name, p.kind, p.echo_beside, s.bytes, false, 0});
            cases.push_back({name + "Over" + s.name, p.kind, p.echo_beside, s.bytes + 1, false, 0});
        }
        // A run that fits with room to spare, as a user would expect to.
        const std::int64_t spare = 1536 * 1024;
        cases.push_back({name + "WellUnderItsSize", p.kind, p.echo_beside, 0, true, -spare});
        const std::int64_t near = 64 * 1024;
        cases.push_back({name + "UnderItsSize", p.kind, p.echo_beside, 0, true, -near});
        cases.push_back({name + "AtItsSize", p.kind, p.echo_beside, 0, true, 0});
        cases.push_back({name + "OverItsSize", p.kind, p.echo_beside, 0, true, near});
    }
    return cases;
}

// The vok size whose vok file, and echo when it goes beside it, take
// target bytes in all.
std::uint64_t vok_size_taking(std::uint64_t target, bool echo_beside) {
    if (!echo_beside) {
        return target;
    }
    std::uint64_t low = 7;
    std::uint64_t high = target;
    while (low < high) {
        const std::uint64_t mid = low + (high - low + 1) / 2;
        if (mid + echo_size_for(mid) <= target) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return low;
}

class FileSystemSpace : public DiskTest, public ::testing::WithParamInterface<space_case> {};

TEST_P(FileSystemSpace, NothingLostThatFits) {
    const space_case& c = GetParam();
    const mounted_fs volume(c.kind, c.kind == mounted_fs::tmpfs ? tmpfs_size : ext4_size);
    if (!volume.ok()) {
        GTEST_SKIP() << volume.why();
    }
    const std::uint64_t block = volume.block_size();
    const mounted_fs::full_point full = volume.fill_once();
    ASSERT_GT(full.file_bytes, 0U);
    std::uint64_t vok_size = c.vok_size;
    if (c.sized_to_room) {
        vok_size = vok_size_taking(
            static_cast<std::uint64_t>(static_cast<std::int64_t>(full.file_bytes) + c.room),
            c.echo_beside);
    }
    const generated_pax g = generate_pax_of_size(vok_size);
    ASSERT_EQ(g.vok.size(), vok_size);
    write_file(at("in.pax"), g.pax);

    const std::uint64_t free_before = volume.free_blocks();
    const std::string vok_path = volume.at("out.vok");
    const std::string echo_path = volume.at("out.echo");
    launch how;
    how.args = {"in.pax", std::to_string(vok_size % 2 == 0 ? 12 : 120), vok_path};
    if (c.echo_beside) {
        how.out = stream_setup::file(echo_path);
    }
    const exe_result r = run(how);
    const std::uint64_t free_after = volume.free_blocks();
    const std::string vok = read_file(vok_path).value_or("");
    const std::string echo = c.echo_beside ? read_file(echo_path).value_or("") : r.out;

    // What both files need, against what one file could take: where it is
    // far less, everything fits; where it is more, it cannot. Between the
    // two (two files' last blocks, ext4's metadata) it may go either way.
    const std::uint64_t needed =
        blocks_for(g.vok.size(), block) + (c.echo_beside ? blocks_for(g.echo.size(), block) : 0);
    const std::uint64_t can_take = full.file_bytes / block;
    const bool fits = needed * block + 64 * KiB <= full.file_bytes;
    const bool cannot_fit = needed > can_take;
    SCOPED_TRACE(std::string(volume.kind_name()) + ": vok " + std::to_string(g.vok.size()) +
                 " bytes, echo " + std::to_string(g.echo.size()) + ", " + std::to_string(needed) +
                 " blocks of " + std::to_string(block) + " needed, one file can take " +
                 std::to_string(can_take) + "; " + describe(r));

    // Every outcome: one message at most, and each file the start of what
    // it should be, without a gap.
    if (r.status == 0) {
        EXPECT_TRUE(same_bytes("standard error", r.err, ""));
        EXPECT_TRUE(same_bytes("vok file", vok, g.vok));
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(same_bytes("standard error", r.err, kVokWrite));
        EXPECT_TRUE(prefix_of("vok file", vok, g.vok, false));
    }
    EXPECT_TRUE(prefix_of("echo", echo, g.echo, true));
    EXPECT_TRUE(holds_only_its_blocks(vok_path, block));
    if (c.echo_beside) {
        EXPECT_TRUE(holds_only_its_blocks(echo_path, block));
    }

    if (fits) {
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(same_bytes("echo", echo, g.echo));
        // The files took the blocks they need, and (on ext4) a few for
        // their extents; nothing more stays taken.
        const std::uint64_t taken = free_before - free_after;
        EXPECT_GE(taken, needed);
        EXPECT_LE(taken, needed + (c.kind == mounted_fs::ext4 ? 8 : 0))
            << "free blocks before " << free_before << ", after " << free_after;
    }
    if (cannot_fit) {
        if (!c.echo_beside) {
            EXPECT_EQ(r.status, 1);
        }
        // The space truly ran out: the file system is about as full as one
        // file makes it (ext4 refuses a write a little before its last
        // blocks, more so with two files), and what the files hold is what
        // it took.
        const std::uint64_t slack = 64 * KiB / block;
        EXPECT_LE(free_after, full.free_blocks + slack)
            << "free blocks before " << free_before << ", after " << free_after
            << ", when one file fills it " << full.free_blocks;
        const std::uint64_t on_volume =
            blocks_for(vok.size(), block) + (c.echo_beside ? blocks_for(echo.size(), block) : 0);
        EXPECT_GE(on_volume + slack, can_take);
    }
}

INSTANTIATE_TEST_SUITE_P(Disk, FileSystemSpace, ::testing::ValuesIn(space_cases()), case_name{});

// The size of a file, or 0 when it is missing.
std::uint64_t size_of(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// Waits until the file at path has at least size bytes, or the child ended
// or a minute went by; gives whether it got there. Once there it waits 50 ms
// more, so that what the run does right after that write is done when the
// test looks at the file.
bool wait_for_size(const std::string& path, std::uint64_t size, child& running) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (size_of(path) < size) {
        if (running.ended() || std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
}

// The pax file cut after the line that brings its vok file to at least
// vok_bytes (one vok row line of ten bytes a pax line).
std::size_t pax_cut_for(const generated_pax& g, std::size_t vok_bytes) {
    std::size_t at = 0;
    for (std::size_t rows = 0; rows * 10 < vok_bytes && at < g.pax.size(); ++rows) {
        at = g.pax.find('\n', at) + 1;
    }
    return at;
}

void DiskTest::start_fed_run(const mounted_fs& volume, bool echo_beside, fed_run& fed) {
    ASSERT_EQ(::mkfifo(at("in.pax").c_str(), 0600), 0);
    fed.writer = std::make_unique<fifo_writer>(at("in.pax"));
    fed.vok_path = volume.at("out.vok");
    launch how;
    how.args = {"in.pax", "12", fed.vok_path};
    if (echo_beside) {
        fed.echo_path = volume.at("out.echo");
        how.out = stream_setup::file(fed.echo_path);
    }
    fed.running = start(how);
    child& running = *fed.running;
    ASSERT_TRUE(fed.writer->wait_for_reader([&running] { return running.ended(); }));
}

// A vok file never holds a block past its end: not while the run goes on
// (the pax file a FIFO that is still open), and not after a run that was
// killed there, on a file system with room to spare.
TEST_F(DiskTest, SmallVokNeverHoldsBlocksPastItsEnd) {
    const mounted_fs volume(mounted_fs::tmpfs, 256 * MiB);
    if (!volume.ok()) {
        GTEST_SKIP() << volume.why();
    }
    const std::uint64_t block = volume.block_size();
    const generated_pax g = generate_pax_of_size(2 * MiB);
    fed_run fed;
    ASSERT_NO_FATAL_FAILURE(start_fed_run(volume, false, fed));
    // Several output buffers of the vok file, and the run waits for the
    // rest of the pax file.
    ASSERT_TRUE(fed.writer->write(g.pax.substr(0, pax_cut_for(g, 1100 * KiB))));
    ASSERT_TRUE(wait_for_size(fed.vok_path, 768 * KiB, *fed.running));
    EXPECT_TRUE(holds_only_its_blocks(fed.vok_path, block)) << "while the run goes on";
    ASSERT_EQ(::kill(fed.running->pid(), SIGKILL), 0);
    const exe_result r = fed.running->finish();
    EXPECT_EQ(r.signal, SIGKILL) << describe(r);
    EXPECT_TRUE(holds_only_its_blocks(fed.vok_path, block)) << "after the run was killed";
    EXPECT_TRUE(prefix_of("vok file", read_file(fed.vok_path).value_or(""), g.vok, false));
}

// A file system of one kind and size, which a case of the tests below mounts.
struct fs_case {
    std::string name;
    mounted_fs::kind_t kind;
    std::uint64_t size;
};

void PrintTo(const fs_case& c, std::ostream* os) {
    *os << c.name;
}

// A completed run of a large vok file, on a file system with room to spare:
// afterwards the vok file holds only the blocks its size needs, and the file
// system has given up only those.
class LargeRun : public DiskTest, public ::testing::WithParamInterface<fs_case> {};

TEST_P(LargeRun, LeavesOnlyTheBlocksItsSizeNeeds) {
    const fs_case& c = GetParam();
    const mounted_fs volume(c.kind, c.size);
    if (!volume.ok()) {
        GTEST_SKIP() << volume.why();
    }
    const std::uint64_t block = volume.block_size();
    const generated_pax g = generate_pax_of_size(24 * MiB + 1);
    write_file(at("in.pax"), g.pax);
    const std::uint64_t free_before = volume.free_blocks();
    const std::string vok_path = volume.at("out.vok");
    const exe_result r = run({"in.pax", "120", vok_path});
    const std::uint64_t free_after = volume.free_blocks();
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
    EXPECT_TRUE(same_bytes("vok file", read_file(vok_path).value_or(""), g.vok));
    EXPECT_TRUE(same_bytes("standard output", r.out, g.echo));
    const std::uint64_t needed = blocks_for(g.vok.size(), block);
    // ext2 maps a large file through indirect blocks, one for every 256
    // blocks of 1 KiB, which du counts too.
    const std::uint64_t mapping = c.kind == mounted_fs::ext2 ? needed / 250 + 8 : 1;
    EXPECT_TRUE(holds_only_its_blocks(vok_path, block, mapping));
    EXPECT_GE(free_before - free_after, needed);
    const std::uint64_t metadata = c.kind == mounted_fs::tmpfs ? 0 : 7 + mapping;
    EXPECT_LE(free_before - free_after, needed + metadata)
        << "free blocks before " << free_before << ", after " << free_after;
}

const fs_case kLargeRunCases[] = {
    {"Tmpfs", mounted_fs::tmpfs, 512 * MiB},
    {"Ext4", mounted_fs::ext4, 160 * MiB},
    {"Ext2", mounted_fs::ext2, 160 * MiB},
};

INSTANTIATE_TEST_SUITE_P(Disk, LargeRun, ::testing::ValuesIn(kLargeRunCases), case_name{});

// A vok file of ten MiB from a FIFO, its echo beside it, on a file system
// with little more free: while the run goes on the vok file holds no block
// past its end, and both files are whole at its end.
TEST_F(DiskTest, FedRunOnAFileSystemWithLittleFreeHoldsNoBlockPastItsEnd) {
    const mounted_fs volume(mounted_fs::tmpfs, 40 * MiB);
    if (!volume.ok()) {
        GTEST_SKIP() << volume.why();
    }
    const std::uint64_t block = volume.block_size();
    const generated_pax g = generate_pax_of_size(10 * MiB + 512 * KiB);
    fed_run fed;
    ASSERT_NO_FATAL_FAILURE(start_fed_run(volume, true, fed));
    ASSERT_TRUE(fed.writer->write(g.pax));
    // The run has all the pax file but its end, and has written most of the
    // vok file.
    ASSERT_TRUE(wait_for_size(fed.vok_path, 10 * MiB, *fed.running));
    EXPECT_TRUE(holds_only_its_blocks(fed.vok_path, block)) << "while the run goes on";
    fed.writer->close();
    const exe_result r = fed.running->finish();
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
    EXPECT_TRUE(same_bytes("vok file", read_file(fed.vok_path).value_or(""), g.vok));
    EXPECT_TRUE(same_bytes("echo", read_file(fed.echo_path).value_or(""), g.echo));
    EXPECT_TRUE(holds_only_its_blocks(fed.vok_path, block));
}

// The file systems a vok file is written to: memory, the usual disk file
// systems, and the root of a container (an overlay over ext4). Each is tried
// roomy, nearly full with the run still fitting, and full before the vok file
// ends; the pax file from a file and from a FIFO, standard output into a file
// on the same file system and on another; and runs killed at a random moment.
// Whatever the outcome, the vok file (and the echo beside it) holds no more
// blocks than cp gives a file of the same bytes on the same file system.
const fs_case kFileSystems[] = {
    {"Tmpfs", mounted_fs::tmpfs, 32 * MiB},
    {"Ext4", mounted_fs::ext4, 32 * MiB},
    {"Ext2", mounted_fs::ext2, 32 * MiB},
    // mkfs.xfs makes nothing smaller than 300 MiB.
    {"Xfs", mounted_fs::xfs, 300 * MiB},
    {"Btrfs", mounted_fs::btrfs, 160 * MiB},
    {"OverlayOverExt4", mounted_fs::overlay, 32 * MiB},
};

enum class room { roomy, nearly_full, full };

struct table_run {
    room state;
    bool from_fifo;
    bool echo_beside;
    // Killed (SIGKILL) partway, the pax file a FIFO held open.
    bool killed;
};

std::string run_text(const table_run& t) {
    std::string text = t.state == room::roomy         ? "roomy"
                       : t.state == room::nearly_full ? "nearly full"
                                                      : "full";
    text += t.from_fifo ? ", pax from a FIFO" : ", pax from a file";
    text += t.echo_beside ? ", echo on the same file system" : ", echo on another";
    if (t.killed) {
        text += ", killed partway";
    }
    return text;
}

const table_run kTableRuns[] = {
    {room::roomy, false, false, false},       {room::roomy, false, true, false},
    {room::roomy, true, false, false},        {room::roomy, true, true, false},
    {room::roomy, true, false, true},         {room::roomy, true, true, true},
    {room::nearly_full, false, false, false}, {room::nearly_full, false, true, false},
    {room::nearly_full, true, false, false},  {room::nearly_full, true, true, false},
    {room::nearly_full, true, true, true},    {room::full, false, false, false},
    {room::full, false, true, false},         {room::full, true, false, false},
    {room::full, true, true, false},
};

// The blocks of the file at path are no more than those of a file of the
// same bytes that cp writes in its place: the file is removed, and cp
// copies its bytes (from source, on another file system) to the same name,
// the file system otherwise as the run left it. The copy stays there.
// Where the file system keeps the map of a file's blocks in blocks that du
// counts (ext4 past four extents, XFS past the few its inode holds), the
// two may fall into the free space in different pieces: one such block
// (mapping) more is no block held past the end.
::testing::AssertionResult holds_no_more_than_a_copy(const mounted_fs& volume,
                                                     const std::string& path,
                                                     const std::string& bytes,
                                                     const std::string& source) {
    const mounted_fs::kind_t kind = volume.kind();
    const std::int64_t mapping =
        kind == mounted_fs::ext4 || kind == mounted_fs::overlay || kind == mounted_fs::xfs
            ? static_cast<std::int64_t>(volume.block_size())
            : 0;
    // Blocks still to be given out as the writes reach the disk (XFS,
    // btrfs) are counted as they are then.
    volume.free_bytes();
    const std::int64_t held = bytes_held(path);
    ::unlink(path.c_str());
    volume.free_bytes();
    write_file(source, bytes);
    const bool copied = copy_with_cp(source, path);
    ::unlink(source.c_str());
    volume.free_bytes();
    const std::int64_t copy_held = bytes_held(path);
    if (held < 0 || !copied || copy_held < 0) {
        return ::testing::AssertionFailure() << "cannot stat " << path << " or cp its bytes there";
    }
    if (held > copy_held + mapping) {
        return ::testing::AssertionFailure()
               << path << " (" << bytes.size() << " bytes) holds " << held
               << " bytes of blocks, a cp of the same bytes " << copy_held;
    }
    return ::testing::AssertionSuccess();
}

class FileSystemTable : public DiskTest, public ::testing::WithParamInterface<fs_case> {
  protected:
    void one_run(const mounted_fs& volume, const generated_pax& g, const table_run& t,
                 std::mt19937& random);
};

void FileSystemTable::one_run(const mounted_fs& volume, const generated_pax& g, const table_run& t,
                              std::mt19937& random) {
    const std::uint64_t needed = g.vok.size() + (t.echo_beside ? g.echo.size() : 0);
    std::uint64_t free = 0;
    switch (t.state) {
        case room::roomy:
            volume.remove_filler();
            free = volume.free_bytes();
            ASSERT_GT(free, 2 * needed);
            break;
        case room::nearly_full:
            // A quarter more than the files take, and a MiB: what the file
            // system wants for their metadata.
            free = volume.leave_free(needed + needed / 4 + MiB);
            ASSERT_GE(free, needed);
            ASSERT_LT(free, 2 * needed);
            break;
        case room::full:
            free = volume.leave_free(g.vok.size() / 2);
            ASSERT_GT(free, 0U);
            ASSERT_LT(free, g.vok.size());
            break;
    }
    const std::string vok_path = volume.at("out.vok");
    const std::string echo_path = t.echo_beside ? volume.at("out.echo") : at("out.echo");
    launch how;
    how.out = stream_setup::file(echo_path);
    exe_result r;
    std::string moment;
    if (!t.from_fifo) {
        how.args = {"in.pax", "120", vok_path};
        r = run(how);
    } else {
        ::unlink(at("fed.pax").c_str());
        ASSERT_EQ(::mkfifo(at("fed.pax").c_str(), 0600), 0);
        fifo_writer writer(at("fed.pax"));
        how.args = {"fed.pax", "120", vok_path};
        const std::unique_ptr<child> running = start(how);
        ASSERT_TRUE(writer.wait_for_reader([&running] { return running->ended(); }));
        if (!t.killed) {
            // In a full run the reader stops early: the rest goes nowhere.
            const bool all_read = writer.write(g.pax);
            writer.close();
            r = running->finish();
            EXPECT_TRUE(all_read || r.status != 0) << describe(r);
        } else {
            // A random part of the pax file, and a random part of its vok
            // bytes on the disk before the kill.
            std::uniform_int_distribution<std::size_t> cut_at(g.pax.size() / 8,
                                                              g.pax.size() * 7 / 8);
            const std::size_t cut = cut_at(random);
            std::uniform_int_distribution<std::uint64_t> written_at(
                0, g.vok.size() / 2 * cut / g.pax.size());
            const std::uint64_t written = written_at(random);
            moment = "killed after " + std::to_string(cut) + " pax bytes, " +
                     std::to_string(written) + " vok bytes on the disk";
            ASSERT_TRUE(writer.write(g.pax.substr(0, cut)));
            ASSERT_TRUE(wait_for_size(vok_path, written, *running));
            ASSERT_EQ(::kill(running->pid(), SIGKILL), 0);
            r = running->finish();
            EXPECT_EQ(r.signal, SIGKILL) << describe(r);
        }
    }
    const std::string vok = read_file(vok_path).value_or("");
    const std::string echo = read_file(echo_path).value_or("");
    SCOPED_TRACE(std::to_string(free) + " bytes free before the run for " + std::to_string(needed) +
                 "; " + moment + "; " + describe(r));
    if (t.killed) {
        EXPECT_TRUE(prefix_of("vok file", vok, g.vok, false));
        EXPECT_TRUE(prefix_of("echo", echo, g.echo, false));
    } else if (t.state != room::full) {
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(same_bytes("standard error", r.err, ""));
        EXPECT_TRUE(same_bytes("vok file", vok, g.vok));
        EXPECT_TRUE(same_bytes("echo", echo, g.echo));
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(same_bytes("standard error", r.err, kVokWrite));
        EXPECT_TRUE(prefix_of("vok file", vok, g.vok, false));
        EXPECT_TRUE(prefix_of("echo", echo, g.echo, true));
    }
    EXPECT_TRUE(holds_no_more_than_a_copy(volume, vok_path, vok, at("copy.src")));
    if (t.echo_beside) {
        EXPECT_TRUE(holds_no_more_than_a_copy(volume, echo_path, echo, at("copy.src")));
    }
    ::unlink(vok_path.c_str());
    ::unlink(echo_path.c_str());
}

TEST_P(FileSystemTable, VokHoldsWhatFitsAndNoMoreBlocksThanACopy) {
    const fs_case& c = GetParam();
    const mounted_fs volume(c.kind, c.size);
    if (!volume.ok()) {
        GTEST_SKIP() << volume.why();
    }
    // Sixteen full output buffers and a part of one.
    const generated_pax g = generate_pax_of_size(4 * MiB + 1);
    write_file(at("in.pax"), g.pax);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (const table_run& t : kTableRuns) {
        if (t.killed && !signals_reach_the_converter()) {
            // Under Wine the child killed is the process that Wine started
            // the program from: the program goes on, and ends when its
            // pax file does.
            continue;
        }
        SCOPED_TRACE(std::string(volume.kind_name()) + ", " + run_text(t));
        ASSERT_NO_FATAL_FAILURE(one_run(volume, g, t, random));
    }
}

INSTANTIATE_TEST_SUITE_P(Disk, FileSystemTable, ::testing::ValuesIn(kFileSystems), case_name{});

// A pax file of copies of one generated block, for a large vok file made
// quickly: its vok file is the block's rows, copied as often, between one
// tempo line and one closing line; its echo the block's echo, copied.
generated_pax repeated_pax(std::size_t block_vok_size, std::size_t copies) {
    const generated_pax block = generate_pax_of_size(block_vok_size);
    const std::size_t tempo_line = block.vok.find("\r\n") + 2;
    const std::string rows = block.vok.substr(tempo_line, block.vok.size() - tempo_line - 2);
    generated_pax g;
    g.vok = block.vok.substr(0, tempo_line);
    for (std::size_t k = 0; k < copies; ++k) {
        g.pax += block.pax;
        g.echo += block.echo;
        g.vok += rows;
    }
    g.vok += "\r\n";
    return g;
}

// A vok file of some tens of MiB on a file system with less than twice its
// size free, which it fills to near full (as a large conversion does where
// the disk has little room): it goes through whole, and holds no more
// blocks than a cp of it.
// The file systems that give a file blocks of their own ahead of its writes
// (speculative preallocation, delayed allocation), which they must give
// back at its end.
const fs_case kLargeFileSystems[] = {
    {"Ext4", mounted_fs::ext4, 160 * MiB},
    {"Xfs", mounted_fs::xfs, 300 * MiB},
    {"Btrfs", mounted_fs::btrfs, 300 * MiB},
};

class LargeVokNearlyFull : public DiskTest, public ::testing::WithParamInterface<fs_case> {};

TEST_P(LargeVokNearlyFull, GoesThroughWholeAndHoldsNoMoreBlocksThanACopy) {
    const fs_case& c = GetParam();
    const mounted_fs volume(c.kind, c.size);
    if (!volume.ok()) {
        GTEST_SKIP() << volume.why();
    }
    const generated_pax g = repeated_pax(MiB + 1, 56);
    write_file(at("in.pax"), g.pax);
    for (const bool from_fifo : {false, true}) {
        SCOPED_TRACE(std::string(volume.kind_name()) +
                     (from_fifo ? ", pax from a FIFO" : ", pax from a file"));
        const std::uint64_t free = volume.leave_free(g.vok.size() * 9 / 5);
        ASSERT_GT(free, g.vok.size() * 3 / 2);
        ASSERT_LT(free, 2 * g.vok.size());
        const std::string vok_path = volume.at("out.vok");
        launch how;
        how.args = {from_fifo ? "fed.pax" : "in.pax", "120", vok_path};
        how.out = stream_setup::file("/dev/null");
        exe_result r;
        if (from_fifo) {
            ::unlink(at("fed.pax").c_str());
            ASSERT_EQ(::mkfifo(at("fed.pax").c_str(), 0600), 0);
            fifo_writer writer(at("fed.pax"));
            const std::unique_ptr<child> running = start(how);
            ASSERT_TRUE(writer.wait_for_reader([&running] { return running->ended(); }));
            EXPECT_TRUE(writer.write(g.pax));
            writer.close();
            r = running->finish();
        } else {
            r = run(how);
        }
        const std::string vok = read_file(vok_path).value_or("");
        SCOPED_TRACE(std::to_string(free) + " bytes free before the run; " + describe(r));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(same_bytes("standard error", r.err, ""));
        EXPECT_TRUE(same_bytes("vok file", vok, g.vok));
        EXPECT_TRUE(holds_no_more_than_a_copy(volume, vok_path, vok, at("copy.src")));
        ::unlink(vok_path.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Disk, LargeVokNearlyFull, ::testing::ValuesIn(kLargeFileSystems),
                         case_name{});

// A quota that runs out while the vok file is written (EDQUOT, on a file
// system with room to spare) is the vok file's write error, as a full disk
// is; with room under the quota the run goes through.
TEST_F(DiskTest, QuotaThatRunsOutIsAVokWriteError) {
    const mounted_fs volume(mounted_fs::btrfs, 160 * MiB);
    if (!volume.ok()) {
        GTEST_SKIP() << volume.why();
    }
    std::string why;
    if (!volume.make_quota_folder("limited", 2 * MiB, why) ||
        !volume.make_quota_folder("ample", 64 * MiB, why)) {
        GTEST_SKIP() << why;
    }
    const generated_pax g = generate_pax_of_size(4 * MiB + 1);
    write_file(at("in.pax"), g.pax);
    struct quota_run {
        const char* folder;
        bool echo_beside;
    };
    const quota_run runs[] = {
        {"limited", false}, {"limited", true}, {"ample", false}, {"ample", true}};
    for (const quota_run& q : runs) {
        const std::string folder = volume.at(q.folder);
        SCOPED_TRACE(std::string(q.folder) + (q.echo_beside ? ", echo under the same quota" : ""));
        ASSERT_GT(volume.free_bytes(), 16 * MiB);
        const std::string vok_path = folder + "/out.vok";
        const std::string echo_path = q.echo_beside ? folder + "/out.echo" : at("out.echo");
        launch how;
        how.args = {"in.pax", "120", vok_path};
        how.out = stream_setup::file(echo_path);
        const exe_result r = run(how);
        const std::string vok = read_file(vok_path).value_or("");
        const std::string echo = read_file(echo_path).value_or("");
        SCOPED_TRACE(describe(r));
        if (std::string(q.folder) == "limited") {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(same_bytes("standard error", r.err, kVokWrite));
            EXPECT_TRUE(prefix_of("vok file", vok, g.vok, false));
            EXPECT_TRUE(prefix_of("echo", echo, g.echo, true));
        } else {
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(same_bytes("standard error", r.err, ""));
            EXPECT_TRUE(same_bytes("vok file", vok, g.vok));
            EXPECT_TRUE(same_bytes("echo", echo, g.echo));
        }
        EXPECT_TRUE(holds_no_more_than_a_copy(volume, vok_path, vok, at("copy.src")));
        ::unlink(vok_path.c_str());
        ::unlink(echo_path.c_str());
    }
}

// Two fresh tmpfs mounts number their files alike, so the first file of
// each has the same inode number on another device. Such files are not the
// same file: every check of the same file compares the device too.
struct inode_case {
    std::string name;
    enum { pax_and_vok, pax_and_standard_output, vok_and_standard_output } roles;
};

void PrintTo(const inode_case& c, std::ostream* os) {
    *os << c.name;
}

class SameInodeOnTwoFileSystems : public DiskTest,
                                  public ::testing::WithParamInterface<inode_case> {};

TEST_P(SameInodeOnTwoFileSystems, IsNoSameFile) {
    const inode_case& c = GetParam();
    if (!tells_mounts_apart()) {
        GTEST_SKIP() << "under Wine every file of the Unix side is on its drive Z:, one volume "
                        "for all mounts, so that two mounts cannot be told apart there";
    }
    const mounted_fs a(mounted_fs::tmpfs, MiB);
    const mounted_fs b(mounted_fs::tmpfs, MiB);
    if (!a.ok() || !b.ok()) {
        GTEST_SKIP() << (a.ok() ? b.why() : a.why());
    }
    const std::string pax = "#001:1000\n#002:12345678\n";
    const std::string echo = "#001:1000:9\r\n#002:12345678:13\r\n";
    const std::string vok = "120\r\n10000000\r\n12345678\r\n\r\n";
    const std::string first = a.at("x");
    const std::string second = b.at("x");
    write_file(first, c.roles == inode_case::vok_and_standard_output ? "old vok" : pax);
    write_file(second, "old bytes");
    struct stat first_info {};
    struct stat second_info {};
    ASSERT_EQ(::stat(first.c_str(), &first_info), 0);
    ASSERT_EQ(::stat(second.c_str(), &second_info), 0);
    ASSERT_NE(first_info.st_dev, second_info.st_dev);
    if (first_info.st_ino != second_info.st_ino) {
        GTEST_SKIP() << "this kernel's tmpfs numbers the files of two mounts apart ("
                     << first_info.st_ino << ", " << second_info.st_ino << ")";
    }
    write_file(at("in.pax"), pax);
    launch how;
    switch (c.roles) {
        case inode_case::pax_and_vok:
            how.args = {first, "120", second};
            break;
        case inode_case::pax_and_standard_output:
            how.args = {first, "120", "out.vok"};
            how.out = stream_setup::file(second);
            break;
        case inode_case::vok_and_standard_output:
            how.args = {"in.pax", "120", first};
            how.out = stream_setup::file(second);
            break;
    }
    const exe_result r = run(how);
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
    switch (c.roles) {
        case inode_case::pax_and_vok:
            EXPECT_TRUE(same_bytes("vok file", read_file(second).value_or(""), vok));
            EXPECT_TRUE(same_bytes("pax file", read_file(first).value_or(""), pax));
            break;
        case inode_case::pax_and_standard_output:
            EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or(""), vok));
            EXPECT_TRUE(same_bytes("standard output", read_file(second).value_or(""), echo));
            break;
        case inode_case::vok_and_standard_output:
            EXPECT_TRUE(same_bytes("vok file", read_file(first).value_or(""), vok));
            EXPECT_TRUE(same_bytes("standard output", read_file(second).value_or(""), echo));
            break;
    }
}

const inode_case kInodeCases[] = {
    {"PaxAndVok", inode_case::pax_and_vok},
    {"PaxAndStandardOutput", inode_case::pax_and_standard_output},
    {"VokAndStandardOutput", inode_case::vok_and_standard_output},
};

INSTANTIATE_TEST_SUITE_P(Disk, SameInodeOnTwoFileSystems, ::testing::ValuesIn(kInodeCases),
                         case_name{});

}  // namespace
}  // namespace pax2vok::e2e
