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

#include "format.h"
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
// Long lines of text around data lines, with a 0x1A far into a text line,
// past the spans the reader hands on first (lines of 100 bytes, 90 of them,
// a data line every tenth).
std::string text_with_end_byte(std::size_t end_byte_at) {
    std::string text;
    for (int line = 0; line < 90; ++line) {
        text += line % 10 == 0 ? "#00" + std::to_string(line / 10) + ":1000" + std::string(90, ' ')
                               : std::string(99, 'a');
        text += '\n';
    }
    text[end_byte_at] = '\x1A';
    return text;
}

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
    // The 0x1A wherever the reader can meet it: in a later span (in text,
    // in a data line, in a line that ends in CR LF), after the last LF of a
    // read, in the bytes carried to the next read, first in a read.
    {"EndByteInTextOfLaterSpan",
     false,
     {text_with_end_byte(8150)},
     3,
     "#000:1000:9\r\n#001:1000:9\r\n#002:1000:9\r\n#003:1000:9\r\n#004:1000:9\r\n"
     "#005:1000:9\r\n#006:1000:9\r\n#007:1000:9\r\n#008:1000:9\r\n",
     "3\r\n10000000\r\n10000000\r\n10000000\r\n10000000\r\n10000000\r\n10000000\r\n"
     "10000000\r\n10000000\r\n10000000\r\n\r\n"},
    {"EndByteInDataLineOfLaterSpan",
     false,
     {text_with_end_byte(8007)},
     3,
     "#000:1000:9\r\n#001:1000:9\r\n#002:1000:9\r\n#003:1000:9\r\n#004:1000:9\r\n"
     "#005:1000:9\r\n#006:1000:9\r\n#007:1000:9\r\n#008:10:7\r\n",
     "3\r\n10000000\r\n10000000\r\n10000000\r\n10000000\r\n10000000\r\n10000000\r\n"
     "10000000\r\n10000000\r\n\r\n\r\n"},
    {"EndByteInCrLfLine",
     false,
     {"#001:1000\r\n#002:2000\x1A\r\n#003:3000\r\n"},
     4,
     "#001:1000:9\r\n#002:2000:9\r\n",
     "4\r\n10000000\r\n20000000\r\n\r\n"},
    {"EndByteAfterLastLineFeed",
     false,
     {"#001:1000\n#002:20\x1A"
      "00",
      "#003:3000\n"},
     5,
     "#001:1000:9\r\n#002:20:7\r\n",
     "5\r\n10000000\r\n\r\n\r\n"},
    {"EndByteInCarriedBytes",
     false,
     {"#001:1000\n#0\x1A", "2:2000\n"},
     6,
     "#001:1000:9\r\n",
     "6\r\n10000000\r\n\r\n"},
    // A rest of more than a piece after the last LF: its first piece would
    // be a data line if the 0x1A were an ordinary byte.
    {"EndByteInLongRestOfRead",
     false,
     {"#001:1000\n#0\x1A"
      "2:" +
          std::string(300, 'b'),
      "\n#003:3000\n"},
     6,
     "#001:1000:9\r\n",
     "6\r\n10000000\r\n\r\n"},
    // Lines that start after a piece of a long line: the 0x1A cuts them,
    // and what comes before it still starts in the line.
    {"EndByteAfterPieceOfLongLine",
     false,
     {std::string(255, 'x'),
      "#001:1000\n#002:2\x1A"
      "000\n"},
     6,
     "#002:2:6\r\n",
     "6\r\n\r\n\r\n"},
    {"EndByteFirstOfNextRead",
     false,
     {"#001:1000\n#002:",
      "\x1A"
      "2000\n"},
     7,
     "#001:1000:9\r\n#002::5\r\n",
     "7\r\n10000000\r\n\r\n\r\n"},
    {"EndByteFirstOfAll", false, {"\x1A#001:1000\n"}, 8, "", "8\r\n\r\n"},
    {"DeviceEndByteInSpan",
     true,
     {"#001:1000\nxx\x1Ayy\n#002:2000\n", "\n#003:3000\n"},
     9,
     "#001:1000:9\r\n#003:3000:9\r\n",
     "9\r\n10000000\r\n30000000\r\n\r\n"},
    {"DeviceEndByteBeforeLastLineFeed",
     true,
     {"#001:1000\n#002:20\x1A"
      "00\n",
      "00\n#003:3000\n"},
     10,
     "#001:1000:9\r\n#002:2000:9\r\n#003:3000:9\r\n",
     "10\r\n10000000\r\n20000000\r\n30000000\r\n\r\n"},
    {"DeviceEndByteFirstOfLaterRead",
     true,
     {"#001:1000\n", "\x1A#002:2000\n", "#003:3000\n"},
     11,
     "#001:1000:9\r\n",
     "11\r\n10000000\r\n\r\n"},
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

// The longest line, with its line end, that the stride ways take at a stride
// (kernels/x86/sse2_uniform.h).
inline constexpr unsigned longest_stride = 16;

enum class split { whole, tiny, small, by_line, after_each_cr, mixed };
enum class ending { end_of_list, empty_read, failing_read, random };
// How the text of an input is stored: as it is, after a UTF-8 mark, or as
// UTF-16 of either order after its mark; or any of these.
enum class coding { plain, utf8_mark, utf16_le, utf16_be, any };

// What the inputs of a profile hold, as the model reads them: the lines it
// exists for, counted over all its cases. Each count is also the floor of a
// profile, in lines per thousand lines made: a profile whose inputs no
// longer hold what it is for (after a change of a rule, say) fails, rather
// than passing on inputs that test nothing.
struct coverage {
    std::size_t data_lines = 0;
    std::size_t rows_with_cells = 0;
    std::size_t empty_rows = 0;
    // Lines longer than a piece.
    std::size_t overlong_lines = 0;
    // Data lines of a row with cells after one of the same token length.
    std::size_t run_lines = 0;
    // The same, where both have one length of at most longest_stride.
    std::size_t stride_slots = 0;
    // Cases whose run meets a failed read, or a write that fails (its floor
    // per thousand cases).
    std::size_t failures = 0;
};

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
    // The least of each count, per thousand lines made.
    coverage floor{};
    coding stored = coding::plain;
};

// The floors, per thousand lines made (failures: per thousand cases):
// data lines, rows with cells, empty rows, overlong lines, lines of uniform
// runs, stride slots, failures. About half of what the inputs hold.
constexpr coverage mixed_line_floor{60, 12, 45, 15, 0, 0, 0};
constexpr coverage mixed_line_floor_failing{60, 12, 45, 15, 0, 0, 450};
constexpr coverage uniform_run_floor{350, 350, 0, 0, 350, 0, 0};
constexpr coverage uniform_run_floor_failing{350, 350, 0, 0, 350, 0, 450};
constexpr coverage stride_slot_floor{450, 450, 4, 0, 450, 450, 0};

const profile profiles[] = {
    {"FileSmallReads", 0, split::small, ending::end_of_list, 2, 1, 40, false, false, false, 1500, 0,
     false, false, mixed_line_floor},
    {"FileTinyReads", 0, split::tiny, ending::end_of_list, 1, 1, 20, false, false, false, 1500, 0,
     false, false, mixed_line_floor},
    {"FileSplitAfterCr", 0, split::after_each_cr, ending::random, 2, 1, 40, false, false, false,
     1500, 0, false, false, mixed_line_floor},
    {"FileWholeRead", 0, split::whole, ending::end_of_list, 5, 1, 80, false, false, false, 1000, 0,
     false, false, mixed_line_floor},
    {"DeviceTypedLines", 1, split::by_line, ending::random, 40, 1, 40, false, false, false, 1500, 0,
     false, false, mixed_line_floor},
    {"DeviceRandomReads", 1, split::mixed, ending::random, 30, 1, 40, false, false, false, 1500, 0,
     false, false, mixed_line_floor},
    {"FailingRead", 2, split::mixed, ending::failing_read, 3, 1, 40, false, false, false, 1000, 0,
     false, false, mixed_line_floor_failing},
    {"ShortWrites", 2, split::mixed, ending::random, 3, 1, 200, true, false, false, 400, 0, false,
     false, mixed_line_floor},
    {"VokWriteFails", 2, split::mixed, ending::random, 0, 4000, 8000, true, true, false, 40, 0,
     false, false, mixed_line_floor_failing},
    {"EchoWriteFails", 2, split::mixed, ending::random, 0, 4000, 8000, true, false, true, 40, 0,
     false, false, mixed_line_floor_failing},
    {"LongInput", 0, split::whole, ending::end_of_list, 0, 15000, 30000, false, false, false, 6, 0,
     false, false, mixed_line_floor},
    // Lines near 255 bytes across the places where the reader's work is cut
    // (blocks of the input, stretches it looks at in one go).
    {"LongLinesEverywhere", 0, split::mixed, ending::end_of_list, 0, 20, 400, false, false, false,
     300, 80, false, false, coverage{170, 15, 150, 280, 0, 0, 0}},
    {"UniformRuns", 0, split::whole, ending::end_of_list, 0, 1000, 8000, false, false, false, 300,
     0, true, false, uniform_run_floor},
    {"UniformRunsMixedReads", 0, split::mixed, ending::end_of_list, 0, 1000, 8000, false, false,
     false, 150, 0, true, false, uniform_run_floor},
    {"UniformRunsShortWrites", 2, split::mixed, ending::random, 0, 1000, 8000, true, false, false,
     100, 0, true, false, uniform_run_floor},
    {"UniformRunsVokFails", 2, split::mixed, ending::random, 0, 4000, 8000, true, true, false, 40,
     0, true, false, uniform_run_floor_failing},
    {"StrideSlots", 0, split::whole, ending::end_of_list, 0, 1000, 8000, false, false, false, 200,
     0, true, true, stride_slot_floor},
    {"StrideSlotsMixedReads", 0, split::mixed, ending::end_of_list, 0, 1000, 8000, false, false,
     false, 100, 0, true, true, stride_slot_floor},
    // Text after a mark: UTF-16 units, pairs and marks split across reads,
    // surrogates without their other half, odd last bytes.
    {"EncodedSmallReads", 0, split::small, ending::end_of_list, 2, 1, 40, false, false, false, 1500,
     0, false, false, mixed_line_floor, coding::any},
    {"EncodedTinyReads", 0, split::tiny, ending::end_of_list, 1, 1, 20, false, false, false, 1500,
     0, false, false, mixed_line_floor, coding::any},
    {"EncodedSplitAfterCr", 0, split::after_each_cr, ending::random, 2, 1, 40, false, false, false,
     1000, 0, false, false, mixed_line_floor, coding::any},
    {"EncodedLongLines", 0, split::mixed, ending::end_of_list, 0, 20, 400, false, false, false, 150,
     80, false, false, coverage{170, 15, 150, 280, 0, 0, 0}, coding::any},
    {"EncodedFailingRead", 0, split::mixed, ending::failing_read, 3, 1, 40, false, false, false,
     1000, 0, false, false, mixed_line_floor_failing, coding::any},
    // Typed input is never decoded: the texts stored as UTF-16 hold no data
    // line there, hence half the floor of the other mixed profiles.
    {"EncodedOnADevice", 1, split::mixed, ending::random, 30, 1, 40, false, false, false, 500, 0,
     false, false, coverage{30, 6, 24, 15, 0, 0, 0}, coding::any},
    {"Utf16LongInput", 0, split::whole, ending::end_of_list, 0, 15000, 30000, false, false, false,
     6, 0, false, false, mixed_line_floor, coding::utf16_le},
    {"Utf16UniformRuns", 0, split::mixed, ending::end_of_list, 0, 1000, 8000, false, false, false,
     100, 0, true, false, uniform_run_floor, coding::utf16_be},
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
        lines_made_ += lines;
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

    std::size_t lines_made() const {
        return lines_made_;
    }

  private:
    char token_byte() {
        constexpr unsigned first = format::last_byte_before_tokens + 1U;
        return static_cast<char>(first + below(format::last_token_byte - first + 1));
    }

    char biased_byte() {
        static const char specials[] = {static_cast<char>(format::marker),
                                        static_cast<char>(format::separator),
                                        '\r',
                                        '\n',
                                        '\0',
                                        ' ',
                                        '\t',
                                        static_cast<char>(format::last_byte_before_tokens + 1),
                                        static_cast<char>(format::last_token_byte),
                                        '0',
                                        'a',
                                        '%',
                                        static_cast<char>(format::last_token_byte + 1),
                                        '\xFF',
                                        static_cast<char>(format::last_byte_before_tokens),
                                        '\x1B'};
        if (below(1000) < p_.eof_per_mille) {
            return static_cast<char>(format::end_of_input_byte);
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
                return byte == static_cast<char>(format::end_of_input_byte) ? 'z' : byte;
            }
        }
    }

    // Mostly token bytes, now and then any byte.
    char cell_byte() {
        return chance(92) ? token_byte() : biased_byte();
    }

    // The '#' and the label of a data line, up to its separator: token
    // bytes, or mostly token bytes.
    std::string line_front(bool token_bytes_only = true) {
        std::string line(1, static_cast<char>(format::marker));
        while (line.size() < static_cast<std::size_t>(format::separator_offset)) {
            line += token_bytes_only ? token_byte() : cell_byte();
        }
        return line;
    }

    std::string data_line() {
        std::string line = line_front(false) + static_cast<char>(format::separator);
        constexpr unsigned short_cells = format::short_row_cells;
        constexpr unsigned full_cells = format::full_row_cells;
        // The row kinds' cell counts most often, and the counts around them.
        static const unsigned cell_counts[] = {short_cells,
                                               full_cells,
                                               short_cells,
                                               full_cells,
                                               0,
                                               1,
                                               short_cells - 1,
                                               short_cells + 1,
                                               full_cells - 1,
                                               full_cells + 1,
                                               full_cells + short_cells};
        unsigned cells = cell_counts[below(sizeof cell_counts / sizeof cell_counts[0])];
        if (chance(10)) {
            // Up to past the longest piece.
            cells = below(format::longest_piece + 45);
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
        constexpr unsigned piece = format::longest_piece;
        static const unsigned lengths[] = {piece - 2,     piece - 1,     piece,         piece + 1,
                                           piece + 45,    2 * piece - 2, 2 * piece - 1, 2 * piece,
                                           2 * piece + 1, 3 * piece};
        const unsigned length = lengths[below(sizeof lengths / sizeof lengths[0])];
        std::string line = chance(60) ? data_line() : std::string();
        while (line.size() < length) {
            line += chance(95) ? token_byte() : biased_byte();
        }
        line.resize(length);
        if (chance(40)) {
            // Something that looks like a data line where a tail piece begins.
            const std::size_t at = (chance(50) ? 1U : 2U) * piece;
            const std::string looks = short_row_line();
            if (at + looks.size() <= line.size()) {
                line.replace(at, looks.size(), looks);
            }
        }
        return line;
    }

    // A data line of a short row, its token alone: "#001:1000".
    std::string short_row_line() {
        std::string line = line_front() + static_cast<char>(format::separator);
        for (int i = 0; i < format::short_row_cells; ++i) {
            line += token_byte();
        }
        return line;
    }

    // A line that is almost a data line, or almost one of a row kind.
    std::string near_miss() {
        const std::string near = short_row_line();
        const auto separator = static_cast<std::size_t>(format::separator_offset);
        switch (below(9)) {
            case 0:
                return "";
            case 1:
                return " " + near;  // the '#' one byte late
            case 2:
                // The separator one byte late, and one byte early.
                return near.substr(0, separator) + token_byte() + near.substr(separator);
            case 3:
                return near.substr(0, separator - 1) + near.substr(separator);
            case 4:
                return std::string(1, static_cast<char>(format::marker));
            case 5:
                return near.substr(0, separator);  // too short
            case 6:
                return "; a comment";
            case 7: {
                std::string line = near;
                line[separator] = static_cast<char>(format::separator + 1);
                return line;
            }
            default: {
                std::string line = near;
                line[separator] = static_cast<char>(format::separator - 1);
                return line;
            }
        }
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
            case 3:
                line = near_miss();
                break;
            default: {
                const unsigned length = below(chance(80) ? 12 : 60);
                for (unsigned i = 0; i < length; ++i) {
                    line += biased_byte();
                }
            }
        }
        return line + line_end();
    }

    // A line that breaks a uniform run: a near miss, a token one cell short
    // or long, the other row kind, a blank in the label, a byte above the
    // token bytes in a cell, a token one byte past the run's.
    std::string run_break() {
        std::string line = line_front() + static_cast<char>(format::separator);
        switch (below(7)) {
            case 0:
                return near_miss();
            case 6:
                // A line of the run whose token goes on one byte past it.
                for (int i = 0; i < run_cells_; ++i) {
                    line += token_byte();
                }
                return line + token_byte();
            case 1:
                return "# a comment";
            case 2:
            case 3: {
                // One draw a statement: the operands of one expression may be
                // evaluated in any order, and each compiler would then make
                // other inputs.
                const int kind = chance(50) ? format::short_row_cells : format::full_row_cells;
                const int sign = chance(50) ? 1 : -1;
                const int cells = kind + sign * static_cast<int>(below(2));
                for (int i = 0; i < cells; ++i) {
                    line += token_byte();
                }
                return line;
            }
            case 4:
                line = short_row_line();
                line[1 + below(format::separator_offset - 1)] = ' ';
                return line;
            default:
                line = short_row_line();
                line[static_cast<std::size_t>(format::first_cell) + 1] =
                    static_cast<char>(format::last_token_byte + 1);
                return line;
        }
    }

    // A line of the current run (short or full rows, with CR LF or LF),
    // and now and then one that breaks it, or a new run.
    std::string uniform_line() {
        if (below(1000) < 3) {
            run_cells_ = chance(50) ? format::short_row_cells : format::full_row_cells;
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
        if (way == 1) {
            return run_break() + run_end_;
        }
        std::string line = line_front() + static_cast<char>(format::separator);
        for (int i = 0; i < run_cells_; ++i) {
            line += token_byte();
        }
        if (way == 2) {
            line[1 + below(static_cast<unsigned>(line.size() - 1))] = biased_byte();
        }
        if (below(1000) < 5) {
            line += chance(50) ? " tail" : "\t";
        } else if (below(100) < 3) {
            line += token_end_byte();
        }
        return line + run_end_;
    }

    // A byte that ends a token, for the place right after one: of each
    // class but the token bytes and LF, bytes at or above 0x80 among them,
    // which hide a token byte at the same place of another line from a
    // range kept as unsigned bytes.
    char token_end_byte() {
        static const char ends[] = {'\0', '\t', '\r', '\x1F', ' ', '\x80', '\xC3', '\xFF'};
        return ends[below(sizeof ends / sizeof ends[0])];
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
            slot_cells_ = chance(70) ? format::short_row_cells : format::full_row_cells;
            slot_end_ = chance(60) ? "\n" : "\r\n";
            const unsigned longest_tail =
                longest_stride - format::first_cell - static_cast<unsigned>(slot_cells_) -
                static_cast<unsigned>(std::char_traits<char>::length(slot_end_));
            slot_tail_ = chance(50) ? longest_tail : below(longest_tail + 1);
            static const unsigned rates[] = {20, 100, 500};
            slot_breaks_ = rates[below(3)];
        }
        std::string line = line_front() + static_cast<char>(format::separator);
        for (int i = 0; i < slot_cells_; ++i) {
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
            const auto token = static_cast<std::size_t>(format::first_cell + slot_cells_);
            const std::size_t at =
                chance(50) ? token : 1 + below(static_cast<unsigned>(line.size()));
            if (at < line.size()) {
                line[at] = '\n';
                const std::size_t rest = line.size() - at - 1;
                if (rest >= static_cast<std::size_t>(format::shortest_data_line) && chance(80)) {
                    line[at + 1] = static_cast<char>(format::marker);
                    line[at + 1 + format::separator_offset] = static_cast<char>(format::separator);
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
    std::size_t lines_made_ = 0;
    int run_cells_ = format::short_row_cells;
    const char* run_end_ = "\r\n";
    // One line in so many breaks the run, in each way.
    unsigned run_breaks_ = 1000;
    // The run of stride_line: its cells, tail length, line end and how
    // often a slot hides a LF.
    int slot_cells_ = 0;
    unsigned slot_tail_ = 0;
    const char* slot_end_ = "\n";
    unsigned slot_breaks_ = 100;
};

// The most data lines that a conversion may have taken when the vok file
// refused a write: those whose row lines the writes handed on (offered
// bytes, taken or not), and at most a chunk's lines more, which the writers
// take in one go (the plain way prints a line before it finds the failure
// in writing its row). Past that the conversion must have stopped.
std::size_t most_lines_before_failure(const std::string& vok, std::size_t offered) {
    std::size_t lines = 0;
    // Skip the tempo line; count the row lines ending within the bytes.
    for (std::size_t at = vok.find("\r\n") + 2; at < vok.size();) {
        const std::size_t end = vok.find("\r\n", at) + 2;
        if (end > offered) {
            break;
        }
        ++lines;
        at = end;
    }
    return lines + most_data_lines_in_chunk;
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
    } else if (vok_should_fail && count_lines(actual.echo) >
                                      most_lines_before_failure(expected.vok, actual.vok_offered)) {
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

// Adds what the model reads in the input to the counts.
void count_coverage(const input& in, const run_options& options, coverage& c) {
    bool read_failed = false;
    const std::vector<piece> pieces = cut_pieces(fold_line_ends(delivered_bytes(in, read_failed)));
    const result expected = convert(in, options.tempo);
    c.data_lines += expected.data_lines;
    c.rows_with_cells += expected.rows_with_cells;
    c.empty_rows += expected.data_lines - expected.rows_with_cells;
    const bool fails = read_failed || options.vok.fail_after < expected.vok.size() ||
                       options.echo.fail_after < expected.echo.size();
    c.failures += fails ? 1U : 0U;
    std::string last_token;
    std::size_t last_size = 0;
    for (const piece& p : pieces) {
        const bool whole = !p.bytes.empty() && p.bytes.back() == '\n';
        c.overlong_lines += p.starts_line && !whole && &p != &pieces.back() ? 1U : 0U;
        std::string token;
        if (is_data_line(p) && row_line(token_of(p)) != closing_line()) {
            token = token_of(p);
            if (token.size() == last_token.size()) {
                ++c.run_lines;
                c.stride_slots +=
                    p.bytes.size() == last_size && last_size <= longest_stride ? 1U : 0U;
            }
        }
        last_token = token;
        last_size = p.bytes.size();
    }
}

// Whether every count reaches its floor for the lines made; says which
// do not (empty: all do).
std::string below_floor(const coverage& got, const coverage& floor, std::size_t lines,
                        std::size_t cases) {
    std::string problem;
    const auto check = [&](const char* what, std::size_t count, std::size_t per_mille,
                           std::size_t of = 0) {
        const std::size_t made = of != 0 ? of : lines;
        if (count * 1000 < per_mille * made) {
            problem += std::string(problem.empty() ? "" : "; ") + what + " " +
                       std::to_string(count) + " in " + std::to_string(made) +
                       (of != 0 ? " cases" : " lines made") + ", fewer than " +
                       std::to_string(per_mille) + " per thousand";
        }
    };
    check("data lines", got.data_lines, floor.data_lines);
    check("rows with cells", got.rows_with_cells, floor.rows_with_cells);
    check("empty rows", got.empty_rows, floor.empty_rows);
    check("overlong lines", got.overlong_lines, floor.overlong_lines);
    check("lines of a uniform run", got.run_lines, floor.run_lines);
    check("stride slots", got.stride_slots, floor.stride_slots);
    check("failures", got.failures, floor.failures, cases);
    return problem;
}

class RandomInputs : public testing::TestWithParam<profile> {};

TEST_P(RandomInputs, ConversionMatchesModel) {
    const profile& p = GetParam();
    coverage made;
    std::size_t lines_made = 0;
    for (unsigned index = 0; index < p.cases; ++index) {
        const std::uint32_t seed = 0x5eed0000U + index;
        maker make(p, seed);
        input in = make.make_input();
        const result before = convert(in, 255);
        const run_options chosen = make.make_options(before.vok.size(), before.echo.size());
        count_coverage(in, chosen, made);
        lines_made += make.lines_made();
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
    EXPECT_EQ(below_floor(made, p.floor, lines_made, p.cases), "")
        << "what the inputs hold: " << made.data_lines << " data lines, " << made.rows_with_cells
        << " rows with cells, " << made.empty_rows << " empty rows, " << made.overlong_lines
        << " overlong lines, " << made.run_lines << " lines of uniform runs, " << made.stride_slots
        << " stride slots, " << made.failures << " cases with a failure";
}

INSTANTIATE_TEST_SUITE_P(Model, RandomInputs, testing::ValuesIn(profiles),
                         [](const testing::TestParamInfo<profile>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace pax2vok::model
