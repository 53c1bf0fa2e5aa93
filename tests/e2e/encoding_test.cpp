// Pax files as editors and shells save them: after a UTF-8 mark, or as
// UTF-16 of either byte order after its mark, with LF or CR LF line ends,
// from a file or through a pipe. Each gives the echo, the vok file and the
// status of the same tune as plain UTF-8 with LF. Then the edges: only a
// mark, a mark split across the first reads of a pipe, an odd last byte,
// surrogates alone, long lines counted in UTF-8, and a UTF-16 mark before
// text that is no UTF-16.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "exe_run.h"
#include "generated_pax.h"

namespace pax2vok::e2e {
namespace {

using namespace std::string_literals;

// The tune as UTF-8 with LF: a data line first, titles in other scripts
// (one with a character beyond 16 bits), short and full rows, an overlong
// line, a character above 0x7F among cells, and a 0x1A near the end.
const std::string kTune =
    "#001:1000\n"
    "T\xC3\xADtulo: Can\xC3\xA7\xC3\xA3o do mar \xE2\x80\x94 "
    "\xE6\x9B\xB2\xE3\x81\xAE\xE7\xB7\xB4\xE7\xBF\x92 \xF0\x9F\x8E\xB5\n"
    "#002:12345678\n"
    "; Gr\xC3\xBC\xC3\x9F"
    "e aus K\xC3\xB6ln\n"
    "#003:abcd efgh\n"
    "#004:" +
    std::string(295, 'x') +
    "\n"
    "#005:12\n"
    "#006:ab\xC2\xB7"
    "cd\n"
    "#007:9999\n"
    "\x1A"
    "#008:1000\n";

const std::string kTuneEcho =
    "#001:1000:9\r\n#002:12345678:13\r\n#003:abcd:9\r\n#004:" + std::string(250, 'x') +
    ":255\r\n#005:12:7\r\n#006:ab:7\r\n#007:9999:9\r\n";
const std::string kTuneVok =
    "120\r\n10000000\r\n12345678\r\na0b0c0d0\r\n\r\n\r\n\r\n90909090\r\n\r\n";

// The code points of UTF-8 text (the texts here are valid UTF-8).
std::vector<std::uint32_t> code_points(const std::string& utf8) {
    std::vector<std::uint32_t> points;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto first = static_cast<unsigned char>(utf8[at]);
        const std::size_t length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
        std::uint32_t point = length == 1 ? first : first & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            point = point << 6 | (static_cast<unsigned char>(utf8[at + k]) & 0x3F);
        }
        points.push_back(point);
        at += length;
    }
    return points;
}

void put_unit(std::uint32_t unit, bool big_endian, std::string& to) {
    const auto high = static_cast<char>(unit >> 8 & 0xFF);
    const auto low = static_cast<char>(unit & 0xFF);
    to += big_endian ? high : low;
    to += big_endian ? low : high;
}

// UTF-16 units as bytes, without a mark.
std::string units(const std::vector<std::uint32_t>& list, bool big_endian) {
    std::string bytes;
    for (const std::uint32_t unit : list) {
        put_unit(unit, big_endian, bytes);
    }
    return bytes;
}

// UTF-8 text as UTF-16, without a mark.
std::string utf16(const std::string& utf8, bool big_endian) {
    std::string bytes;
    for (const std::uint32_t point : code_points(utf8)) {
        if (point >= 0x10000) {
            put_unit(0xD800 + ((point - 0x10000) >> 10), big_endian, bytes);
            put_unit(0xDC00 + ((point - 0x10000) & 0x3FF), big_endian, bytes);
        } else {
            put_unit(point, big_endian, bytes);
        }
    }
    return bytes;
}

const std::string kUtf8Mark = "\xEF\xBB\xBF";
const std::string kLeMark = "\xFF\xFE";
const std::string kBeMark = "\xFE\xFF";

enum class stored_as { utf8, utf8_mark, utf16_le, utf16_be };

std::string with_crlf(const std::string& text) {
    std::string crlf;
    for (const char c : text) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    return crlf;
}

std::string store(const std::string& utf8, stored_as how) {
    switch (how) {
        case stored_as::utf8:
            return utf8;
        case stored_as::utf8_mark:
            return kUtf8Mark + utf8;
        case stored_as::utf16_le:
            return kLeMark + utf16(utf8, false);
        case stored_as::utf16_be:
            return kBeMark + utf16(utf8, true);
    }
    return utf8;
}

// The bytes cut at these places (and the rest), one write each: marks,
// units and pairs fall across the reads of the pipe.
std::vector<std::string> cut_for_pipe(const std::string& bytes) {
    std::vector<std::string> writes;
    std::size_t from = 0;
    for (const std::size_t cut : {1U, 2U, 5U, 64U, 257U, 401U, 700U}) {
        if (cut > from && cut < bytes.size()) {
            writes.push_back(bytes.substr(from, cut - from));
            from = cut;
        }
    }
    writes.push_back(bytes.substr(from));
    return writes;
}

struct tune_case {
    std::string name;
    stored_as how;
    bool crlf;
    bool through_pipe;
};

void PrintTo(const tune_case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<tune_case> tune_cases() {
    std::vector<tune_case> cases;
    const std::pair<const char*, stored_as> kinds[] = {{"Utf8", stored_as::utf8},
                                                       {"Utf8Mark", stored_as::utf8_mark},
                                                       {"Utf16Le", stored_as::utf16_le},
                                                       {"Utf16Be", stored_as::utf16_be}};
    for (const auto& [name, how] : kinds) {
        for (const bool crlf : {false, true}) {
            for (const bool pipe : {false, true}) {
                cases.push_back({std::string(name) + (crlf ? "CrLf" : "Lf") +
                                     (pipe ? "ThroughAPipe" : "FromAFile"),
                                 how, crlf, pipe});
            }
        }
    }
    return cases;
}

class EncodedTune : public ExeTest, public ::testing::WithParamInterface<tune_case> {
  protected:
    // Runs the converter over the bytes, from a file or through a FIFO
    // written in the given pieces.
    exe_result convert(const std::vector<std::string>& writes, bool through_pipe) {
        if (!through_pipe) {
            std::string bytes;
            for (const std::string& piece : writes) {
                bytes += piece;
            }
            write_file(at("in.pax"), bytes);
            return run({"in.pax", "120", "out.vok"});
        }
        EXPECT_EQ(::mkfifo(at("in.fifo").c_str(), 0666), 0);
        fifo_feeder feeder(at("in.fifo"), writes);
        return run({"in.fifo", "120", "out.vok"});
    }
};

TEST_P(EncodedTune, GivesWhatThePlainTuneGives) {
    const tune_case& c = GetParam();
    const std::string bytes = store(c.crlf ? with_crlf(kTune) : kTune, c.how);
    const exe_result r =
        convert(c.through_pipe ? cut_for_pipe(bytes) : std::vector{bytes}, c.through_pipe);
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("standard output", r.out, kTuneEcho));
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or("(none)"), kTuneVok));
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
}

INSTANTIATE_TEST_SUITE_P(Encoding, EncodedTune, ::testing::ValuesIn(tune_cases()), case_name{});

// The plain tune itself gives what is written above, which pins the table.
TEST_F(ExeTest, PlainTuneGivesItsEchoAndVokFile) {
    write_file(at("in.pax"), kTune);
    const exe_result r = run({"in.pax", "120", "out.vok"});
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("standard output", r.out, kTuneEcho));
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or("(none)"), kTuneVok));
}

// --- Edges ---------------------------------------------------------------

struct edge_case {
    const char* name;
    // The pax file, in the writes the pipe gets.
    std::vector<std::string> writes;
    std::string echo;
    std::string vok;
};

void PrintTo(const edge_case& c, std::ostream* os) {
    *os << c.name;
}

const std::string kReplacement = "\xEF\xBF\xBD";

const edge_case kEdgeCases[] = {
    {"OnlyAUtf8Mark", {kUtf8Mark}, "", "120\r\n\r\n"},
    {"OnlyAUtf16LeMark", {kLeMark}, "", "120\r\n\r\n"},
    {"OnlyAUtf16BeMark", {kBeMark}, "", "120\r\n\r\n"},
    // The mark in one write, the text in the next.
    {"Utf8MarkThenText",
     {kUtf8Mark, "#001:1000\r\n"},
     "#001:1000:9\r\n",
     "120\r\n10000000\r\n\r\n"},
    // An odd number of bytes: the last one stands for a character.
    {"Utf16OddLastByte",
     {kLeMark + utf16("#001:1000\r\n#002:1000", false) + "\x31"},
     "#001:1000:9\r\n#002:1000:9\r\n",
     "120\r\n10000000\r\n10000000\r\n\r\n"},
    // Surrogates without their other half are U+FFFD, which ends a token;
    // the unit after a lone high surrogate is read by itself (here a CR).
    {"Utf16LoneSurrogates",
     {kBeMark + utf16("#001:1000", true) + units({0xD83C}, true) + utf16("\r\n#002:", true) +
      units({0xDFB5}, true) + utf16("1000\r\n#003:1000", true) + units({0xD800}, true)},
     "#001:1000:9\r\n#002::5\r\n#003:1000:9\r\n",
     "120\r\n10000000\r\n\r\n10000000\r\n\r\n"},
    // Pieces are counted in UTF-8 bytes: a line of 410 bytes of UTF-16 is
    // one piece of 205; a line of 305 characters is cut at 255 bytes; two
    // bytes a character, the 255th byte ends a line's first piece and its
    // rest is no line of its own.
    {"Utf16LinesLongerThanAPiece",
     {kLeMark +
      utf16("#001:" + std::string(200, 'x') + "\r\n#002:" + std::string(300, 'y') + "\r\n#003:",
            false) +
      units(std::vector<std::uint32_t>(125, 0xE9), false) + utf16("#004:1000\r\n", false)},
     "#001:" + std::string(200, 'x') + ":205\r\n#002:" + std::string(250, 'y') +
         ":255\r\n#003::5\r\n",
     "120\r\n\r\n\r\n\r\n\r\n"},
    // The mark decides: text after FF FE is read as UTF-16 even where it is
    // not, and holds no line end then.
    {"Utf16MarkBeforeUtf8Text", {kLeMark + "#001:1000\r\n#002:12345678\r\n"}, "", "120\r\n\r\n"},
    // UTF-16 without a mark is read byte for byte, as ever: '#', NUL, '0'...
    // is no data line.
    {"Utf16WithoutAMark", {utf16("#001:1000\r\n", false)}, "", "120\r\n\r\n"},
    // The 0x1A of the text ends it, the byte 0x1A inside a unit does not.
    {"Utf16CtrlZ",
     {kLeMark + utf16("#001:1000\r\n#002:12", false) + units({0x1A41, 0x411A}, false) +
      utf16("\r\n#003:1000\r\n\x1A#004:1000\r\n", false)},
     "#001:1000:9\r\n#002:12:7\r\n#003:1000:9\r\n",
     "120\r\n10000000\r\n\r\n10000000\r\n\r\n"},
};

class EncodingEdge : public ExeTest,
                     public ::testing::WithParamInterface<std::tuple<edge_case, bool>> {};

TEST_P(EncodingEdge, GivesTheseBytes) {
    const auto& [c, through_pipe] = GetParam();
    exe_result r;
    if (through_pipe) {
        ASSERT_EQ(::mkfifo(at("in.fifo").c_str(), 0666), 0);
        fifo_feeder feeder(at("in.fifo"), c.writes);
        r = run({"in.fifo", "120", "out.vok"});
    } else {
        std::string bytes;
        for (const std::string& piece : c.writes) {
            bytes += piece;
        }
        write_file(at("in.pax"), bytes);
        r = run({"in.pax", "120", "out.vok"});
    }
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("standard output", r.out, c.echo));
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or("(none)"), c.vok));
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
}

INSTANTIATE_TEST_SUITE_P(Encoding, EncodingEdge,
                         ::testing::Combine(::testing::ValuesIn(kEdgeCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<edge_case, bool>>& param) {
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) ? "ThroughAPipe" : "FromAFile");
                         });

// A mark split across the first two reads of a pipe: the first part is
// written alone and has long been read when the rest comes.
struct split_mark_case {
    const char* name;
    std::string first;
    std::string rest;
};

void PrintTo(const split_mark_case& c, std::ostream* os) {
    *os << c.name;
}

const split_mark_case kSplitMarkCases[] = {
    {"Utf8MarkAfterOneByte", "\xEF", "\xBB\xBF#001:1000\r\n#002:12345678\r\n"},
    {"Utf8MarkAfterTwoBytes", "\xEF\xBB", "\xBF#001:1000\r\n#002:12345678\r\n"},
    {"Utf16LeMarkAfterOneByte", "\xFF", "\xFE" + utf16("#001:1000\r\n#002:12345678\r\n", false)},
    {"Utf16BeMarkAfterOneByte", "\xFE", "\xFF" + utf16("#001:1000\r\n#002:12345678\r\n", true)},
};

class SplitMark : public ExeTest, public ::testing::WithParamInterface<split_mark_case> {};

TEST_P(SplitMark, IsStillTheMark) {
    const split_mark_case& c = GetParam();
    ASSERT_EQ(::mkfifo(at("in.fifo").c_str(), 0666), 0);
    fifo_writer writer(at("in.fifo"));
    launch how;
    how.args = {"in.fifo", "120", "out.vok"};
    const std::unique_ptr<child> running = start(how);
    if (!writer.wait_for_reader([&] { return running->ended(); })) {
        // What it said tells a run that failed from one that never started.
        const exe_result r = running->finish();
        FAIL() << "the converter ended before it opened the FIFO: " << describe(r)
               << "; standard output: " << r.out;
    }
    ASSERT_TRUE(writer.write(c.first));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(writer.write(c.rest));
    writer.close();
    const exe_result r = running->finish();
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("standard output", r.out, "#001:1000:9\r\n#002:12345678:13\r\n"));
    EXPECT_TRUE(same_bytes("vok file", read_file(at("out.vok")).value_or("(none)"),
                           "120\r\n10000000\r\n12345678\r\n\r\n"));
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
}

INSTANTIATE_TEST_SUITE_P(Encoding, SplitMark, ::testing::ValuesIn(kSplitMarkCases), case_name{});

// Larger than the converter's blocks, once as UTF-16 and once as the UTF-8
// it gives: nothing is lost or doubled where decoded bytes fill a block.
TEST_F(ExeTest, Utf16FileOfManyBlocks) {
    const generated_pax g = generate_pax(4 * output_block_size + 12345);
    for (const bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
        write_file(at("big.pax"), (big_endian ? kBeMark : kLeMark) + utf16(g.pax, big_endian));
        const exe_result r = run({"big.pax", "120", "big.vok"});
        EXPECT_EQ(r.status, 0) << describe(r);
        EXPECT_TRUE(same_bytes("vok file", read_file(at("big.vok")).value_or(""), g.vok));
        EXPECT_TRUE(same_bytes("standard output", r.out, g.echo));
        EXPECT_TRUE(same_bytes("standard error", r.err, ""));
    }
}

}  // namespace
}  // namespace pax2vok::e2e
