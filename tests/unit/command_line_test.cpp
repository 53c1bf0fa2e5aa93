// The command line's tempo and the run over pax bytes in memory (run_frame):
// what each kind of line gives on both outputs, and how a failed read or a
// failed write ends the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "fake_io.h"
#include "kernels/ways.h"
#include "run_frame.h"

namespace pax2vok {
namespace {

using namespace std::string_literals;

// What parse_tempo must give: this exact value, or a value out of the tempo
// range on the side of the number's sign, whatever the number's size.
struct tempo_case {
    const char* name;
    const char* text;
    enum { exact, too_large, too_small } kind;
    int value = 0;
};

void PrintTo(const tempo_case& c, std::ostream* os) {
    *os << c.name;
}

const tempo_case kTempoCases[] = {
    {"Plain", "42", tempo_case::exact, 42},
    {"PlusSign", "+42", tempo_case::exact, 42},
    {"PlusAndZeros", "+0042", tempo_case::exact, 42},
    {"LeadingZeros", "007", tempo_case::exact, 7},
    {"ManyLeadingZeros", "000000000000000000000000000042", tempo_case::exact, 42},
    {"Blank", " 42", tempo_case::exact, 42},
    {"Tab", "\t42", tempo_case::exact, 42},
    {"LineFeed", "\n42", tempo_case::exact, 42},
    {"VerticalTab", "\v42", tempo_case::exact, 42},
    {"FormFeed", "\f42", tempo_case::exact, 42},
    {"CarriageReturn", "\r42", tempo_case::exact, 42},
    {"AllSixWhiteSpaceBytes", " \t\n\v\f\r+42", tempo_case::exact, 42},
    {"TailIgnored", "12abc", tempo_case::exact, 12},
    {"ExponentIgnored", "1e2", tempo_case::exact, 1},
    {"BlankInside", "12 34", tempo_case::exact, 12},
    {"HexIsZeroThenStop", "0x1F", tempo_case::exact, 0},
    {"Smallest", "1", tempo_case::exact, 1},
    {"Largest", "255", tempo_case::exact, 255},
    {"Negative", "-5", tempo_case::exact, -5},
    {"MinusZero", "-0", tempo_case::exact, 0},
    {"TwoSigns", "+-5", tempo_case::exact, 0},
    {"BlankAfterSign", "- 5", tempo_case::exact, 0},
    {"SignAlone", "+", tempo_case::exact, 0},
    {"Empty", "", tempo_case::exact, 0},
    {"Letters", "abc", tempo_case::exact, 0},
    {"NoBreakSpaceLatin1",
     "\xA0"
     "42",
     tempo_case::exact, 0},
    {"NoBreakSpaceUtf8",
     "\xC2\xA0"
     "42",
     tempo_case::exact, 0},
    {"OtherControlByteIsNoWhiteSpace",
     "\x01"
     "42",
     tempo_case::exact, 0},
    {"JustAboveTheRange", "256", tempo_case::too_large},
    {"ZerosThenTooLarge", "0000000000000000000000256", tempo_case::too_large},
    // Numbers that would wrap round into 1..255 in 32 bits.
    {"TwoToThe32PlusOne", "4294967297", tempo_case::too_large},
    {"TwoToThe32Plus255", "4294967551", tempo_case::too_large},
    {"TwoToThe32", "4294967296", tempo_case::too_large},
    {"TwoToThe31", "2147483648", tempo_case::too_large},
    {"MinusTwoToThe32MinusOne", "-4294967295", tempo_case::too_small},
    {"MinusTwoToThe32Minus255", "-4294967041", tempo_case::too_small},
    {"HugeDigitString", "99999999999999999999999999999999999999999", tempo_case::too_large},
    {"HugeNegative", "-18446744073709551617", tempo_case::too_small},
};

class ParseTempo : public ::testing::TestWithParam<tempo_case> {};

TEST_P(ParseTempo, ReadsTheNumber) {
    const tempo_case& c = GetParam();
    const std::int32_t value = parse_tempo(c.text);
    switch (c.kind) {
        case tempo_case::exact:
            EXPECT_EQ(value, c.value);
            break;
        case tempo_case::too_large:
            EXPECT_GT(value, 255);
            break;
        case tempo_case::too_small:
            EXPECT_LT(value, -255);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ParseTempo, ::testing::ValuesIn(kTempoCases),
                         fakes::case_name{});

// One conversion over memory: the pax bytes in reads of the given size.
struct converted {
    std::string echo;
    std::string vok;
    bool read_failed = false;
    bool vok_failed = false;
    std::size_t reads = 0;
    // How far into the vok file the bytes of its writes reached.
    std::size_t vok_offered = 0;
};

converted convert(std::vector<fakes::raw_read> reads, fakes::string_sink vok_sink = {},
                  fakes::string_sink echo_sink = {}, int tempo = 120,
                  const kernels::way& way = kernels::chosen_way()) {
    fakes::read_script script{std::move(reads)};
    run_streams streams;
    const run_result result = run_frame(streams, run_files{}, tempo, way,
                                        fakes::scripted_hooks(script, vok_sink, echo_sink));
    return converted{echo_sink.bytes,   vok_sink.bytes, result.read_failed,
                     result.vok_failed, script.calls,   vok_sink.offered};
}

struct conversion_case {
    const char* name;
    std::string pax;
    std::string echo;
    // The row lines alone: the tempo line and closing line are the same in
    // every case.
    std::string rows;
};

void PrintTo(const conversion_case& c, std::ostream* os) {
    *os << c.name;
}

std::string lines_of_length_7(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines.append("#").append(std::to_string(100 + i % 900)).append(":12\r\n");
    }
    return lines;
}

std::string echo_of_length_7(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines.append("#").append(std::to_string(100 + i % 900)).append(":12:7\r\n");
    }
    return lines;
}

const std::string kLong = "#001:" + std::string(295, 'q');

const conversion_case kConversionCases[] = {
    {"WorkedExample",
     "title\r\n#001:1000\r\n#002:12345678\r\n#003:12\r\n#004:abcd efgh\r\n#005 tail\r\n",
     "#001:1000:9\r\n#002:12345678:13\r\n#003:12:7\r\n#004:abcd:9\r\n",
     "10000000\r\n12345678\r\n\r\na0b0c0d0\r\n"},
    {"EmptyFile", "", "", ""},
    {"NoDataLines", "title\r\n\r\n #001:1000\r\n#0001:1000\r\n", "", ""},
    {"LfLineEnds", "#001:1000\n#002:12345678\n", "#001:1000:9\r\n#002:12345678:13\r\n",
     "10000000\r\n12345678\r\n"},
    {"BlankInLabel", "#0 1:1000\r\n", "#0:2\r\n", "\r\n"},
    {"TabAfterCells", "#001:1000\tmore\r\n", "#001:1000:9\r\n", "10000000\r\n"},
    {"CrCrLfAfterCells", "#001:1000\r\r\n", "#001:1000:9\r\n", "10000000\r\n"},
    {"HighByteInCells",
     "#001:10\xE9"
     "0\r\n",
     "#001:10:7\r\n", "\r\n"},
    {"HighByteInLabel",
     "#0\xE9"
     "1:1000\r\n",
     "#0:2\r\n", "\r\n"},
    {"PercentInToken", "#0%1:1000\r\n", "#0%1:1000:9\r\n", "10000000\r\n"},
    {"NoCells", "#001:\r\n", "#001::5\r\n", "\r\n"},
    {"NulInCells",
     "#001:10\0"
     "00\r\n"s,
     "#001:10:7\r\n", "\r\n"},
    {"NulLabel", "#\0\0\0:1000\r\n"s, "#:1\r\n", "\r\n"},
    {"ShortPieceAfterDataLine", "#001:1000\r\n#\r\n", "#001:1000:9\r\n", "10000000\r\n"},
    {"LastLineWithoutLineEnd", "#001:1000\r\n#002:12345678", "#001:1000:9\r\n#002:12345678:13\r\n",
     "10000000\r\n12345678\r\n"},
    {"OverlongLineAndItsTail", kLong + "#002:1000\r\n#003:1000\r\n",
     kLong.substr(0, 255) + ":255\r\n#003:1000:9\r\n", "\r\n10000000\r\n"},
    {"CrOnlyLineEnds", "#001:1000\r#002:1000\r#003:1000\r", "#001:1000:9\r\n", "10000000\r\n"},
    {"CtrlZEndsTheFile", "#001:1000\r\n\x1A#002:1000\r\n", "#001:1000:9\r\n", "10000000\r\n"},
    {"CtrlZMidLine",
     "#001:1000\r\n#002:10\x1A"
     "00\r\n",
     "#001:1000:9\r\n#002:10:7\r\n", "10000000\r\n\r\n"},
    {"ThousandEmptyRows", lines_of_length_7(1000), echo_of_length_7(1000),
     [] {
         std::string rows;
         for (int i = 0; i < 1000; ++i) {
             rows += "\r\n";
         }
         return rows;
     }()},
};

class Conversion : public ::testing::TestWithParam<conversion_case> {};

TEST_P(Conversion, GivesTheEchoAndTheVokFile) {
    const conversion_case& c = GetParam();
    for (const std::size_t step : {0U, 1U, 3U, 256U}) {
        SCOPED_TRACE("reads of " + std::to_string(step) + " bytes");
        const converted got = convert(fakes::split_into_reads(c.pax, step));
        EXPECT_EQ(got.echo, c.echo) << fakes::hex(got.echo) << "\n" << fakes::hex(c.echo);
        const std::string vok = "120\r\n" + c.rows + "\r\n";
        EXPECT_EQ(got.vok, vok) << fakes::hex(got.vok) << "\n" << fakes::hex(vok);
        EXPECT_FALSE(got.read_failed);
        EXPECT_FALSE(got.vok_failed);
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Conversion, ::testing::ValuesIn(kConversionCases),
                         fakes::case_name{});

// A read error ends the input where it happened: the piece under way is the
// last one, nothing more is asked of the file, and the stream records it.
TEST(ConversionFaults, ReadFailureEndsTheInput) {
    const converted got = convert({fakes::raw_read{"#001:1000\r\n#002:1234", false},
                                   fakes::failing_read(), fakes::raw_read{"#003:1000\r\n", false}});
    EXPECT_TRUE(got.read_failed);
    EXPECT_EQ(got.reads, 2U);
    EXPECT_EQ(got.echo, "#001:1000:9\r\n#002:1234:9\r\n");
    EXPECT_EQ(got.vok, "120\r\n10000000\r\n10203040\r\n\r\n");
}

// Many lines in small reads, so that the run has far to go when the vok file
// stops taking bytes.
std::string many_short_rows(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines.append("#").append(std::to_string(100 + i % 900)).append(":");
        lines.append(std::to_string(1000 + i % 9000)).append("\r\n");
    }
    return lines;
}

std::size_t line_ends_in(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2)) {
        ++count;
    }
    return count;
}

// The first failed write of the vok file ends the conversion, with every
// way: the input is not read on, every byte the sink took is a byte of the
// right file, and the echo holds no more lines than the rows the writes
// handed on (taken or not) and a chunk's lines, which a writer takes in one
// go.
TEST(ConversionFaults, VokWriteFailureEndsTheConversion) {
    const std::string pax = many_short_rows(20000);
    const kernels::way_list& ways = kernels::ways_this_machine_runs();
    for (std::size_t k = 0; k < ways.count; ++k) {
        for (const std::size_t read_size : {std::size_t{64}, std::size_t{0}}) {
            const converted whole =
                convert(fakes::split_into_reads(pax, read_size), {}, {}, 120, *ways.ways[k]);
            ASSERT_FALSE(whole.vok_failed);
            for (const std::size_t taken :
                 {std::size_t{0}, std::size_t{5}, std::size_t{4000}, fakes::small_capacity + 17}) {
                SCOPED_TRACE(std::string(ways.ways[k]->name) + ", reads of " +
                             std::to_string(read_size) + " bytes, the sink takes " +
                             std::to_string(taken) + " bytes");
                fakes::string_sink vok_sink;
                vok_sink.fail_after = taken;
                const converted got = convert(fakes::split_into_reads(pax, read_size), vok_sink, {},
                                              120, *ways.ways[k]);
                EXPECT_TRUE(got.vok_failed);
                EXPECT_EQ(got.vok, whole.vok.substr(0, taken));
                // Stopped within a few buffers of the failure, far from the
                // end (of the reads, where there are many).
                if (read_size != 0) {
                    EXPECT_LT(got.reads, whole.reads / 4);
                }
                EXPECT_LT(got.echo.size(), whole.echo.size() / 4);
                EXPECT_EQ(got.echo, whole.echo.substr(0, got.echo.size()));
                EXPECT_FALSE(got.read_failed);
                // The tempo line is no row.
                const std::size_t rows_offered =
                    line_ends_in(whole.vok.substr(0, got.vok_offered)) - 1;
                EXPECT_LE(line_ends_in(got.echo), rows_offered + most_data_lines_in_chunk)
                    << "the vok writes reached " << got.vok_offered << " bytes";
            }
        }
    }
}

// Standard output is not looked at: a failing echo changes nothing else.
TEST(ConversionFaults, EchoWriteFailureChangesNothing) {
    const std::string pax = many_short_rows(5000);
    const converted whole = convert(fakes::split_into_reads(pax, 0));
    fakes::string_sink echo_sink;
    echo_sink.fail_after = 1;
    const converted got = convert(fakes::split_into_reads(pax, 0), {}, echo_sink);
    EXPECT_EQ(got.vok, whole.vok);
    EXPECT_EQ(got.echo, whole.echo.substr(0, 1));
    EXPECT_FALSE(got.vok_failed);
}

// Short writes from the sinks lose nothing on either output.
TEST(ConversionFaults, ShortWritesLoseNothing) {
    const std::string pax = many_short_rows(3000);
    const converted whole = convert(fakes::split_into_reads(pax, 0));
    fakes::string_sink vok_sink;
    vok_sink.largest_write = 7;
    fakes::string_sink echo_sink;
    echo_sink.largest_write = 5;
    const converted got = convert(fakes::split_into_reads(pax, 0), vok_sink, echo_sink);
    EXPECT_EQ(got.vok, whole.vok);
    EXPECT_EQ(got.echo, whole.echo);
}

}  // namespace
}  // namespace pax2vok
