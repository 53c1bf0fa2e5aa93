// The finders of every way this machine runs, each held against the model:
// the data-line starts of a span are those of the model's pieces that start
// a line in the span and are data lines. Every byte other than the LF, CR,
// 0x1A and NUL included, is an ordinary byte here (the spans are complete
// lines that the text layer has delivered). The same for the finders of
// every line that starts with '#'.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_io.h"
#include "format.h"
#include "kernels/ways.h"
#include "model_lines.h"
#include "pax_reader.h"
#include "text_stream.h"

namespace pax2vok {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using fakes::guarded_memory;

guarded_memory& test_memory() {
    static guarded_memory memory(3 * 4096 + guarded_memory::slack);
    return memory;
}

// The starts the model gives, for data lines or for every line that starts
// with '#'.
std::vector<std::uint32_t> expected_starts(const unsigned char* buffer, std::size_t from,
                                           std::size_t stop, bool at_line_start,
                                           bool data_lines = true) {
    return fakes::model_starts(buffer, from, stop, stop + guarded_memory::slack, at_line_start,
                               data_lines);
}

// Both kinds of finder, each with the lines it lists.
struct finder_kind {
    const char* name;
    bool data_lines;
};

constexpr finder_kind finder_kinds[] = {{"data-line finder", true}, {"'#'-line finder", false}};

data_line_finder finder_of(const kernels::way& way, const finder_kind& kind) {
    return kind.data_lines ? way.find_data_lines : way.find_hash_lines;
}

const kernels::way_list& ways() {
    return kernels::ways_this_machine_runs();
}

// What the finder stores behind the count must stay within the one place
// it may write past it; the rest of each list stays as it was.
constexpr std::uint32_t untouched = 0xDEADBEEF;
constexpr std::uint64_t untouched_starts = 0xDEADBEEFDEADBEEFULL;

std::string numbers(const std::vector<std::uint32_t>& values) {
    std::string text;
    for (const std::uint32_t value : values) {
        text += ' ';
        text += std::to_string(value);
    }
    return text;
}

// The starts a finder's lists stand for, in order, or a description of what
// is wrong with the lists.
std::string starts_of_lists(const std::vector<std::uint64_t>& starts,
                            const std::vector<std::uint32_t>& chunks, std::size_t count,
                            std::size_t from, std::vector<std::uint32_t>& found) {
    for (std::size_t k = 0; k < count; ++k) {
        if (starts[k] == 0) {
            return "listed chunk " + std::to_string(k) + " holds no start";
        }
        if (chunks[k] < from || (chunks[k] - from) % 64 != 0 ||
            (k > 0 && chunks[k] <= chunks[k - 1])) {
            return "listed chunk " + std::to_string(k) + " is at " + std::to_string(chunks[k]) +
                   ", no chunk of the span after the one before";
        }
        for (std::uint64_t bits = starts[k]; bits != 0; bits &= bits - 1) {
            found.push_back(chunks[k] + static_cast<std::uint32_t>(std::countr_zero(bits)));
        }
    }
    return "";
}

// Runs a finder, and says what is wrong with what it gave (empty: nothing).
std::string check_finder(data_line_finder find, const unsigned char* buffer, std::size_t from,
                         std::size_t stop, bool at_line_start,
                         const std::vector<std::uint32_t>& expected) {
    const std::size_t span_chunks = (stop - from + 63) / 64;
    std::vector<std::uint64_t> starts(span_chunks + 4, untouched_starts);
    std::vector<std::uint32_t> chunks(span_chunks + 4, untouched);
    const std::size_t count = find(buffer, from, stop, at_line_start, starts.data(), chunks.data());
    if (count > span_chunks) {
        return "gave " + std::to_string(count) + " chunks for a span of " +
               std::to_string(stop - from) + " bytes";
    }
    std::vector<std::uint32_t> found;
    const std::string wrong = starts_of_lists(starts, chunks, count, from, found);
    if (!wrong.empty()) {
        return wrong;
    }
    if (found != expected) {
        return "gave" + numbers(found) + " but the starts are" + numbers(expected);
    }
    for (std::size_t k = std::max(count + 1, span_chunks); k < starts.size(); ++k) {
        if (starts[k] != untouched_starts || chunks[k] != untouched) {
            return "stored at place " + std::to_string(k) + " of the lists, past the span's " +
                   std::to_string(span_chunks) + " chunks";
        }
    }
    return "";
}

std::string describe_span(const std::string& bytes, std::size_t from, std::size_t stop,
                          bool at_line_start) {
    const std::size_t shown_end = std::min(bytes.size(), stop + 4);
    return "span [" + std::to_string(from) + ", " + std::to_string(stop) + ") of " +
           std::to_string(bytes.size()) + " bytes, " +
           (at_line_start ? "at a line start" : "not at a line start") + "; bytes from " +
           std::to_string(from) + " to stop + 4:\n" +
           fakes::hex(bytes.substr(from, shown_end - from));
}

// --- Spans made by hand ------------------------------------------------------

struct span_case {
    std::string name;
    std::string bytes;
    std::size_t from;
    std::size_t stop;
    bool at_line_start;
    std::vector<std::uint32_t> starts;
};

void PrintTo(const span_case& c, std::ostream* os) {
    *os << c.name;
}

// size bytes of 'x' with the given texts at the given offsets.
std::string laid_out(std::size_t size,
                     std::initializer_list<std::pair<std::size_t, std::string_view>> parts) {
    std::string bytes(size, 'x');
    for (const auto& [at, text] : parts) {
        bytes.replace(at, text.size(), text);
    }
    return bytes;
}

std::string repeated(std::string_view text, std::size_t times) {
    std::string bytes;
    for (std::size_t i = 0; i < times; ++i) {
        bytes += text;
    }
    return bytes;
}

std::vector<std::uint32_t> every(std::uint32_t first, std::uint32_t step, std::uint32_t count) {
    std::vector<std::uint32_t> starts;
    for (std::uint32_t i = 0; i < count; ++i) {
        starts.push_back(first + i * step);
    }
    return starts;
}

std::vector<span_case> make_span_cases() {
    std::vector<span_case> cases = {
        {"AtFromAtLineStart", laid_out(64, {{0, "#abc:\n"}}), 0, 64, true, {0}},
        {"AtFromMidLine", laid_out(64, {{0, "#abc:\n"}}), 0, 64, false, {}},
        // At from only the flag counts: the byte before it may be a stale
        // byte of the block before.
        {"LfBeforeFromMidLine", laid_out(80, {{9, "\n#abc:"}}), 10, 80, false, {}},
        {"NoLfBeforeFromAtLineStart", laid_out(80, {{10, "#abc:"}}), 10, 80, true, {10}},
        {"HashFirstInChunkAfterLf", laid_out(128, {{63, "\n#abc:"}}), 0, 128, false, {64}},
        {"HashFirstInChunkOfUnalignedFrom", laid_out(160, {{68, "\n#abc:"}}), 5, 160, false, {69}},
        {"ColonLastInChunk", laid_out(128, {{58, "\n#abc:"}}), 0, 128, false, {59}},
        {"LfForColon", laid_out(64, {{0, "#abc\n"}}), 0, 64, true, {}},
        {"NulForColon", laid_out(64, {{0, "#abc\0\n"sv}}), 0, 64, true, {}},
        {"LfOneOn", laid_out(64, {{0, "#\nbc:"}}), 0, 64, true, {}},
        {"LfTwoOn", laid_out(64, {{0, "#a\nc:"}}), 0, 64, true, {}},
        {"LfThreeOn", laid_out(64, {{0, "#ab\n:"}}), 0, 64, true, {}},
        // A line that ends is no data line, but the next one can be.
        {"LfThreeOnThenDataLine", laid_out(64, {{0, "#ab\n#abc:"}}), 0, 64, true, {4}},
        {"StopJustAfterStart", laid_out(128, {{38, "\n#abc:"}}), 0, 40, false, {39}},
        {"StartAtStop", laid_out(128, {{39, "\n#abc:"}}), 0, 40, false, {}},
        {"StopInSecondChunk", laid_out(192, {{98, "\n#abc:\n#abc:"}}), 0, 105, false, {99}},
        {"StopAfterLastLfOfChunk", laid_out(128, {{63, "\n#abc:"}}), 0, 64, false, {}},
        {"StopOneShortOfChunk", laid_out(128, {{62, "\n#abc:"}}), 0, 63, false, {}},
        {"SpanAfterLastLfOfChunk", laid_out(128, {{63, "\n#abc:"}}), 64, 128, true, {64}},
        {"UnalignedFromAndStop",
         laid_out(300, {{37, "#abc:\n"}, {99, "\n#abc:"}, {199, "\n#abc:\n#abc:"}}),
         37,
         206,
         true,
         {37, 100, 200}},
        {"UnalignedSpanInsideChunk", laid_out(64, {{20, "\n#abc:\n#abc:"}}), 21, 27, true, {21}},
        {"TenInOneChunk", repeated("#abc:\n", 10) + "xxxx", 0, 64, true, every(0, 6, 10)},
        {"ElevenFillAChunk", repeated("#abc:\n", 11), 0, 66, true, every(0, 6, 11)},
        {"ThirtyOverUnalignedChunks", "xxx" + repeated("#abc:\n", 30), 3, 183, true,
         every(3, 6, 30)},
        {"ColonThreeOnIsNone", repeated("#a:\n", 32), 0, 128, true, {}},
        {"CrLfLineEnds", repeated("#abc:\r\n", 20), 0, 140, true, every(0, 7, 20)},
        {"LoneCrStartsNoLine", "#abc:\r#abc:\r", 0, 12, true, {0}},
        {"CrBetweenIsOrdinary", "#\r\r\r:\n", 0, 6, true, {0}},
        {"OtherBytesAreOrdinary", "#\x1A\0\xFF:\n#\x80\0\0:"s, 0, 11, true, {0, 6}},
        {"LastLineWithoutLf", "\n#abc:", 0, 6, false, {1}},
        // The ':' would be the first byte of the slack.
        {"ColonPastTheData", "\n#abc", 0, 5, false, {}},
        {"OnlyLineFeeds", std::string(200, '\n'), 0, 200, true, {}},
        {"OnlyHashes", std::string(200, '#'), 0, 200, true, {}},
    };
    // A line that starts in the last four bytes of a chunk, with its ':' or
    // the LF that ends it early in the next chunk.
    for (std::size_t hash = 60; hash < 64; ++hash) {
        const std::string at = std::to_string(hash);
        cases.push_back({"ColonInNextChunkAfter" + at,
                         laid_out(192, {{hash - 1, "\n#abc:"}}),
                         0,
                         192,
                         false,
                         {static_cast<std::uint32_t>(hash)}});
        for (std::size_t on = 64 - hash; on < 4; ++on) {
            std::string line = "#abc:";
            line[on] = '\n';
            cases.push_back({"LfInNextChunkAfter" + at + "Plus" + std::to_string(on),
                             laid_out(192, {{hash - 1, "\n" + line}}),
                             0,
                             192,
                             false,
                             {}});
        }
    }
    // Groups of four chunks without a '#' are passed over whole: the line
    // start after them comes from their last byte. A group is tested only
    // after one that held few data lines, so data lines first leave the
    // first group of text untested and the next one passed over.
    cases.push_back(
        {"GroupWithoutHashThenLineStart", laid_out(600, {{255, "\n#abc:"}}), 0, 600, true, {256}});
    cases.push_back(
        {"GroupWithoutHashThenMidLine", laid_out(600, {{256, "#abc:"}}), 0, 600, true, {}});
    cases.push_back({"GroupOfUnalignedFromThenLineStart",
                     laid_out(700, {{260, "\n#abc:"}}),
                     5,
                     700,
                     false,
                     {261}});
    cases.push_back({"GroupsWithoutHashThenLineInGroup",
                     laid_out(1200, {{771, "\n#abc:"}}),
                     0,
                     1200,
                     true,
                     {772}});
    std::vector<std::uint32_t> after_text = every(0, 6, 43);
    after_text.push_back(959);
    cases.push_back(
        {"DataLinesThenTextThenDataLine",
         repeated("#abc:\n", 43) + std::string(700, 'x') + "\n#abc:\n" + std::string(100, 'x'), 0,
         1065, true, after_text});
    after_text.back() = 768;
    cases.push_back(
        {"DataLinesThenTextThenDataLineAtGroup",
         repeated("#abc:\n", 43) + std::string(509, 'x') + "\n#abc:\n" + std::string(300, 'x'), 0,
         1074, true, after_text});
    cases.push_back({"GroupsWithoutHashThenStopMidGroup",
                     laid_out(900, {{811, "\n#abc:"}}),
                     0,
                     820,
                     true,
                     {812}});
    return cases;
}

const std::vector<span_case> kSpanCases = make_span_cases();

class FinderSpans : public ::testing::TestWithParam<span_case> {};

TEST_P(FinderSpans, EveryFinderListsTheseStarts) {
    const span_case& c = GetParam();
    const unsigned char* const buffer = test_memory().lay_out(c.bytes, c.stop);
    ASSERT_NE(buffer, nullptr) << "no guarded memory for the span";
    const std::string span = describe_span(c.bytes, c.from, c.stop, c.at_line_start);
    ASSERT_EQ(expected_starts(buffer, c.from, c.stop, c.at_line_start), c.starts) << "the model\n"
                                                                                  << span;
    for (const finder_kind& kind : finder_kinds) {
        // The cases give the data lines; every line that starts with '#' is
        // what the model gives.
        const std::vector<std::uint32_t> expected =
            kind.data_lines ? c.starts
                            : expected_starts(buffer, c.from, c.stop, c.at_line_start, false);
        for (std::size_t i = 0; i < ways().count; ++i) {
            const kernels::way& way = *ways().ways[i];
            const std::string problem = check_finder(finder_of(way, kind), buffer, c.from, c.stop,
                                                     c.at_line_start, expected);
            EXPECT_EQ(problem, "") << way.name << " " << kind.name << "\n" << span;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DataLineFinders, FinderSpans, ::testing::ValuesIn(kSpanCases),
                         fakes::case_name{});

// --- Seeded random spans -------------------------------------------------------

// The front of a data line, up to its separator ("#abc:"), from the rules.
std::string data_line_front() {
    std::string front(1, static_cast<char>(format::marker));
    while (front.size() < static_cast<std::size_t>(format::separator_offset)) {
        front += static_cast<char>('a' + front.size() - 1);
    }
    return front + static_cast<char>(format::separator);
}

class span_maker {
  public:
    explicit span_maker(std::uint32_t seed) : engine_(seed) {}

    std::size_t below(std::size_t n) {
        return static_cast<std::size_t>(engine_() % n);
    }
    bool chance(unsigned percent) {
        return below(100) < percent;
    }

    // Bytes in which data lines, their near misses and the bytes that end
    // them early come often.
    std::string bytes(std::size_t size) {
        std::string bytes;
        switch (below(3)) {
            case 0: {
                // Whole and broken lines.
                // A data line's front, with a LF before it, and cut short,
                // or broken by a line end, and the bytes that matter alone.
                const std::string front = data_line_front();
                const std::string marker(1, static_cast<char>(format::marker));
                const std::string separator(1, static_cast<char>(format::separator));
                const std::string parts[] = {
                    front,
                    "\n" + front,
                    "\n" + marker,
                    marker,
                    separator,
                    "\n",
                    "\r\n",
                    "\r",
                    "a",
                    "1",
                    " ",
                    "\0"s,
                    "\x1A",
                    "\xFF",
                    "\n" + front.substr(0, 2) + separator,
                    "\n" + front.substr(0, 2) + "\n" + front.substr(2),
                    "\n" + front.substr(0, front.size() - 2) + "\n" + separator,
                    "\n" + marker + "\n",
                    separator + separator + separator + separator,
                    marker + marker + marker + marker,
                    "\n\n\n",
                    marker + "\r\r\r" + separator};
                while (bytes.size() < size) {
                    bytes += parts[below(std::size(parts))];
                }
                break;
            }
            case 1: {
                // Only the three bytes that matter.
                const std::string dense = {static_cast<char>(format::marker),
                                           static_cast<char>(format::separator), '\n'};
                while (bytes.size() < size) {
                    bytes += dense[below(dense.size())];
                }
                break;
            }
            default: {
                const std::string alphabet = std::string(2, static_cast<char>(format::marker)) +
                                             std::string(2, static_cast<char>(format::separator)) +
                                             "\n\n\r a1\0\x1A\xFF\x80"s;
                while (bytes.size() < size) {
                    bytes += alphabet[below(alphabet.size())];
                }
            }
        }
        bytes.resize(size);
        return bytes;
    }

  private:
    std::mt19937 engine_;
};

TEST(DataLineFinders, AgreeWithTheRuleOnRandomSpans) {
    // Data lines among the spans, as the model finds them.
    std::size_t data_lines = 0;
    for (std::uint32_t index = 0; index < 4000; ++index) {
        const std::uint32_t seed = 0xF1D00000U + index;
        span_maker make(seed);
        // Mostly a few chunks; now and then a whole span of the reader.
        const std::size_t size =
            make.chance(5) ? data_line_span + make.below(300) : 1 + make.below(400);
        std::string bytes = make.bytes(size);
        std::size_t from = make.below(size);
        if (make.chance(30)) {
            from -= from % 64;
        }
        std::size_t stop = from + 1 + make.below(size - from);
        if (make.chance(20)) {
            stop = size;
        } else if (make.chance(40)) {
            // A span that ends one byte before, at or after a chunk's end.
            const std::size_t near_chunk_end = stop - (stop - from) % 64 + make.below(3);
            if (near_chunk_end > from + 1 && near_chunk_end - 1 <= size) {
                stop = near_chunk_end - 1;
            }
        }
        if (make.chance(40)) {
            // A data line that starts just before, at or just after stop.
            const std::size_t hash = stop - 1 + make.below(3);
            const std::string line = "\n" + data_line_front();
            if (hash >= 1 && hash + line.size() - 1 <= size) {
                bytes.replace(hash - 1, line.size(), line);
            }
        }
        // The flag says what the byte before says, as in the reader, or not.
        const bool at_line_start =
            make.chance(50) ? from == 0 || bytes[from - 1] == '\n' : make.chance(50);

        const unsigned char* const buffer = test_memory().lay_out(bytes, stop);
        ASSERT_NE(buffer, nullptr) << "no guarded memory for the span";
        for (const finder_kind& kind : finder_kinds) {
            const std::vector<std::uint32_t> expected =
                expected_starts(buffer, from, stop, at_line_start, kind.data_lines);
            data_lines += kind.data_lines ? expected.size() : 0U;
            for (std::size_t i = 0; i < ways().count; ++i) {
                const kernels::way& way = *ways().ways[i];
                const std::string problem =
                    check_finder(finder_of(way, kind), buffer, from, stop, at_line_start, expected);
                if (!problem.empty()) {
                    FAIL() << way.name << " " << kind.name << ", case " << index << " (seed "
                           << seed << "): " << problem << "\n"
                           << describe_span(bytes, from, stop, at_line_start);
                }
            }
        }
    }
    // A floor, about half of what the spans hold: spans of near misses alone
    // would hold every finder to nothing.
    EXPECT_GT(data_lines, 3000U);
}

// Long lines of text with a data line, a stray '#' or a near miss now and
// then, as the finders pass over most of such spans: the lines that follow
// the groups passed over, at every offset and in every state.
TEST(DataLineFinders, AgreeWithTheRuleOnSpansOfText) {
    const std::string front = data_line_front();
    const std::string line = "\n" + front;
    // A line that ends before its separator.
    const std::string ended = std::string(line, 0, 4).append("\n:");
    const std::string rare[] = {line, line, "#", "\n#", ended, front};
    std::size_t data_lines = 0;
    for (std::uint32_t index = 0; index < 1500; ++index) {
        const std::uint32_t seed = 0x7E470000U + index;
        span_maker make(seed);
        const std::size_t size = 1 + make.below(data_line_span + 300);
        const unsigned every_in = 1 + static_cast<unsigned>(make.below(400));
        std::string bytes;
        while (bytes.size() < size) {
            if (make.below(every_in) == 0) {
                bytes += rare[make.below(std::size(rare))];
            } else {
                bytes += make.chance(1) ? '\n' : 'a';
            }
        }
        bytes.resize(size);
        const std::size_t from = make.chance(50) ? 0 : make.below(size);
        const std::size_t stop = make.chance(50) ? size : from + 1 + make.below(size - from);
        const bool at_line_start = from == 0 || bytes[from - 1] == '\n';

        const unsigned char* const buffer = test_memory().lay_out(bytes, stop);
        ASSERT_NE(buffer, nullptr) << "no guarded memory for the span";
        const std::vector<std::uint32_t> expected =
            expected_starts(buffer, from, stop, at_line_start);
        data_lines += expected.size();
        for (std::size_t i = 0; i < ways().count; ++i) {
            const kernels::way& way = *ways().ways[i];
            const std::string problem =
                check_finder(way.find_data_lines, buffer, from, stop, at_line_start, expected);
            if (!problem.empty()) {
                FAIL() << way.name << ", case " << index << " (seed " << seed << "): " << problem
                       << "\n"
                       << describe_span(bytes, from, stop, at_line_start);
            }
        }
    }
    // A floor, about half of what the spans hold.
    EXPECT_GT(data_lines, 4000U);
}

// A finder run over a whole span of the reader from byte 0, into the
// reader's own lists, which have a place for every chunk of a span.
data_line_list list_full_span(data_line_finder find, const unsigned char* buffer) {
    data_line_list list;
    list.count = find(buffer, 0, data_line_span, true, list.starts.data(), list.chunks.data());
    return list;
}

// The starts such a list stands for, or what is wrong with it.
std::string starts_of_list(const data_line_list& list, std::vector<std::uint32_t>& found) {
    const std::vector<std::uint64_t> starts(list.starts.begin(), list.starts.end());
    const std::vector<std::uint32_t> chunks(list.chunks.begin(), list.chunks.end());
    return starts_of_lists(starts, chunks, list.count, 0, found);
}

// The most data lines a span of the reader can hold, into the reader's own
// lists, which have a place for every chunk of a span.
TEST(DataLineFinders, FullSpanOfShortestDataLines) {
    const std::string bytes = repeated("#abc:\n", data_line_span / 6 + 1);
    const unsigned char* const buffer = test_memory().lay_out(bytes, data_line_span);
    ASSERT_NE(buffer, nullptr) << "no guarded memory for the span";
    const std::vector<std::uint32_t> expected =
        every(0, 6, static_cast<std::uint32_t>((data_line_span + 5) / 6));
    for (std::size_t i = 0; i < ways().count; ++i) {
        const char* const name = ways().ways[i]->name;
        const data_line_list list = list_full_span(ways().ways[i]->find_data_lines, buffer);
        ASSERT_EQ(list.count, data_line_span_chunks) << name;
        std::vector<std::uint32_t> found;
        EXPECT_EQ(starts_of_list(list, found), "") << name;
        EXPECT_EQ(found, expected) << name;
        // No chunk holds more starts than the conversion makes room for.
        for (std::size_t k = 0; k < list.count; ++k) {
            EXPECT_LE(static_cast<std::size_t>(std::popcount(list.starts[k])),
                      most_data_lines_in_chunk)
                << name << ", chunk " << k;
        }
    }
}

// The most lines that start with '#' a span can hold: one in every two bytes.
TEST(DataLineFinders, FullSpanOfShortestHashLines) {
    const std::string bytes = repeated("#\n", data_line_span / 2 + 1);
    const unsigned char* const buffer = test_memory().lay_out(bytes, data_line_span);
    ASSERT_NE(buffer, nullptr) << "no guarded memory for the span";
    const std::vector<std::uint32_t> expected =
        every(0, 2, static_cast<std::uint32_t>(data_line_span / 2));
    for (std::size_t i = 0; i < ways().count; ++i) {
        const char* const name = ways().ways[i]->name;
        const data_line_list list = list_full_span(ways().ways[i]->find_hash_lines, buffer);
        ASSERT_EQ(list.count, data_line_span_chunks) << name;
        std::vector<std::uint32_t> found;
        EXPECT_EQ(starts_of_list(list, found), "") << name;
        EXPECT_EQ(found, expected) << name;
    }
}

}  // namespace
}  // namespace pax2vok
