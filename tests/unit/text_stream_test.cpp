// The text-stream layer as the reader sees it: which pieces come out of given
// raw reads (CR LF folding, the 0x1A rules for files and devices, failures),
// and the output side (short writes, failures, CR LF in messages).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include <string>
#include <vector>

#include "fake_io.h"
#include "kernels/instruction_sets.h"
#include "kernels/ways.h"
#include "pax_reader.h"
#include "platform/platform.h"
#include "temporary_files.h"
#include "text_stream.h"
#include "wide_text.h"

namespace pax2vok {
namespace {

using namespace std::string_literals;
using fakes::raw_read;

using test_files::make_temporary_file;

raw_read r(std::string bytes) {
    return raw_read{std::move(bytes), false};
}

const fakes::read_case kTranslationCases[] = {
    {"EmptyInput", {}, false, {}, 1},
    {"LfLines", {r("ab\ncd\n")}, false, {"ab\n", "cd\n"}, 2},
    {"CrLfInOneRead", {r("ab\r\ncd\r\n")}, false, {"ab\n", "cd\n"}, 2},
    {"CrLfAcrossReads", {r("ab\r"), r("\ncd")}, false, {"ab\n", "cd"}, 3},
    {"LoneCrKept", {r("a\rb\r\n")}, false, {"a\rb\n"}, 2},
    {"CrThenOtherAcrossReads", {r("a\r"), r("b\n")}, false, {"a\rb\n"}, 3},
    {"CrCrLf", {r("a\r\r\n")}, false, {"a\r\n"}, 2},
    {"CrCrLfAcrossReads", {r("a\r"), r("\r"), r("\n")}, false, {"a\r\n"}, 4},
    {"CrAtVeryEnd", {r("ab\r")}, false, {"ab\r"}, 2},
    {"CrAloneInLastRead", {r("ab"), r("\r")}, false, {"ab\r"}, 3},
    {"OnlyCrs", {r("\r\r\r")}, false, {"\r\r\r"}, 2},
    {"LfCrLf", {r("\n\r\n")}, false, {"\n", "\n"}, 2},
    // A file or pipe: nothing from the 0x1A on, and no read after it.
    {"FileCtrlZMidLine",
     {r("ab\ncd\x1A"
        "ef\n"),
      r("gh\n")},
     false,
     {"ab\n", "cd"},
     1},
    {"FileCtrlZAfterLineEnd",
     {r("ab\n\x1A"
        "cd\n"),
      r("ef\n")},
     false,
     {"ab\n"},
     1},
    {"FileCtrlZFirst",
     {r("\x1A"
        "ab\n")},
     false,
     {},
     1},
    {"FileCtrlZInLaterRead",
     {r("ab\n"),
      r("cd\x1A"
        "ef"),
      r("gh\n")},
     false,
     {"ab\n", "cd"},
     2},
    {"FileCrBeforeCtrlZStays", {r("ab\r\x1A\n")}, false, {"ab\r"}, 1},
    {"FileCrThenCtrlZAcrossReads", {r("ab\r"), r("\x1A\n")}, false, {"ab\r"}, 2},
    // A device: a 0x1A drops the rest of its read; first in a read, it ends
    // the input.
    {"DeviceCtrlZContinuesPiece",
     {r("ab\x1A"
        "zz\n"),
      r("cd\n"), r("ef\n")},
     true,
     {"abcd\n", "ef\n"},
     4},
    {"DeviceCtrlZFirstInReadEnds",
     {r("ab\n"),
      r("\x1A"
        "zz\n"),
      r("cd\n")},
     true,
     {"ab\n"},
     2},
    {"DeviceCtrlZAfterLineEndInRead",
     {r("ab\n\x1A"
        "zz\n"),
      r("cd\n")},
     true,
     {"ab\n", "cd\n"},
     3},
    {"DeviceCtrlZFirstOfAll", {r("\x1A"), r("ab\n")}, true, {}, 1},
    {"DeviceCrLfAcrossReads", {r("ab\r"), r("\ncd\n")}, true, {"ab\n", "cd\n"}, 3},
    {"DeviceLinesAsRead", {r("ab\n"), r("cd\n")}, true, {"ab\n", "cd\n"}, 3},
    // Bytes that are no text pass unchanged.
    {"NulBytes", {r("#0\0\0:1\0\n"s)}, false, {"#0\0\0:1\0\n"s}, 2},
    {"BytesAbove7F", {r("\x80\xE9\xFF\n")}, false, {"\x80\xE9\xFF\n"}, 2},
    // A failed read ends the input as its end would: no later read.
    {"ReadFailureEndsInput",
     {r("ab\ncd"), fakes::failing_read(), r("ef\n")},
     false,
     {"ab\n", "cd"},
     2,
     true},
    {"ReadFailureFirst", {fakes::failing_read(), r("ab\n")}, false, {}, 1, true},
};

class Translation : public ::testing::TestWithParam<fakes::read_case> {};

TEST_P(Translation, GivesThePieces) {
    fakes::expect_read_case(GetParam());
}

// For a file or pipe the bounds of the raw reads change nothing.
class FileTranslation : public ::testing::TestWithParam<fakes::read_case> {};

TEST_P(FileTranslation, DoesNotDependOnReadBounds) {
    const fakes::read_case& c = GetParam();
    std::string all;
    for (const raw_read& one : c.reads) {
        all += one.bytes;
    }
    for (const std::size_t step : {1U, 2U, 3U, 5U}) {
        SCOPED_TRACE("reads of " + std::to_string(step) + " bytes");
        fakes::read_script script{fakes::split_into_reads(all, step)};
        pax_file pax;
        fakes::open_scripted(pax, script, false);
        EXPECT_EQ(fakes::read_all_piece_bytes(pax), c.pieces);
    }
}

// The cases of a file or pipe that reads without failing.
std::vector<fakes::read_case> file_cases() {
    std::vector<fakes::read_case> cases;
    for (const fakes::read_case& c : kTranslationCases) {
        if (!c.is_device && !c.read_failed) {
            cases.push_back(c);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Reader, Translation, ::testing::ValuesIn(kTranslationCases),
                         fakes::case_name{});
INSTANTIATE_TEST_SUITE_P(Reader, FileTranslation, ::testing::ValuesIn(file_cases()),
                         fakes::case_name{});

// Lines of every length up to two pieces and more, with CR LF ends, cut into
// reads of many sizes: the pieces are those of the text with LF ends, so no
// CR LF pair is lost or split at a read bound or while unread bytes are kept
// over to the next block.
TEST(Reader, CrLfTextInAnyReadSizeGivesTheLfPieces) {
    std::string crlf;
    std::vector<std::string> expected;
    for (std::size_t length = 0; length <= 520; length += 13) {
        const std::string line(length, static_cast<char>('a' + length % 26));
        crlf += line + "\r\n";
        std::string rest = line + "\n";
        while (rest.size() > 255) {
            expected.push_back(rest.substr(0, 255));
            rest.erase(0, 255);
        }
        expected.push_back(rest);
    }
    for (const std::size_t step : {0U, 1U, 7U, 254U, 255U, 256U, 257U, 1000U}) {
        SCOPED_TRACE("reads of " + std::to_string(step) + " bytes");
        fakes::read_script script{fakes::split_into_reads(crlf, step)};
        pax_file pax;
        fakes::open_scripted(pax, script, false);
        EXPECT_EQ(fakes::read_all_piece_bytes(pax), expected);
    }
}

// An input larger than one raw block, whose CR LF pairs fall on the block
// bounds, as a descriptor read of a big file gives them.
TEST(Reader, CrLfOnTheBlockBoundIsFolded) {
    std::string block(input_block_size - 1, 'x');
    block += '\r';
    std::string next = "\n#001:1000\r\n";
    fakes::read_script script{{r(block), r(next)}};
    pax_file pax;
    fakes::open_scripted(pax, script, false);
    const std::vector<std::string> pieces = fakes::read_all_piece_bytes(pax);
    std::string joined;
    for (const std::string& one : pieces) {
        EXPECT_EQ(one.find('\r'), std::string::npos);
        joined += one;
    }
    EXPECT_EQ(joined, std::string(input_block_size - 1, 'x') + "\n#001:1000\n");
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.back(), "#001:1000\n");
}

struct sink_case {
    const char* name;
    std::size_t largest_write;
};

void PrintTo(const sink_case& c, std::ostream* os) {
    *os << c.name;
}

const sink_case kSinkCases[] = {{"WholeWrites", 0}, {"OneByteWrites", 1}, {"ShortWrites", 7}};

class OutputStream : public ::testing::TestWithParam<sink_case> {};

// Short writes are taken up again until every byte is out.
TEST_P(OutputStream, FlushWritesEveryByteInOrder) {
    fakes::string_sink sink;
    sink.largest_write = GetParam().largest_write;
    output_stream out;
    fakes::open_sink(out, sink);
    std::string expected;
    for (int line = 0; line < 1000; ++line) {
        const std::string text = std::to_string(line * 7919);
        unsigned char* at = reserve(out, text.size() + 2);
        for (const char c : text) {
            *at++ = static_cast<unsigned char>(c);
        }
        commit(out, put_line_end(at));
        expected += text + "\r\n";
    }
    EXPECT_TRUE(flush(out));
    EXPECT_EQ(sink.bytes, expected);
    EXPECT_FALSE(out.failed);
}

INSTANTIATE_TEST_SUITE_P(Streams, OutputStream, ::testing::ValuesIn(kSinkCases),
                         fakes::case_name{});

// After the first failure nothing more is written: no later byte can land
// behind a hole.
TEST(OutputStream, FailureSticks) {
    fakes::string_sink sink;
    sink.fail_after = 3;
    output_stream out;
    fakes::open_sink(out, sink);
    unsigned char* at = reserve(out, 5);
    for (const char c : std::string("hello")) {
        *at++ = static_cast<unsigned char>(c);
    }
    commit(out, at);
    EXPECT_FALSE(flush(out));
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(sink.bytes, "hel");

    const std::size_t calls = sink.calls;
    sink.fail_after = std::string::npos;
    at = reserve(out, 2);
    commit(out, put_line_end(at));
    EXPECT_FALSE(flush(out));
    EXPECT_EQ(sink.calls, calls);
    EXPECT_EQ(sink.bytes, "hel");
}

// A large file written through the stream is its bytes exactly, and holds
// no more blocks than they need.
TEST(OutputStream, LargeFileIsExactAndHoldsOnlyItsBlocks) {
    char name[] = "/tmp/pax2vok-large-XXXXXX";
    const int fd = make_temporary_file(name);
    ASSERT_GE(fd, 0);
    output_stream out;
    open_output(out, fd, false, 64 * 1024);
    std::string expected;
    for (int line = 0; line < 1000000; ++line) {
        // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on
        // "#" + std::to_string(line).
        std::string text = "#";
        text += std::to_string(line);
        text += ":1000";
        unsigned char* at = reserve(out, text.size() + 2);
        for (const char c : text) {
            *at++ = static_cast<unsigned char>(c);
        }
        commit(out, put_line_end(at));
        expected += text + "\r\n";
    }
    EXPECT_TRUE(flush(out));
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), expected.size());
    // Whole blocks, and room for the file system's own bookkeeping.
    EXPECT_LE(static_cast<std::size_t>(info.st_blocks) * 512, expected.size() + 256 * 1024);
    std::string got(expected.size(), '\0');
    EXPECT_EQ(::pread(fd, got.data(), got.size(), 0), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, expected);
    ::close(fd);
    ::unlink(name);
}

// The converter asks the processor itself, in fewer questions than the
// compiler's own check: both must come to the same answer.
TEST(Processor, RunsAvx2CodeWhereTheCompilersCheckSaysSo) {
#if PAX2VOK_BUILDS(avx2)
    __builtin_cpu_init();
    const bool has_all = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    EXPECT_EQ(kernels::processor_runs_avx2(), has_all);
#else
    GTEST_SKIP() << "no AVX2 code in this build";
#endif
}

// A small regular file is read in a block of its own size, whole pages of it,
// and the output buffers hold all it gives; a larger one up to 16 MiB gets a
// block that grows with the square root of its size, and output buffers
// twice as large; anything larger, or no regular file, gets the full blocks.
TEST(InputStream, BuffersAreSizedToTheFile) {
    struct sized {
        std::uint64_t file_size;
        std::size_t block_size;
        std::size_t output_capacity;
    };
    constexpr std::uint64_t mib = 1024 * 1024;
    const sized cases[] = {
        {0, 4096, output_least_capacity},
        {2000, 4096, output_least_capacity},
        {4096, 8192, output_least_capacity},
        {input_least_block - 1, input_least_block, output_least_capacity},
        {input_least_block, input_least_block, output_least_capacity},
        {100 * 1024, input_least_block, output_least_capacity},
        {256 * 1024, input_least_block, output_least_capacity},
        {256 * 1024 + 1, 32 * 1024, 64 * 1024},
        {mib, 32 * 1024, 64 * 1024},
        {mib + 1, 64 * 1024, 128 * 1024},
        {4 * mib + 1, 128 * 1024, output_block_size},
        {16 * mib, 128 * 1024, output_block_size},
        {16 * mib + 1, input_block_size, output_block_size},
        {1024 * mib, input_block_size, output_block_size},
    };
    for (const sized& c : cases) {
        char name[] = "/tmp/pax2vok-sized-XXXXXX";
        const int fd = make_temporary_file(name);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.file_size)), 0);
        input_stream in;
        open_input(in, fd, false, kernels::chosen_way().list_line_ends);
        EXPECT_EQ(in.block_size, c.block_size) << c.file_size;
        EXPECT_EQ(output_capacity_for(in), c.output_capacity) << c.file_size;
        // A small file comes whole in one read, a larger one a block at a time.
        if (c.file_size != 0) {
            EXPECT_TRUE(refill(in));
            EXPECT_EQ(in.end - in.begin, std::min<std::uint64_t>(c.file_size, c.block_size))
                << c.file_size;
        }
        ::close(fd);
        ::unlink(name);
    }
    // No size is too large for the rule (none overflows it).
    EXPECT_EQ(read_block_for(true, ~std::uint64_t{0}), input_block_size);
    // A pipe, of no known size, gets the full blocks (WASI makes no pipes).
#if !defined(__wasi__)
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    input_stream in;
    open_input(in, ends[0], false, kernels::chosen_way().list_line_ends);
    EXPECT_EQ(in.block_size, input_block_size);
    EXPECT_EQ(output_capacity_for(in), output_block_size);
    ::close(ends[0]);
    ::close(ends[1]);
#endif
}

struct message_case {
    const char* name;
    std::string text;
    std::string bytes;
};

void PrintTo(const message_case& c, std::ostream* os) {
    *os << c.name;
}

const message_case kMessageCases[] = {
    {"OneLine", "pax file open error\n", "pax file open error\r\n"},
    {"TwoLines", "a\nb\n", "a\r\nb\r\n"},
    {"NoLineEnd", "abc", "abc"},
    {"Empty", "", ""},
    {"CrKept", "a\rb\n", "a\rb\r\n"},
    // Longer than the message layer's own buffer, with the line end just
    // behind its bound.
    {"LongLine", std::string(511, 'x') + "\n", std::string(511, 'x') + "\r\n"},
    {"VeryLongLine", std::string(1500, 'y') + "\n\n", std::string(1500, 'y') + "\r\n\r\n"},
};

class MessageText : public ::testing::TestWithParam<message_case> {};

TEST_P(MessageText, EveryLfGoesOutAsCrLf) {
    // Through a pipe; WASI makes none: there a file, open once for the
    // writes and once for reading them back.
    int ends[2];
#if defined(__wasi__)
    char name[] = "/tmp/pax2vok-message-XXXXXX";
    ends[1] = make_temporary_file(name);
    ASSERT_GE(ends[1], 0);
    ends[0] = ::open(name, O_RDONLY);
    ::unlink(name);
    ASSERT_GE(ends[0], 0);
#else
    ASSERT_EQ(::pipe(ends), 0);
#endif
    write_text(ends[1], GetParam().text.c_str());
    ::close(ends[1]);
    std::string got;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    EXPECT_EQ(got, GetParam().bytes) << fakes::hex(got) << "\n" << fakes::hex(GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Streams, MessageText, ::testing::ValuesIn(kMessageCases),
                         fakes::case_name{});

// Windows names: the wide text of the command line in UTF-8 and back again,
// whatever the text holds, lone surrogates too (a Windows file name may).
struct name_text_case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
};

void PrintTo(const name_text_case& c, std::ostream* os) {
    *os << c.name;
}

const name_text_case kNameTextCases[] = {
    {"Empty", u"", ""},
    {"Ascii", u"a tune.pax", "a tune.pax"},
    {"TwoBytes", u"песня", "\xD0\xBF\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F"},
    {"ThreeBytes", u"曲の", "\xE6\x9B\xB2\xE3\x81\xAE"},
    // Beyond the 16-bit range: a surrogate pair gives four bytes.
    {"FourBytes", u"\U0001F3B5", "\xF0\x9F\x8E\xB5"},
    {"EdgesOfEachLength", u"\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF",
     "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    {"LoneHighSurrogate", std::u16string{u'a', char16_t{0xD83C}, u'b'},
     "a\xED\xA0\xBC"
     "b"},
    {"LoneLowSurrogate", std::u16string{char16_t{0xDFB5}}, "\xED\xBE\xB5"},
    {"LowBeforeHigh", std::u16string{char16_t{0xDFB5}, char16_t{0xD83C}},
     "\xED\xBE\xB5\xED\xA0\xBC"},
    {"HighAtTheEnd", std::u16string{u'x', char16_t{0xDBFF}}, "x\xED\xAF\xBF"},
};

class NameText : public ::testing::TestWithParam<name_text_case> {};

TEST_P(NameText, GoesToUtf8AndBack) {
    const name_text_case& c = GetParam();
    EXPECT_EQ(utf8_of_utf16(c.utf16), c.utf8);
    std::u16string back = u"left over";
    ASSERT_TRUE(utf16_of_utf8(c.utf8.c_str(), back));
    EXPECT_EQ(back, c.utf16);
}

INSTANTIATE_TEST_SUITE_P(Names, NameText, ::testing::ValuesIn(kNameTextCases), fakes::case_name{});

// Bytes that no wide text gives: the name cannot be opened.
TEST(NameText, RefusesBytesNoWideTextGives) {
    const char* const refused[] = {
        "\x80",              // a continuation byte first
        "\xC3",              // a sequence cut short by the end
        "\xE6\x9B",          // the same, longer
        "\xE6\x9B!",         // a sequence cut short by an ASCII byte
        "\xC0\xAF",          // overlong: '/' in two bytes
        "\xE0\x80\xAF",      // overlong in three
        "\xF0\x80\x80\xAF",  // overlong in four
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xF8\x88\x80\x80\x80",
        "\xFF",
    };
    for (const char* bytes : refused) {
        std::u16string text;
        EXPECT_FALSE(utf16_of_utf8(bytes, text)) << ::testing::PrintToString(std::string(bytes));
    }
}

}  // namespace
}  // namespace pax2vok
