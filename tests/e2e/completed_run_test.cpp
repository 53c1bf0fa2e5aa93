// Runs that go through: the vok file and the echo on standard output, byte
// for byte, for plain files, pipes and the null device as the pax file.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "exe_run.h"
#include "generated_pax.h"
#include "pax_model.h"

namespace pax2vok::e2e {
namespace {

// One line of each kind: a title, a short row, a full row, a token with too few cells, a token
// that ends at a space, and a line without the colon, which is no data line.
const std::string kWorkedPax =
    "title\r\n#001:1000\r\n#002:12345678\r\n#003:12\r\n#004:abcd efgh\r\n#005 tail\r\n";
// The row of #003 is empty but keeps its line end; the title and #005 leave no trace. The last CR
// LF is the closing line.
const std::string kWorkedVok = "120\r\n10000000\r\n12345678\r\n\r\na0b0c0d0\r\n\r\n";
// The number after each token is its length in bytes: #001:1000 has 9, #003:12 has 7.
const std::string kWorkedEcho = "#001:1000:9\r\n#002:12345678:13\r\n#003:12:7\r\n#004:abcd:9\r\n";

// One run: the tempo argument and pax bytes that go in, and the exact vok and echo bytes that must
// come out.
struct completed_case {
    const char* name;
    std::string tempo;
    std::string pax;
    std::string vok;
    std::string echo;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be shown as raw bytes.
void PrintTo(const completed_case& c, std::ostream* os) {
    *os << c.name;
}

// A leading space or a fourth digit keeps a line from being a data line. The tempo is read past
// white space, a plus sign and leading zeros, up to the first character that is no digit. In the
// last case a lone CR ends the token #001:1 at 6 bytes, so its row is empty, while CR CR LF still
// leaves #002:1000 whole.
const completed_case kCompletedCases[] = {
    {"WorkedExample", "120", kWorkedPax, kWorkedVok, kWorkedEcho},
    {"EmptyPax", "7", "", "7\r\n\r\n", ""},
    {"NoDataLines", "1", "title\r\n\r\n #001:1000\r\n#0001:1000\r\n", "1\r\n\r\n", ""},
    {"TempoWithWhiteSpaceSignAndTail", " \t+0042x", "", "42\r\n\r\n", ""},
    {"TempoLeadingZeros", "007", "", "7\r\n\r\n", ""},
    {"TempoLargest", "255", "#001:1000", "255\r\n10000000\r\n\r\n", "#001:1000:9\r\n"},
    {"CtrlZEndsTheFile", "100", "#001:1000\r\n\x1A#002:1000\r\n", "100\r\n10000000\r\n\r\n",
     "#001:1000:9\r\n"},
    {"LoneCrAndCrCrLf", "10", "#001:1\r2\r\n#002:1000\r\r\n", "10\r\n\r\n10000000\r\n\r\n",
     "#001:1:6\r\n#002:1000:9\r\n"},
};

class CompletedRun : public ExeTest, public ::testing::WithParamInterface<completed_case> {};

TEST_P(CompletedRun, WritesTheVokFileAndTheEcho) {
    const completed_case& c = GetParam();
    write_file(at("in.pax"), c.pax);
    // The names are relative, so the run has to work in the folder that at() gives paths in.
    const exe_result r = run({"in.pax", c.tempo, "out.vok"});
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or("(none)"), c.vok));
    EXPECT_TRUE(same_bytes("standard output", r.out, c.echo));
    // The run must leave its input as it was. For the empty pax file, "(none)" tells a missing
    // file from an empty one.
    EXPECT_TRUE(same_bytes("pax file", read_file(at("in.pax")).value_or("(none)"), c.pax));
}

// GoogleTest wants the case names unique within a suite and made of letters, digits and
// underscores. The prefix can serve several suites, since the suite name is part of the full test
// name.
INSTANTIATE_TEST_SUITE_P(Conversion, CompletedRun, ::testing::ValuesIn(kCompletedCases),
                         case_name{});

// Any name a file can have reaches both files: names in scripts other than
// Latin, with a character beyond the 16-bit range (two wide characters on
// Windows), with spaces. (The literals are UTF-8, as the Unix side's names
// are; Windows sees them as wide strings.) Both files end up under exactly
// the names given, with no stray file beside them under a mangled name.
struct name_case {
    // Plain ASCII, unlike the two file names, because it has to serve in a test name.
    const char* name;
    std::string pax_name;
    std::string vok_name;
};

void PrintTo(const name_case& c, std::ostream* os) {
    *os << c.name;
}

// The last case gives the two files different stems, so a vok name derived from the pax name would
// not pass.
const name_case kNameCases[] = {
    {"Japanese", "曲の練習.pax", "曲の練習.vok"},
    {"Cyrillic", "песня.pax", "песня.vok"},
    {"Emoji", "tune 🎵.pax", "tune 🎵.vok"},
    {"Spaces", "a tune with spaces.pax", "a tune with spaces.vok"},
    {"ScriptsMixed", "песня 曲.pax", "曲の練習 🎵 песня.vok"},
};

class FileName : public ExeTest, public ::testing::WithParamInterface<name_case> {};

TEST_P(FileName, ReachesBothFiles) {
    const name_case& c = GetParam();
    write_file(at(c.pax_name), kWorkedPax);
    const exe_result r = run({c.pax_name, "120", c.vok_name});
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
    EXPECT_TRUE(same_bytes("standard output", r.out, kWorkedEcho));
    EXPECT_TRUE(same_bytes("vok file", read_file(at(c.vok_name)).value_or("(none)"), kWorkedVok));
    // Comparing the whole listing catches a missing, a misnamed and an extra file at once. It
    // relies on the test itself putting nothing but the pax file in the folder.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives entries in no specified order, so both lists are sorted before
    // they are compared.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {c.pax_name, c.vok_name};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

INSTANTIATE_TEST_SUITE_P(Conversion, FileName, ::testing::ValuesIn(kNameCases), case_name{});

// The 39 bytes are 5 for the tempo line, three rows of 10, an empty row of 2 and the closing line
// of 2. The bytes are spelled out in hex, so that this check does not lean on kWorkedVok.
TEST_F(ExeTest, WorkedExampleIs39Bytes) {
    write_file(at("in.pax"), kWorkedPax);
    const exe_result r = run({"in.pax", "120", "out.vok"});
    EXPECT_EQ(r.status, 0) << describe(r);
    const std::string vok = read_file(at("out.vok")).value_or("");
    EXPECT_EQ(vok.size(), 39U);
    EXPECT_TRUE(same_bytes("vok file", vok,
                           "\x31\x32\x30\x0D\x0A"
                           "\x31\x30\x30\x30\x30\x30\x30\x30\x0D\x0A"
                           "\x31\x32\x33\x34\x35\x36\x37\x38\x0D\x0A"
                           "\x0D\x0A"
                           "\x61\x30\x62\x30\x63\x30\x64\x30\x0D\x0A"
                           "\x0D\x0A"));
}

// The example in the repository converts to the vok file beside it.
TEST_F(ExeTest, ExampleConvertsToItsVokFile) {
    // PAX2VOK_SOURCE_DIR comes from the build and must expand to a string.
    const std::string examples = std::string(PAX2VOK_SOURCE_DIR) + "/examples/";
    const auto pax = read_file(examples + "morning.pax");
    const auto vok = read_file(examples + "morning.vok");
    // Has to stop the test: both optionals are dereferenced below.
    ASSERT_TRUE(pax && vok) << "examples/morning.pax and examples/morning.vok";
    write_file(at("morning.pax"), *pax);
    // The output lands in the test's folder, not over the example. The tempo must be the one on
    // the first line of examples/morning.vok.
    const exe_result r = run({"morning.pax", "120", "morning.vok"});
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("vok file", read_file(at("morning.vok")).value_or(""), *vok));
}

TEST_F(ExeTest, OldVokFileIsEmptiedFirst) {
    write_file(at("in.pax"), kWorkedPax);
    // Far longer than the 39 new bytes, so a file opened without truncation would keep a tail of
    // z.
    write_file(at("out.vok"), std::string(100000, 'z'));
    const exe_result r = run({"in.pax", "120", "out.vok"});
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or(""), kWorkedVok));
}

TEST_F(ExeTest, NewVokFileGetsTheOrdinaryMode) {
    if (!has_posix_modes()) {
        GTEST_SKIP() << "no POSIX modes on Windows";
    }
    write_file(at("in.pax"), kWorkedPax);
    const mode_t old_mask = ::umask(022);
    const exe_result r = run({"in.pax", "120", "out.vok"});
    ::umask(old_mask);
    EXPECT_EQ(r.status, 0) << describe(r);
    struct stat info {};
    ASSERT_EQ(::stat(at("out.vok").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644U);
}

// Larger than the converter's blocks many times over, in both directions:
// nothing is lost, doubled or moved at a block bound.
TEST_F(ExeTest, VokFileOfManyBlocks) {
    const generated_pax g = generate_pax(4 * output_block_size + 12345);
    write_file(at("big.pax"), g.pax);
    const exe_result r = run({"big.pax", "120", "big.vok"});
    EXPECT_EQ(r.status, 0) << describe(r);
    const std::string vok = read_file(at("big.vok")).value_or("");
    // Three tempo digits, 4 bytes for the line ends of the tempo and closing lines, 2 for the line
    // end of each data line and 8 for each row with cells. The worked example gives 3 + 4 + 2 * 4
    // + 8 * 3 = 39. This checks the generator's own counts against the file as well.
    EXPECT_EQ(vok.size(), 3 + 4 + 2 * g.data_lines + 8 * g.rows_with_cells);
    EXPECT_TRUE(same_bytes("vok file", vok, g.vok));
    EXPECT_TRUE(same_bytes("standard output", r.out, g.echo));
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
}

// A 0x1A far into a large file ends it there, wherever it falls: among
// lines of one kind (which the converter writes a span at a time on a
// guess), among long lines of text with a data line now and then (whose
// groups the converter passes over), in the first block or a later one, in a
// data line or at a line start. What the model makes of the same bytes.
struct deep_end_byte_case {
    const char* name;
    bool text;
    std::size_t end_byte_at;
};

void PrintTo(const deep_end_byte_case& c, std::ostream* os) {
    *os << c.name;
}

const deep_end_byte_case kDeepEndByteCases[] = {
    {"AmongRowsInFirstSpans", false, 9000},   {"AmongRowsInDataLine", false, 20005},
    {"AmongRowsInLaterBlock", false, 700001}, {"InTextInFirstSpans", true, 9000},
    {"InTextAtLineStart", true, 50000},       {"InTextInLaterBlock", true, 700123},
};

std::string lines_with_end_byte(const deep_end_byte_case& c) {
    std::string pax;
    for (std::size_t line = 0; pax.size() < 1024 * 1024; ++line) {
        const std::string label = std::to_string(100 + line % 900);
        if (!c.text) {
            pax += "#" + label + ":1234\r\n";
        } else if (line % 20 == 0) {
            pax += "#" + label + ":12345678 words\n";
        } else {
            pax += std::string(150 + line % 100, static_cast<char>('a' + line % 26)) + "\n";
        }
    }
    if (c.text && c.end_byte_at == 50000) {
        // The start of the line that holds byte 50000.
        pax[pax.rfind('\n', 50000) + 1] = '\x1A';
    } else {
        pax[c.end_byte_at] = '\x1A';
    }
    return pax;
}

class DeepEndByte : public ExeTest, public ::testing::WithParamInterface<deep_end_byte_case> {};

TEST_P(DeepEndByte, EndsTheFileThere) {
    const std::string pax = lines_with_end_byte(GetParam());
    write_file(at("in.pax"), pax);
    model::input in;
    in.reads.push_back({pax, false});
    const model::result expected = model::convert(in, 120);
    ASSERT_GT(expected.data_lines, 2U);
    const exe_result r = run({"in.pax", "120", "out.vok"});
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or(""), expected.vok));
    EXPECT_TRUE(same_bytes("standard output", r.out, expected.echo));
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
}

INSTANTIATE_TEST_SUITE_P(Conversion, DeepEndByte, ::testing::ValuesIn(kDeepEndByteCases),
                         case_name{});

// A regular file smaller than one read block is read in a block of its own
// size, and its output goes into buffers of its size: the files around those
// sizes, each ending on a padding line that makes its size exact.
struct sized_case {
    const char* name;
    // Exact size of the pax file in bytes, at least 1.
    std::size_t size;
};

void PrintTo(const sized_case& c, std::ostream* os) {
    *os << c.name;
}

// One byte below, at and above both the page and the read block, where a wrong comparison would
// show.
const sized_case kSizedCases[] = {
    {"OneByte", 1},
    {"PageLessOne", 4095},
    {"Page", 4096},
    {"PagePlusOne", 4097},
    {"HalfTheLeastOutputBuffer", 32 * 1024 + 3},
    {"BlockLessOne", input_block_size - 1},
    {"Block", input_block_size},
    {"BlockPlusOne", input_block_size + 1},
};

class SizedPax : public ExeTest, public ::testing::WithParamInterface<sized_case> {};

TEST_P(SizedPax, ConvertsWhateverItsSize) {
    const std::size_t size = GetParam().size;
    // The pax file and both expected outputs grow side by side, line by line. A full line takes 15
    // bytes (5 for the number and colon, 8 cells, CR LF), and the loop goes on while that and 2
    // more fit, so once a line is written there is room for a padding line.
    std::string pax;
    std::string vok = "120\r\n";
    std::string echo;
    // Short and full rows by turns, their cells changing from line to line.
    for (unsigned line = 0; pax.size() + 15 + 2 <= size; ++line) {
        char text[32];
        if (line % 2 == 0) {
            std::snprintf(text, sizeof text, "#%03u:%04u", line % 1000, line % 10000);
            const std::string cells(text + 5, 4);
            vok += {cells[0], '0', cells[1], '0', cells[2], '0', cells[3], '0'};
            echo += std::string(text) + ":9\r\n";
        } else {
            std::snprintf(text, sizeof text, "#%03u:%08u", line % 1000, line * 7919U % 100000000U);
            vok += std::string(text + 5, 8);
            echo += std::string(text) + ":13\r\n";
        }
        vok += "\r\n";
        pax += std::string(text) + "\r\n";
    }
    const std::size_t rest = size - pax.size();
    // The rest is 1 for the one-byte file alone, where rest - 2 would wrap around; otherwise it is
    // 2 to 16. The padding is no data line, so it adds nothing to vok or echo.
    pax += rest == 1 ? std::string("\n") : std::string(rest - 2, 'x') + "\r\n";
    vok += "\r\n";
    // Guards the arithmetic above: with another size the case would miss the bound it is named
    // for.
    ASSERT_EQ(pax.size(), size);
    write_file(at("in.pax"), pax);
    const exe_result r = run({"in.pax", "120", "out.vok"});
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or("(none)"), vok));
    EXPECT_TRUE(same_bytes("standard output", r.out, echo));
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
}

INSTANTIATE_TEST_SUITE_P(Conversion, SizedPax, ::testing::ValuesIn(kSizedCases), case_name{});

TEST_F(ExeTest, NullDeviceAsPaxGivesAnEmptyVokFile) {
    const exe_result r = run({null_device(), "120", "out.vok"});
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or(""), "120\r\n\r\n"));
    EXPECT_TRUE(same_bytes("standard output", r.out, ""));
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
}

struct fifo_case {
    const char* name;
    // The pieces in the order they go into the pipe; joined, they are the pax text.
    std::vector<std::string> writes;
    std::string vok;
    std::string echo;
};

void PrintTo(const fifo_case& c, std::ostream* os) {
    *os << c.name;
}

// The cuts fall inside a token, between CR and LF and after a Ctrl-Z, so state has to carry over
// from one read to the next. In the third case "\x1A" and "34" are separate literals because a hex
// escape would take the digits in; the compiler joins them, so they are still one write. Its token
// #002:12 stops at the Ctrl-Z with 7 bytes, giving an empty row, and #003 is not converted.
const fifo_case kFifoCases[] = {
    {"CrLfSplitAcrossWrites",
     {"title\r\n#001:10", "00\r", "\n#002:1234", "5678\r", "\n"},
     "120\r\n10000000\r\n12345678\r\n\r\n",
     "#001:1000:9\r\n#002:12345678:13\r\n"},
    {"CtrlZEndsThePipe",
     {"#001:1000\r\n\x1A", "#002:1000\r\n"},
     "120\r\n10000000\r\n\r\n",
     "#001:1000:9\r\n"},
    {"CtrlZInALaterWrite",
     {"#001:1000\r\n",
      "#002:12\x1A"
      "34\r\n",
      "#003:1000\r\n"},
     "120\r\n10000000\r\n\r\n\r\n",
     "#001:1000:9\r\n#002:12:7\r\n"},
    {"LastLineWithoutLineEnd", {"#001:", "1000"}, "120\r\n10000000\r\n\r\n", "#001:1000:9\r\n"},
    {"NothingWritten", {}, "120\r\n\r\n", ""},
};

class FifoAsPax : public ExeTest, public ::testing::WithParamInterface<fifo_case> {};

TEST_P(FifoAsPax, ReadsWhatThePipeCarries) {
    ASSERT_EQ(::mkfifo(at("in.fifo").c_str(), 0666), 0);
    // Opening a FIFO for reading waits for a writer, so the feeder must exist before the run
    // starts and outlive it.
    fifo_feeder feeder(at("in.fifo"), GetParam().writes);
    const exe_result r = run({"in.fifo", "120", "out.vok"});
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or(""), GetParam().vok));
    EXPECT_TRUE(same_bytes("standard output", r.out, GetParam().echo));
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
}

INSTANTIATE_TEST_SUITE_P(Conversion, FifoAsPax, ::testing::ValuesIn(kFifoCases), case_name{});

TEST_F(ExeTest, FifoOfManyBlocks) {
    const generated_pax g = generate_pax(2 * output_block_size);
    std::vector<std::string> writes;
    // Pieces of 65521 bytes are 15 short of 64 KiB, so their bounds drift against blocks of that
    // size instead of falling on the same places. substr cuts the last piece to what is left.
    for (std::size_t at_byte = 0; at_byte < g.pax.size(); at_byte += 65521) {
        writes.push_back(g.pax.substr(at_byte, 65521));
    }
    ASSERT_EQ(::mkfifo(at("in.fifo").c_str(), 0666), 0);
    fifo_feeder feeder(at("in.fifo"), writes);
    const exe_result r = run({"in.fifo", "120", "out.vok"});
    EXPECT_EQ(r.status, 0) << describe(r);
    // Compared with the generator's whole output, so a piece lost, doubled or out of order shows
    // up.
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or(""), g.vok));
    EXPECT_TRUE(same_bytes("standard output", r.out, g.echo));
}

}  // namespace
}  // namespace pax2vok::e2e
