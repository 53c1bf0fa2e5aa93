// Runs that end with a message: each message with status 1, nothing on
// standard output, and the folder exactly as it was (nothing created,
// emptied or changed), whichever check failed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "exe_run.h"

namespace pax2vok::e2e {
namespace {

const std::string kPax = "title\r\n#001:1000\r\n#002:12345678\r\n";
const std::string kOldVok = "old contents\r\n";

const char* const kUsage = "usage: pax2vok [pax-file] [tempo] [vok-file]\r\n";
const char* const kTempo = "error: 0 < tempo < 256\r\n";
const char* const kPaxOpen = "pax file open error\r\n";
const char* const kVokOpen = "vok file open error\r\n";
const char* const kSameFile = "pax file and vok file are the same file\r\n";

enum class needs { nothing, no_root_rights };

struct failed_run_case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
    needs requires_ = needs::nothing;
};

void PrintTo(const failed_run_case& c, std::ostream* os) {
    *os << c.name;
}

// The folder of every case: a pax file, an old vok file, a folder, a
// read-only file, links to the pax file (one under a name with an emoji) and a
// pax file with a Japanese name.
const failed_run_case kFailedRunCases[] = {
    {"UsageNoArguments", {}, kUsage},
    {"UsageOneArgument", {"in.pax"}, kUsage},
    {"UsageTwoArguments", {"in.pax", "120"}, kUsage},
    {"UsageFourArguments", {"in.pax", "120", "old.vok", "extra"}, kUsage},
    {"UsageFourArgumentsNewVok", {"in.pax", "120", "new.vok", "extra"}, kUsage},
    {"TempoZero", {"in.pax", "0", "old.vok"}, kTempo},
    {"Tempo256", {"in.pax", "256", "new.vok"}, kTempo},
    {"TempoNegative", {"in.pax", "-5", "old.vok"}, kTempo},
    {"TempoEmpty", {"in.pax", "", "old.vok"}, kTempo},
    {"TempoLetters", {"in.pax", "abc", "old.vok"}, kTempo},
    {"TempoBlankAfterSign", {"in.pax", "- 5", "old.vok"}, kTempo},
    {"TempoWouldWrapToOne", {"in.pax", "4294967297", "old.vok"}, kTempo},
    {"TempoWouldWrapTo255", {"in.pax", "-4294967041", "old.vok"}, kTempo},
    {"TempoNoBreakSpace",
     {"in.pax",
      "\xC2\xA0"
      "42",
      "old.vok"},
     kTempo},
    // The tempo is checked before any file is looked at.
    {"TempoBeforeMissingPax", {"missing.pax", "0", "old.vok"}, kTempo},
    {"TempoBeforePaxFolder", {"dir", "256", "old.vok"}, kTempo},
    {"TempoBeforeEmptyPaxName", {"", "-1", "new.vok"}, kTempo},
    {"PaxMissing", {"missing.pax", "120", "old.vok"}, kPaxOpen},
    {"PaxMissingNewVok", {"missing.pax", "120", "new.vok"}, kPaxOpen},
    {"PaxEmptyName", {"", "120", "old.vok"}, kPaxOpen},
    {"PaxFolder", {"dir", "120", "old.vok"}, kPaxOpen},
    {"PaxInMissingFolder", {"nodir/in.pax", "120", "new.vok"}, kPaxOpen},
    {"VokEmptyName", {"in.pax", "120", ""}, kVokOpen},
    {"VokInMissingFolder", {"in.pax", "120", "nodir/new.vok"}, kVokOpen},
    {"VokFolder", {"in.pax", "120", "dir"}, kVokOpen},
    {"VokUnderAFile", {"in.pax", "120", "in.pax/new.vok"}, kVokOpen},
    {"VokReadOnly", {"in.pax", "120", "ro.vok"}, kVokOpen, needs::no_root_rights},
    // Both names lead to one file: it must come out of the run untouched.
    {"SameFileByName", {"in.pax", "120", "in.pax"}, kSameFile},
    {"SameFileByDotName", {"in.pax", "120", "./in.pax"}, kSameFile},
    {"SameFileThroughFolders", {"dir/../in.pax", "120", "../case/in.pax"}, kSameFile},
    {"SameFileBySymlink", {"in.pax", "120", "link.pax"}, kSameFile},
    {"SameFileFromSymlink", {"link.pax", "120", "in.pax"}, kSameFile},
    {"SameFileByHardLink", {"in.pax", "120", "hard.pax"}, kSameFile},
    // Names beyond the ANSI code page on Windows (UTF-8 literals here).
    {"PaxMissingByCyrillicName", {"песня.pax", "120", "new.vok"}, kPaxOpen},
    {"VokInMissingFolderByEmojiName", {"in.pax", "120", "🎵/new.vok"}, kVokOpen},
    {"SameFileByJapaneseName", {"曲の練習.pax", "120", "曲の練習.pax"}, kSameFile},
    {"SameFileByJapaneseDotName", {"曲の練習.pax", "120", "./曲の練習.pax"}, kSameFile},
    {"SameFileByEmojiHardLink", {"in.pax", "120", "tune 🎵.pax"}, kSameFile},
};

class FailedRun : public ExeTest, public ::testing::WithParamInterface<failed_run_case> {};

TEST_P(FailedRun, GivesOnlyItsMessage) {
    const failed_run_case& c = GetParam();
    if (c.requires_ == needs::no_root_rights && ::geteuid() == 0) {
        GTEST_SKIP() << "root may write a read-only file; the other vok open cases cover it";
    }
    write_file(at("in.pax"), kPax);
    write_file(at("old.vok"), kOldVok);
    write_file(at("ro.vok"), kOldVok);
    ::chmod(at("ro.vok").c_str(), 0444);
    std::filesystem::create_directory(at("dir"));
    std::filesystem::create_symlink("in.pax", at("link.pax"));
    std::filesystem::create_hard_link(at("in.pax"), at("hard.pax"));
    write_file(at("曲の練習.pax"), kPax);
    std::filesystem::create_hard_link(at("in.pax"), at("tune 🎵.pax"));
    const auto before = snapshot(folder());

    const exe_result r = run(c.args);

    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_TRUE(same_bytes("standard error", r.err, c.message));
    EXPECT_TRUE(same_bytes("standard output", r.out, ""));
    EXPECT_EQ(snapshot(folder()), before);
}

INSTANTIATE_TEST_SUITE_P(Messages, FailedRun, ::testing::ValuesIn(kFailedRunCases), case_name{});

// Runs that cannot have their buffers, under a limit of their memory just too
// small for them (natively of the address space; for pax2vok.wasm of its
// WebAssembly memory). A large pax file needs about 800 KiB of buffers, a
// small one little; a UTF-16 pax file 256 KiB more for its raw bytes. The
// least limit under which a run converts is found by halving, to 64 KiB.
class NoMemory : public ExeTest {
  protected:
    static constexpr std::uint64_t KiB = 1024;

    void SetUp() override {
        ExeTest::SetUp();
        if (!limits_memory()) {
            GTEST_SKIP() << (runs_under() == runner::wine
                                 ? "the address space is limited on POSIX only"
                                 : "the limit would fall on the emulator's own address space too");
        }
    }

    // 64 MiB of zero bytes with no block on the disk, after the given
    // first bytes: a file that gets the full buffers.
    void write_large(const std::string& name, const std::string& first) {
        write_file(at(name), first);
        ASSERT_EQ(::truncate(at(name).c_str(), 64 << 20), 0);
    }

    exe_result run_under(std::vector<std::string> args, std::uint64_t limit) {
        launch how;
        how.args = std::move(args);
        how.address_space = limit;
        return run(how);
    }

    // The least limit under which the run converts; 0 when it does not run
    // even in 256 MiB (a sanitizer build).
    std::uint64_t least_limit(const std::vector<std::string>& args) {
        std::uint64_t fails = 64 * KiB;
        std::uint64_t converts = 256 * KiB * KiB;
        if (run_under(args, converts).status != 0) {
            return 0;
        }
        while (converts - fails > 64 * KiB) {
            const std::uint64_t mid = (fails + converts) / 2;
            (run_under(args, mid).status == 0 ? converts : fails) = mid;
        }
        return converts;
    }
};

// The buffers of the run are had before the vok file is opened: without them
// the pax file's message, as for a stream that finds no memory for the file,
// and the folder is as it was: an old vok file keeps its bytes, a new name
// makes no file.
TEST_F(NoMemory, ForTheBuffersGivesThePaxMessage) {
    write_file(at("small.pax"), kPax);
    write_large("large.pax", "");
    const std::uint64_t limit = least_limit({"small.pax", "120", "small.vok"});
    if (limit == 0) {
        GTEST_SKIP() << "the executable does not run in 256 MiB of address space";
    }
    write_file(at("old.vok"), kOldVok);
    // The folder but for the large pax file, which is read only (and whose
    // 64 MiB a failure would print).
    const auto folder_now = [this] {
        auto entries = snapshot(folder());
        entries.erase("large.pax");
        return entries;
    };
    const auto before = folder_now();
    for (const char* vok : {"old.vok", "new.vok"}) {
        SCOPED_TRACE(vok);
        const exe_result r = run_under({"large.pax", "120", vok}, limit + 128 * KiB);
        EXPECT_EQ(r.status, 1) << describe(r) << " (under " << limit + 128 * KiB << " bytes)";
        EXPECT_TRUE(same_bytes("standard error", r.err, kPaxOpen));
        EXPECT_TRUE(same_bytes("standard output", r.out, ""));
        EXPECT_EQ(folder_now(), before);
    }
    // With room for the buffers the large file converts.
    EXPECT_EQ(run_under({"large.pax", "120", "old.vok"}, limit + 2048 * KiB).status, 0);
}

// Every limit from the least under which the program gives the pax file's
// message for a large file up to one past the least under which it converts
// it, in steps of 16 KiB: each run converts the file exactly, or gives that
// message and leaves the old vok file as it was. Never an abort, never an
// emptied vok file, whichever part of the run's memory is the one missing.
// The two ends are found by halving, the limits between them each tried.
TEST_F(NoMemory, EveryLimitConvertsOrGivesThePaxMessage) {
    constexpr std::uint64_t step = 16 * KiB;
    write_file(at("small.pax"), kPax);
    write_large("large.pax", kPax);
    const std::uint64_t small_converts = least_limit({"small.pax", "120", "small.vok"});
    if (small_converts == 0) {
        GTEST_SKIP() << "the executable does not run in 256 MiB of address space";
    }
    const std::vector<std::string> args = {"large.pax", "120", "old.vok"};
    const std::string echo = "#001:1000:9\r\n#002:12345678:13\r\n";
    const std::string vok = "120\r\n10000000\r\n12345678\r\n\r\n";
    // What a run under the limit gives; empty where it is one of the two
    // outcomes allowed.
    const auto outcome = [&](std::uint64_t limit, bool& message) {
        write_file(at("old.vok"), kOldVok);
        const exe_result r = run_under(args, limit);
        const std::string now = read_file(at("old.vok")).value_or("(no vok file)");
        message = r.status == 1 && r.err == kPaxOpen && r.out.empty() && now == kOldVok;
        if (message || (r.status == 0 && r.err.empty() && r.out == echo && now == vok)) {
            return std::string();
        }
        return describe(r) + ", vok file " + ::testing::PrintToString(now);
    };
    bool message = false;
    // The least limit under which the run is the program's own: below it
    // the executable cannot even be started.
    std::uint64_t fails = 64 * KiB;
    std::uint64_t starts = small_converts;
    ASSERT_EQ(outcome(starts, message), "") << "under " << starts << " bytes";
    while (starts - fails > step) {
        const std::uint64_t mid = (fails + starts) / 2;
        (outcome(mid, message).empty() ? starts : fails) = mid;
    }
    // The least under which the large file converts.
    std::uint64_t converts = 256 * KiB * KiB;
    std::uint64_t refused = starts;
    ASSERT_EQ(outcome(converts, message), "") << "under " << converts << " bytes";
    ASSERT_FALSE(message) << "the large file does not convert under " << converts << " bytes";
    while (converts - refused > step) {
        const std::uint64_t mid = (refused + converts) / 2;
        const bool allowed = outcome(mid, message).empty();
        (allowed && !message ? converts : refused) = mid;
    }
    std::size_t messages = 0;
    for (std::uint64_t limit = starts; limit <= converts + step; limit += step) {
        const std::string problem = outcome(limit, message);
        EXPECT_EQ(problem, "") << "under " << limit << " bytes (from " << starts << " to "
                               << converts << ")";
        messages += message ? 1U : 0U;
    }
    // The message is given under some limits of the sweep, and the file
    // converts under the last.
    EXPECT_GT(messages, 0U);
    EXPECT_FALSE(message);
}

// The raw bytes of UTF-16 get their buffer at the first read: without it the
// input ends there, as at a failed read, with that message; the vok file is
// complete up to there (its tempo line and closing line).
TEST_F(NoMemory, ForTheUtf16BufferGivesTheReadMessage) {
    write_large("bytes.pax", "");
    write_large("utf16.pax", "\xFF\xFE");
    const std::uint64_t limit = least_limit({"bytes.pax", "120", "bytes.vok"});
    if (limit == 0) {
        GTEST_SKIP() << "the executable does not run in 256 MiB of address space";
    }
    const exe_result r = run_under({"utf16.pax", "120", "utf16.vok"}, limit + 64 * KiB);
    EXPECT_EQ(r.status, 1) << describe(r) << " (under " << limit + 64 * KiB << " bytes)";
    EXPECT_TRUE(same_bytes("standard error", r.err, "pax file read error\r\n"));
    EXPECT_TRUE(same_bytes("standard output", r.out, ""));
    EXPECT_TRUE(same_bytes("vok file", read_file(at("utf16.vok")).value_or(""), "120\r\n\r\n"));
    EXPECT_EQ(run_under({"utf16.pax", "120", "utf16.vok"}, limit + 2048 * KiB).status, 0);
}

}  // namespace
}  // namespace pax2vok::e2e
