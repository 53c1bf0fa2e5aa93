// The real conversion against the model: first a table of inputs whose echo
// and vok bytes are written out by hand (which pins the model too), then many
// seeded random inputs in random read splits, where the model's bytes are
// the expected ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "kernels/ways.h"
#include "memory_run.h"
#include "pax_model.h"
#include "text_stream.h"
#include "vok_checks.h"

namespace pax2vok::model {
namespace {

using namespace std::string_literals;

std::string describe_reads(const input& in) {
    std::string text = in.is_device ? "device reads:\n" : "file reads:\n";
    // Enough to find the fault; the seed gives the whole input back.
    constexpr std::size_t shown = 48;
    for (std::size_t i = 0; i < in.reads.size(); ++i) {
        if (i == shown) {
            text += "  (" + std::to_string(in.reads.size() - shown) + " more reads)\n";
            break;
        }
        const raw_read& read = in.reads[i];
        if (read.fails) {
            text += "  (failing read)\n";
        } else if (read.bytes.empty()) {
            text += "  (empty read)\n";
        } else {
            text += hex_dump(read.bytes);
        }
    }
    return text;
}

// --- Inputs worked out by hand -------------------------------------------

struct hand_case {
    const char* name;
    bool is_device;
    std::vector<std::string> reads;
    int tempo;
    std::string echo;
    std::string vok;
};

const std::string line_300 = "#001:" + std::string(295, 'x') + "\n";
// A line whose second piece would be a data line if judged by itself.
const std::string hidden_tail = "#001:" + std::string(250, 'y') + "#002:1000\n";

const hand_case hand_cases[] = {
    {"WorkedExample",
     false,
     {"title\r\n#001:1000\r\n#002:12345678\r\n#003:12\r\n#004:abcd efgh\r\n#005 tail\r\n"},
     120,
     "#001:1000:9\r\n#002:12345678:13\r\n#003:12:7\r\n#004:abcd:9\r\n",
     "120\r\n10000000\r\n12345678\r\n\r\na0b0c0d0\r\n\r\n"},
    {"CrLfSplitBetweenReads",
     false,
     {"#001:1000\r", "\n#002:abcd\r", "\r", "\n"},
     7,
     "#001:1000:9\r\n#002:abcd:9\r\n",
     "7\r\n10000000\r\na0b0c0d0\r\n\r\n"},
    {"LoneCrEndsTokenAndLine",
     false,
     {"#001:1000\r#002:2000\r"},
     1,
     "#001:1000:9\r\n",
     "1\r\n10000000\r\n\r\n"},
    {"FileEndsAtFirst1A",
     false,
     {"#001:1000\n#002:20\x1A"
      "00\n",
      "#003:3000\n"},
     255,
     "#001:1000:9\r\n#002:20:7\r\n",
     "255\r\n10000000\r\n\r\n\r\n"},
    {"DeviceDropsRestOfRead",
     true,
     {"#001:12\x1A"
      "junk\n",
      "34\n", "\x1A\n", "#002:5555\n"},
     9,
     "#001:1234:9\r\n",
     "9\r\n10203040\r\n\r\n"},
    {"DeviceCrHeldAcrossReads",
     true,
     {"#001:1000\r", "\n#002:2000\n"},
     10,
     "#001:1000:9\r\n#002:2000:9\r\n",
     "10\r\n10000000\r\n20000000\r\n\r\n"},
    {"NulEndsTokenNotPiece",
     false,
     {"#001:10\0"
      "00\n#\0\0\0:1000\n"s},
     42,
     "#001:10:7\r\n#:1\r\n",
     "42\r\n\r\n\r\n\r\n"},
    {"HighByteEndsToken",
     false,
     {"#001:10\xE9"
      "0\n#0\xE9"
      "1:1000\n"},
     100,
     "#001:10:7\r\n#0:2\r\n",
     "100\r\n\r\n\r\n\r\n"},
    {"OverlongLineTokenIs255",
     false,
     {line_300},
     5,
     line_300.substr(0, 255) + ":255\r\n",
     "5\r\n\r\n\r\n"},
    {"TailPieceIsNoDataLine",
     false,
     {hidden_tail},
     5,
     hidden_tail.substr(0, 255) + ":255\r\n",
     "5\r\n\r\n\r\n"},
    {"LastLineWithoutLineEnd",
     false,
     {"#001:a:#~"},
     12,
     "#001:a:#~:9\r\n",
     "12\r\na0:0#0~0\r\n\r\n"},
    {"NoDataLine", false, {"", "#001:1000\n"}, 7, "", "7\r\n\r\n"},
    // 0x7F goes on with a token, in the label and the cells, in a line of
    // each row kind and in a last line without its LF.
    {"DelByteContinuesToken",
     false,
     {"#0\x7F"
      "1:1\x7F"
      "00\n#002:1234567\x7F\n#003:\x7F"},
     120,
     "#0\x7F"
     "1:1\x7F"
     "00:9\r\n#002:1234567\x7F:13\r\n#003:\x7F:6\r\n",
     "120\r\n10\x7F"
     "00000\r\n1234567\x7F\r\n\r\n\r\n"},
};

void PrintTo(const hand_case& c, std::ostream* os) {
    *os << c.name;
}

class HandCase : public testing::TestWithParam<hand_case> {};

TEST_P(HandCase, ModelAndConversionGiveTheseBytes) {
    const hand_case& c = GetParam();
    input in;
    in.is_device = c.is_device;
    for (const std::string& bytes : c.reads) {
        in.reads.push_back({bytes, false});
    }
    const result expected = convert(in, c.tempo);
    EXPECT_EQ(expected.echo, c.echo) << "model echo\n"
                                     << describe_difference(c.echo, expected.echo);
    EXPECT_EQ(expected.vok, c.vok) << "model vok\n" << describe_difference(c.vok, expected.vok);

    const kernels::way_list& ways = ways_here();
    for (std::size_t k = 0; k < ways.count; ++k) {
        SCOPED_TRACE(std::string("way ") + ways.ways[k]->name);
        run_options options;
        options.tempo = c.tempo;
        options.way = ways.ways[k];
        const memory_run_result actual = run_in_memory(in, options);
        EXPECT_EQ(actual.echo, c.echo) << "echo\n" << describe_difference(c.echo, actual.echo);
        EXPECT_EQ(actual.vok, c.vok) << "vok\n" << describe_difference(c.vok, actual.vok);
        EXPECT_FALSE(actual.read_failed);
        EXPECT_FALSE(actual.read_past_end);
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, HandCase, testing::ValuesIn(hand_cases),
                         [](const testing::TestParamInfo<hand_case>& param) {
                             return std::string(param.param.name);
                         });

// --- Random inputs ---------------------------------------------------------

enum class split { whole, tiny, small, by_line, after_each_cr, mixed };
enum class ending { end_of_list, empty_read, failing_read, random };
// How the text of an input is stored: as it is, after a UTF-8 mark, or as
// UTF-16 of either order after its mark; or any of these.
enum class coding { plain, utf8_mark, utf16_le, utf16_be, any };

struct profile {
    const char* name;
    // 0: file, 1: device, 2: either.
    int device;
    split reads;
    ending end;
    // Chance, in 1/1000 of a random byte, that it is 0x1A.
    unsigned eof_per_mille;
    // Lines per input.
    unsigned fewest_lines;
    unsigned most_lines;
    // Sinks that take short writes, refuse writes after a point, flush
    // every line.
    bool short_writes;
    bool vok_fails;
    bool echo_fails;
    unsigned cases;
    // Lines that are near or over the piece size, in percent (else one in
    // eight).
    unsigned long_percent = 0;
    // Long runs of data lines of one row kind, which now and then a line of
    // another kind breaks, into sinks with room for a span's lines.
    bool uniform_runs = false;
    // Runs of lines that all take one stride (a tail of one length after
    // the cells), now and then with a LF hidden inside a line's slot.
    bool stride_slots = false;
    coding stored = coding::plain;
};

const profile profiles[] = {
    {"FileSmallReads", 0, split::small, ending::end_of_list, 2, 1, 40, false, false, false, 1500},
    {"FileTinyReads", 0, split::tiny, ending::end_of_list, 1, 1, 20, false, false, false, 1500},
    {"FileSplitAfterCr", 0, split::after_each_cr, ending::random, 2, 1, 40, false, false, false,
     1500},
    {"FileWholeRead", 0, split::whole, ending::end_of_list, 5, 1, 80, false, false, false, 1000},
    {"DeviceTypedLines", 1, split::by_line, ending::random, 40, 1, 40, false, false, false, 1500},
    {"DeviceRandomReads", 1, split::mixed, ending::random, 30, 1, 40, false, false, false, 1500},
    {"FailingRead", 2, split::mixed, ending::failing_read, 3, 1, 40, false, false, false, 1000},
    {"ShortWrites", 2, split::mixed, ending::random, 3, 1, 200, true, false, false, 400},
    {"VokWriteFails", 2, split::mixed, ending::random, 0, 4000, 8000, true, true, false, 40},
    {"EchoWriteFails", 2, split::mixed, ending::random, 0, 4000, 8000, true, false, true, 40},
    {"LongInput", 0, split::whole, ending::end_of_list, 0, 15000, 30000, false, false, false, 6},
    // Lines near 255 bytes across the places where the reader's work is cut
    // (blocks of the input, stretches it looks at in one go).
    {"LongLinesEverywhere", 0, split::mixed, ending::end_of_list, 0, 20, 400, false, false, false,
     300, 80},
    {"UniformRuns", 0, split::whole, ending::end_of_list, 0, 1000, 8000, false, false, false, 300,
     0, true},
    {"UniformRunsMixedReads", 0, split::mixed, ending::end_of_list, 0, 1000, 8000, false, false,
     false, 150, 0, true},
    {"UniformRunsShortWrites", 2, split::mixed, ending::random, 0, 1000, 8000, true, false, false,
     100, 0, true},
    {"UniformRunsVokFails", 2, split::mixed, ending::random, 0, 4000, 8000, true, true, false, 40,
     0, true},
    {"StrideSlots", 0, split::whole, ending::end_of_list, 0, 1000, 8000, false, false, false, 200,
     0, true, true},
    {"StrideSlotsMixedReads", 0, split::mixed, ending::end_of_list, 0, 1000, 8000, false, false,
     false, 100, 0, true, true},
    // Text after a mark: UTF-16 units, pairs and marks split across reads,
    // surrogates without their other half, odd last bytes.
    {"EncodedSmallReads", 0, split::small, ending::end_of_list, 2, 1, 40, false, false, false, 1500,
     0, false, false, coding::any},
    {"EncodedTinyReads", 0, split::tiny, ending::end_of_list, 1, 1, 20, false, false, false, 1500,
     0, false, false, coding::any},
    {"EncodedSplitAfterCr", 0, split::after_each_cr, ending::random, 2, 1, 40, false, false, false,
     1000, 0, false, false, coding::any},
    {"EncodedLongLines", 0, split::mixed, ending::end_of_list, 0, 20, 400, false, false, false, 150,
     80, false, false, coding::any},
    {"EncodedFailingRead", 0, split::mixed, ending::failing_read, 3, 1, 40, false, false, false,
     1000, 0, false, false, coding::any},
    {"EncodedOnADevice", 1, split::mixed, ending::random, 30, 1, 40, false, false, false, 500, 0,
     false, false, coding::any},
    {"Utf16LongInput", 0, split::whole, ending::end_of_list, 0, 15000, 30000, false, false, false,
     6, 0, false, false, coding::utf16_le},
    {"Utf16UniformRuns", 0, split::mixed, ending::end_of_list, 0, 1000, 8000, false, false, false,
     100, 0, true, false, coding::utf16_be},
};

// A deterministic generator: only the engine's own output is used, whose
// sequence the language fixes, so every platform makes the same inputs.
class maker {
  public:
    maker(const profile& p, std::uint32_t seed) : p_(p), engine_(seed) {}

    unsigned below(unsigned n) {
        return static_cast<unsigned>(engine_() % n);
    }
    bool chance(unsigned percent) {
        return below(100) < percent;
    }

    input make_input() {
        input in;
        in.is_device = p_.device == 2 ? chance(50) : p_.device == 1;
        std::string text;
        std::vector<std::size_t> line_ends;
        const unsigned lines = p_.fewest_lines + below(p_.most_lines - p_.fewest_lines + 1);
        for (unsigned i = 0; i < lines; ++i) {
            text += p_.stride_slots ? stride_line() : p_.uniform_runs ? uniform_line() : line();
            line_ends.push_back(text.size());
        }
        cut_into_reads(store(text, line_ends), line_ends, in);
        add_ending(in);
        return in;
    }

    run_options make_options(std::size_t model_vok_size, std::size_t model_echo_size) {
        run_options options;
        options.tempo = static_cast<int>(1 + below(255));
        for (sink_options* sink : {&options.vok, &options.echo}) {
            const unsigned pick = below(3);
            sink->capacity = pick == 0 ? 4096 : pick == 1 ? 4096 + below(600) : output_block_size;
            if (p_.uniform_runs) {
                // Mostly room for the lines of a span, or just that room.
                const unsigned room = pick == 0 ? 0 : pick == 1 ? below(20) : below(2000);
                sink->capacity =
                    std::max(kernels::uniform_span_echo_room, kernels::uniform_span_row_room) +
                    room;
            } else if (p_.vok_fails || p_.echo_fails) {
                // A failure must come with more to write behind it.
                sink->capacity = 4096 + below(64);
            }
            if (p_.short_writes && chance(70)) {
                sink->largest_write = 1 + below(chance(50) ? 7 : 5000);
            }
            sink->flush_each_line = sink == &options.echo && chance(p_.uniform_runs ? 5 : 30);
        }
        // The sizes are those at tempo 255, the longest tempo line.
        if (p_.vok_fails) {
            options.vok.fail_after = below(static_cast<unsigned>(model_vok_size + 10));
        }
        if (p_.echo_fails) {
            options.echo.fail_after = below(static_cast<unsigned>(model_echo_size + 10));
        }
        return options;
    }

  private:
    char token_byte() {
        return static_cast<char>(0x21 + below(95));
    }

    char biased_byte() {
        static const char specials[] = {'#',    ':', '\r', '\n', '\0',   ' ',    '\t',   '!',
                                        '\x7F', '0', 'a',  '%',  '\x80', '\xFF', '\x20', '\x1B'};
        if (below(1000) < p_.eof_per_mille) {
            return '\x1A';
        }
        switch (below(4)) {
            case 0:
                return specials[below(sizeof specials)];
            case 1:
                return static_cast<char>(0x80 + below(128));
            case 2:
                return token_byte();
            default: {
                const char byte = static_cast<char>(below(256));
                return byte == '\x1A' ? 'z' : byte;
            }
        }
    }

    // Mostly token bytes, now and then any byte.
    char cell_byte() {
        return chance(92) ? token_byte() : biased_byte();
    }

    std::string data_line() {
        std::string line = "#";
        for (int i = 0; i < 3; ++i) {
            line += cell_byte();
        }
        line += ':';
        static const unsigned cell_counts[] = {4, 8, 4, 8, 0, 1, 3, 5, 7, 9, 12};
        unsigned cells = cell_counts[below(sizeof cell_counts / sizeof cell_counts[0])];
        if (chance(10)) {
            cells = below(300);
        }
        for (unsigned i = 0; i < cells; ++i) {
            line += cell_byte();
        }
        if (chance(20)) {
            line += chance(50) ? ' ' : '\t';
            line += "tail";
        }
        return line;
    }

    // Lengths near the piece size: the piece ends, tail pieces and a line
    // end that falls just before or after a piece's end.
    std::string long_line() {
        static const unsigned lengths[] = {253, 254, 255, 256, 300, 508, 509, 510, 511, 765};
        const unsigned length = lengths[below(sizeof lengths / sizeof lengths[0])];
        std::string line = chance(60) ? data_line() : std::string();
        while (line.size() < length) {
            line += chance(95) ? token_byte() : biased_byte();
        }
        line.resize(length);
        if (chance(40)) {
            // Something that looks like a data line where a tail piece begins.
            const std::size_t at = chance(50) ? 255 : 510;
            if (at + 9 <= line.size()) {
                line.replace(at, 9, "#009:1000");
            }
        }
        return line;
    }

    std::string line_end() {
        static const char* const ends[] = {"\n", "\r\n", "\n", "\r\n", "\r", "\r\r\n", "", "\n\r"};
        return ends[below(sizeof ends / sizeof ends[0])];
    }

    std::string line() {
        std::string line;
        const unsigned long_percent = p_.long_percent != 0 ? p_.long_percent : 12;
        if (chance(long_percent)) {
            return long_line() + line_end();
        }
        switch (below(7)) {
            case 0:
            case 1:
            case 2:
                line = data_line();
                break;
            case 3: {
                static const char* const others[] = {"",    " #001:1000",  "#0001:1000", "#",
                                                     "#00", "; a comment", "#001;1000"};
                line = others[below(sizeof others / sizeof others[0])];
                break;
            }
            default: {
                const unsigned length = below(chance(80) ? 12 : 60);
                for (unsigned i = 0; i < length; ++i) {
                    line += biased_byte();
                }
            }
        }
        return line + line_end();
    }

    // A line of the current run (short or full rows, with CR LF or LF),
    // and now and then one that breaks it, or a new run.
    std::string uniform_line() {
        if (below(1000) < 3) {
            run_cells_ = chance(50) ? 4 : 8;
            run_end_ = chance(70) ? "\r\n" : "\n";
            static const unsigned rates[] = {200, 1000, 5000};
            run_breaks_ = rates[below(3)];
        }
        // Now and then a line that breaks the run: any line, one of these,
        // or one with an odd byte somewhere.
        const bool breaks_run = below(run_breaks_) == 0;
        const unsigned way = breaks_run ? below(3) : 3;
        if (way == 0) {
            return line();
        }
        // The 0x80 line is split so that its escape stops before "00"; the
        // parentheses keep the two halves one element.
        static const char* const breaks[] = {"# a comment",
                                             "#001",
                                             "#001:100",
                                             "#001:10000",
                                             "#0 1:1000",
                                             "#001;1000",
                                             "#",
                                             "",
                                             "#001:12345678",
                                             "#001:1000",
                                             ("#001:1\x80"
                                              "00")};
        if (way == 1) {
            return std::string(breaks[below(sizeof breaks / sizeof breaks[0])]) + run_end_;
        }
        std::string line = "#";
        for (unsigned i = 0; i < 3; ++i) {
            line += token_byte();
        }
        line += ':';
        for (unsigned i = 0; i < run_cells_; ++i) {
            line += token_byte();
        }
        if (way == 2) {
            line[1 + below(static_cast<unsigned>(line.size() - 1))] = biased_byte();
        }
        if (below(1000) < 5) {
            line += chance(50) ? " tail" : "\t";
        }
        return line + run_end_;
    }

    // A line of the current run of one stride: '#', a label, ':', the
    // cells, a tail of the run's length (a blank and token bytes) and the
    // line end, at most 16 bytes in all. Now and then the first byte is
    // another token byte, and now and then a LF is hidden inside
    // the slot, most often right after the token, and the bytes after it
    // are made a data line when there is room: the slot then holds two
    // lines and the stride goes on.
    std::string stride_line() {
        if (below(1000) < 3 || slot_cells_ == 0) {
            slot_cells_ = chance(70) ? 4 : 8;
            slot_end_ = chance(60) ? "\n" : "\r\n";
            const unsigned longest_tail =
                16 - 5 - slot_cells_ -
                static_cast<unsigned>(std::char_traits<char>::length(slot_end_));
            slot_tail_ = chance(50) ? longest_tail : below(longest_tail + 1);
            static const unsigned rates[] = {20, 100, 500};
            slot_breaks_ = rates[below(3)];
        }
        std::string line = "#";
        for (unsigned i = 0; i < 3; ++i) {
            line += token_byte();
        }
        line += ':';
        for (unsigned i = 0; i < slot_cells_; ++i) {
            line += token_byte();
        }
        for (unsigned i = 0; i < slot_tail_; ++i) {
            line += i == 0 ? ' ' : token_byte();
        }
        if (below(slot_breaks_) == 0) {
            // A first byte other than '#' that would go on with a token.
            line[0] = token_byte();
        }
        if (below(slot_breaks_) == 0) {
            const std::size_t token = 5 + slot_cells_;
            const std::size_t at =
                chance(50) ? token : 1 + below(static_cast<unsigned>(line.size()));
            if (at < line.size()) {
                line[at] = '\n';
                const std::size_t rest = line.size() - at - 1;
                if (rest >= 5 && chance(80)) {
                    line[at + 1] = '#';
                    line[at + 5] = ':';
                }
            }
        }
        return line + slot_end_;
    }

    // The text as the profile stores it, and where its line ends went.
    std::string store(const std::string& text, std::vector<std::size_t>& line_ends) {
        coding how = p_.stored;
        if (how == coding::any) {
            static const coding kinds[] = {coding::plain, coding::utf8_mark, coding::utf16_le,
                                           coding::utf16_be};
            how = kinds[below(4)];
        }
        if (how == coding::plain) {
            return text;
        }
        if (how == coding::utf8_mark) {
            for (std::size_t& end : line_ends) {
                end += 3;
            }
            return "\xEF\xBB\xBF" + text;
        }
        const bool big_endian = how == coding::utf16_be;
        std::string stored = big_endian ? "\xFE\xFF" : "\xFF\xFE";
        const auto put_unit = [&](unsigned unit) {
            const auto high = static_cast<char>(unit >> 8);
            const auto low = static_cast<char>(unit & 0xFF);
            stored += big_endian ? high : low;
            stored += big_endian ? low : high;
        };
        // Now and then a unit that is no ASCII: a pair, a surrogate alone,
        // units whose bytes are 0x1A or CR LF, a character of three bytes.
        static const unsigned others[] = {0xD83C, 0xDFB5, 0xD800, 0x1A41, 0x411A,
                                          0x0A0D, 0x0D0A, 0x66F2, 0xE9,   0xFFFD};
        std::vector<std::size_t> at(text.size() + 1);
        for (std::size_t i = 0; i < text.size(); ++i) {
            at[i] = stored.size();
            if (chance(3)) {
                const unsigned other = others[below(sizeof others / sizeof others[0])];
                put_unit(other);
                if (other == 0xD83C && chance(70)) {
                    put_unit(0xDFB5);
                }
            }
            // A byte of the text is the character of that number.
            put_unit(static_cast<unsigned char>(text[i]));
        }
        at[text.size()] = stored.size();
        for (std::size_t& end : line_ends) {
            end = at[end];
        }
        if (chance(10)) {
            stored += '#';
        }
        return stored;
    }

    void cut_into_reads(const std::string& text, const std::vector<std::size_t>& line_ends,
                        input& in) {
        split how = p_.reads;
        if (how == split::mixed) {
            static const split kinds[] = {split::whole, split::tiny, split::small, split::by_line,
                                          split::after_each_cr};
            how = kinds[below(5)];
        }
        std::vector<std::size_t> cuts;
        switch (how) {
            case split::whole:
                break;
            case split::by_line:
                cuts = line_ends;
                break;
            case split::after_each_cr:
                for (std::size_t i = 0; i < text.size(); ++i) {
                    if (text[i] == '\r' || chance(2)) {
                        cuts.push_back(i + 1);
                    }
                }
                break;
            case split::tiny:
            case split::small:
            case split::mixed: {
                const unsigned longest = how == split::tiny ? 4 : 300;
                for (std::size_t at = 1 + below(longest); at < text.size();
                     at += 1 + below(longest)) {
                    cuts.push_back(at);
                }
                break;
            }
        }
        std::size_t from = 0;
        cuts.push_back(text.size());
        for (const std::size_t cut : cuts) {
            if (cut > from && cut <= text.size()) {
                in.reads.push_back({text.substr(from, cut - from), false});
                from = cut;
            }
        }
    }

    void add_ending(input& in) {
        ending end = p_.end;
        if (end == ending::random) {
            static const ending kinds[] = {ending::end_of_list, ending::end_of_list,
                                           ending::empty_read, ending::failing_read};
            end = kinds[below(4)];
        }
        if (end == ending::end_of_list) {
            return;
        }
        raw_read last;
        last.fails = end == ending::failing_read;
        // Anywhere, also before reads that must then never be made.
        const auto at =
            static_cast<std::ptrdiff_t>(below(static_cast<unsigned>(in.reads.size() + 1)));
        in.reads.insert(in.reads.begin() + at, last);
    }

    const profile& p_;
    std::mt19937 engine_;
    unsigned run_cells_ = 4;
    const char* run_end_ = "\r\n";
    // One line in so many breaks the run, in each way.
    unsigned run_breaks_ = 1000;
    // The run of stride_line: its cells, tail length, line end and how
    // often a slot hides a LF.
    unsigned slot_cells_ = 0;
    unsigned slot_tail_ = 0;
    const char* slot_end_ = "\n";
    unsigned slot_breaks_ = 100;
};

// The most data lines that a conversion may have taken when the vok file
// refuses writes after fail_after bytes: those whose row lines fit into the
// bytes taken and one buffer more, and the one whose row line found the
// failure. Past that the conversion must have stopped.
std::size_t most_lines_before_failure(const std::string& vok, std::size_t fail_after,
                                      std::size_t capacity) {
    const std::size_t reach = fail_after + capacity;
    std::size_t lines = 0;
    // Skip the tempo line; count the row lines ending within reach.
    for (std::size_t at = vok.find("\r\n") + 2; at < vok.size();) {
        const std::size_t end = vok.find("\r\n", at) + 2;
        if (end > reach) {
            break;
        }
        ++lines;
        at = end;
    }
    return lines + 1;
}

std::size_t count_lines(const std::string& text) {
    std::size_t lines = 0;
    for (const char byte : text) {
        lines += byte == '\n' ? 1 : 0;
    }
    return lines;
}

bool starts_with(const std::string& text, const std::string& front) {
    return text.compare(0, front.size(), front) == 0 && front.size() <= text.size();
}

void PrintTo(const profile& p, std::ostream* os) {
    *os << p.name;
}

// Runs the conversion over the input with the options and holds it against
// the model; says what is wrong (empty: nothing).
std::string check_run(input& in, const run_options& options) {
    const memory_run_result actual = run_in_memory(in, options);
    // The run may have split reads; the model sees the reads as made.
    const result expected = convert(in, options.tempo);

    const bool vok_should_fail = options.vok.fail_after < expected.vok.size();
    const bool echo_cut = options.echo.fail_after < expected.echo.size() || vok_should_fail;
    std::string problem;
    if (actual.read_past_end) {
        problem = "a read was made after the input had ended";
    } else if (vok_should_fail ? actual.read_failed && !expected.read_failed
                               : actual.read_failed != expected.read_failed) {
        problem = "the read failure is not reported as the model has it";
    } else if (actual.vok_failed != vok_should_fail ||
               actual.vok_failed != actual.vok_sink_refused) {
        problem = "the vok write failure is not reported as it happened";
    } else if (vok_should_fail ? !starts_with(expected.vok, actual.vok)
                               : actual.vok != expected.vok) {
        problem = "vok bytes\n" + describe_difference(expected.vok, actual.vok);
    } else if (echo_cut ? !starts_with(expected.echo, actual.echo) : actual.echo != expected.echo) {
        problem = "echo bytes\n" + describe_difference(expected.echo, actual.echo);
    } else if (vok_should_fail &&
               count_lines(actual.echo) > most_lines_before_failure(expected.vok,
                                                                    options.vok.fail_after,
                                                                    options.vok.capacity)) {
        problem = "the conversion went on after the vok file refused a write";
    } else if (!vok_should_fail) {
        problem = check_vok(actual.vok, expected.echo, options.tempo);
    }
    if (problem.empty()) {
        // The reader's pieces themselves, which the output alone does not
        // always show (where a CR LF folds, say).
        bool read_failed = false;
        const std::vector<piece> want =
            cut_pieces(fold_line_ends(delivered_bytes(in, read_failed)));
        problem = compare_pieces(want, read_pieces_in_memory(in, nullptr, options.way));
    }
    return problem;
}

class RandomInputs : public testing::TestWithParam<profile> {};

TEST_P(RandomInputs, ConversionMatchesModel) {
    const profile& p = GetParam();
    for (unsigned index = 0; index < p.cases; ++index) {
        const std::uint32_t seed = 0x5eed0000U + index;
        maker make(p, seed);
        input in = make.make_input();
        const result before = convert(in, 255);
        const run_options chosen = make.make_options(before.vok.size(), before.echo.size());
        // Every way this machine runs, on the same input and options.
        const kernels::way_list& ways = ways_here();
        for (std::size_t k = 0; k < ways.count; ++k) {
            run_options options = chosen;
            options.way = ways.ways[k];
            const std::string problem = check_run(in, options);
            if (!problem.empty()) {
                FAIL() << p.name << " case " << index << " (seed " << seed << "), way "
                       << options.way->name << ", tempo " << options.tempo << ", vok capacity "
                       << options.vok.capacity << ": " << problem << "\n"
                       << describe_reads(in);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Model, RandomInputs, testing::ValuesIn(profiles),
                         [](const testing::TestParamInfo<profile>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace pax2vok::model
