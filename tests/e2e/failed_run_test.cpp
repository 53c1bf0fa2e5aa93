// Runs that end with a message: each message with status 1, nothing on
// standard output, and the folder exactly as it was (nothing created,
// emptied or changed), whichever check failed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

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

// A run that cannot have its buffers (the address space it may hold is too
// small for them) ends with the pax file's message, as a stream that finds no
// memory for the file does, before the vok file is opened: an old one keeps
// its bytes. A small pax file needs small buffers, a large one about 800 KiB:
// the limit is the least under which the small one converts (found by
// halving, to 64 KiB), and 128 KiB more.
TEST_F(ExeTest, NoMemoryForTheBuffersGivesThePaxMessage) {
    if (on_windows()) {
        GTEST_SKIP() << "the address space is limited on POSIX only";
    }
    constexpr std::uint64_t KiB = 1024;
    write_file(at("small.pax"), kPax);
    // 64 MiB of zero bytes, with no block on the disk: the full buffers.
    write_file(at("large.pax"), "");
    ASSERT_EQ(::truncate(at("large.pax").c_str(), 64 << 20), 0);
    const auto converts_small = [&](std::uint64_t limit) {
        launch how;
        how.args = {"small.pax", "120", "small.vok"};
        how.address_space = limit;
        return run(how).status == 0;
    };
    std::uint64_t fails = 64 * KiB;
    std::uint64_t converts = 256 * KiB * KiB;
    if (!converts_small(converts)) {
        GTEST_SKIP()
            << "the executable does not run in 256 MiB of address space (a sanitizer build)";
    }
    while (converts - fails > 64 * KiB) {
        const std::uint64_t mid = (fails + converts) / 2;
        (converts_small(mid) ? converts : fails) = mid;
    }
    write_file(at("old.vok"), kOldVok);
    launch how;
    how.args = {"large.pax", "120", "old.vok"};
    how.address_space = converts + 128 * KiB;
    const exe_result r = run(how);
    EXPECT_EQ(r.status, 1) << describe(r) << " (under " << how.address_space << " bytes)";
    EXPECT_TRUE(same_bytes("standard error", r.err, kPaxOpen));
    EXPECT_TRUE(same_bytes("standard output", r.out, ""));
    EXPECT_EQ(read_file(at("old.vok")).value_or(""), kOldVok);
    // The same limit with room for the buffers converts the large file.
    how.address_space = converts + 2048 * KiB;
    EXPECT_EQ(run(how).status, 0);
}

}  // namespace
}  // namespace pax2vok::e2e
