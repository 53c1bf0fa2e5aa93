// The ways of listing the data-line starts of a span of bytes (vector code of
// each kind this build has, and the portable one), each held against a byte
// at a time reading of the rule: a position in [from, stop) that starts a
// line (it is from and the span starts a line, or the byte before it is a
// LF), holds a '#', has a ':' four bytes on and no LF in the three between.
// Every other byte, CR, 0x1A and NUL included, is an ordinary byte here.
// The same for the ways of listing every line that starts with '#', which
// need only the line start and the '#'.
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

// The rule, a byte at a time: for data lines, or for every line that starts
// with '#'.
std::vector<std::uint32_t> reference_starts(const unsigned char* buffer, std::size_t from,
                                            std::size_t stop, bool at_line_start,
                                            bool data_lines = true) {
    std::vector<std::uint32_t> starts;
    for (std::size_t at = from; at < stop; ++at) {
        const bool starts_line = at == from ? at_line_start : buffer[at - 1] == '\n';
        const bool ends_early =
            buffer[at + 1] == '\n' || buffer[at + 2] == '\n' || buffer[at + 3] == '\n';
        const bool data_line = buffer[at + 4] == ':' && !ends_early;
        if (starts_line && buffer[at] == '#' && (data_line || !data_lines)) {
            starts.push_back(static_cast<std::uint32_t>(at));
        }
    }
    return starts;
}

// Both kinds of finder, each with the rule it follows.
struct finder_kind {
    const char* name;
    data_line_finders finders;
    bool data_lines;
};

std::vector<finder_kind> finder_kinds() {
    return {{"data-line finder", all_data_line_finders(), true},
            {"'#'-line finder", all_hash_line_finders(), false}};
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
    return cases;
}

const std::vector<span_case> kSpanCases = make_span_cases();

class FinderSpans : public ::testing::TestWithParam<span_case> {};

TEST_P(FinderSpans, EveryFinderListsTheseStarts) {
    const span_case& c = GetParam();
    const unsigned char* const buffer = test_memory().lay_out(c.bytes, c.stop);
    ASSERT_NE(buffer, nullptr) << "no guarded memory for the span";
    const std::string span = describe_span(c.bytes, c.from, c.stop, c.at_line_start);
    ASSERT_EQ(reference_starts(buffer, c.from, c.stop, c.at_line_start), c.starts)
        << "the byte at a time reading\n"
        << span;
    for (const finder_kind& kind : finder_kinds()) {
        // The cases give the data lines; every line that starts with '#' is
        // what the byte at a time reading gives.
        const std::vector<std::uint32_t> expected =
            kind.data_lines ? c.starts
                            : reference_starts(buffer, c.from, c.stop, c.at_line_start, false);
        for (std::size_t i = 0; i < kind.finders.count; ++i) {
            const std::string problem = check_finder(kind.finders.ways[i], buffer, c.from, c.stop,
                                                     c.at_line_start, expected);
            EXPECT_EQ(problem, "") << kind.name << " " << i << " of " << kind.finders.count << "\n"
                                   << span;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DataLineFinders, FinderSpans, ::testing::ValuesIn(kSpanCases),
                         fakes::case_name{});

// --- Seeded random spans -------------------------------------------------------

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
                static constexpr std::string_view parts[] = {
                    "#abc:"sv, "\n#abc:"sv, "\n#"sv,    "#"sv,        ":"sv,        "\n"sv,
                    "\r\n"sv,  "\r"sv,      "a"sv,      "1"sv,        " "sv,        "\0"sv,
                    "\x1A"sv,  "\xFF"sv,    "\n#a:"sv,  "\n#a\nb:"sv, "\n#ab\n:"sv, "\n#\n"sv,
                    "::::"sv,  "####"sv,    "\n\n\n"sv, "#\r\r\r:"sv};
                while (bytes.size() < size) {
                    bytes += parts[below(std::size(parts))];
                }
                break;
            }
            case 1: {
                // Only the three bytes that matter.
                static constexpr std::string_view dense = "#:\n";
                while (bytes.size() < size) {
                    bytes += dense[below(dense.size())];
                }
                break;
            }
            default: {
                static constexpr std::string_view alphabet = "##::\n\n\r a1\0\x1A\xFF\x80"sv;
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
    const std::vector<finder_kind> kinds = finder_kinds();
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
            if (hash >= 1 && hash + 5 <= size) {
                bytes.replace(hash - 1, 6, "\n#abc:");
            }
        }
        // The flag says what the byte before says, as in the reader, or not.
        const bool at_line_start =
            make.chance(50) ? from == 0 || bytes[from - 1] == '\n' : make.chance(50);

        const unsigned char* const buffer = test_memory().lay_out(bytes, stop);
        ASSERT_NE(buffer, nullptr) << "no guarded memory for the span";
        for (const finder_kind& kind : kinds) {
            ASSERT_GE(kind.finders.count, 1U);
            const std::vector<std::uint32_t> expected =
                reference_starts(buffer, from, stop, at_line_start, kind.data_lines);
            for (std::size_t i = 0; i < kind.finders.count; ++i) {
                const std::string problem =
                    check_finder(kind.finders.ways[i], buffer, from, stop, at_line_start, expected);
                if (!problem.empty()) {
                    FAIL() << kind.name << " " << i << " of " << kind.finders.count << ", case "
                           << index << " (seed " << seed << "): " << problem << "\n"
                           << describe_span(bytes, from, stop, at_line_start);
                }
            }
        }
    }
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
    const data_line_finders finders = all_data_line_finders();
    for (std::size_t i = 0; i < finders.count; ++i) {
        const data_line_list list = list_full_span(finders.ways[i], buffer);
        ASSERT_EQ(list.count, data_line_span_chunks) << "finder " << i;
        std::vector<std::uint32_t> found;
        EXPECT_EQ(starts_of_list(list, found), "") << "finder " << i;
        EXPECT_EQ(found, expected) << "finder " << i;
        // No chunk holds more starts than the conversion makes room for.
        for (std::size_t k = 0; k < list.count; ++k) {
            EXPECT_LE(static_cast<std::size_t>(std::popcount(list.starts[k])),
                      most_data_lines_in_chunk)
                << "finder " << i << ", chunk " << k;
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
    const data_line_finders finders = all_hash_line_finders();
    for (std::size_t i = 0; i < finders.count; ++i) {
        const data_line_list list = list_full_span(finders.ways[i], buffer);
        ASSERT_EQ(list.count, data_line_span_chunks) << "finder " << i;
        std::vector<std::uint32_t> found;
        EXPECT_EQ(starts_of_list(list, found), "") << "finder " << i;
        EXPECT_EQ(found, expected) << "finder " << i;
    }
}

// The vector code of this build, where the processor runs it, is among the
// finders tested here, and the portable one always is.
TEST(DataLineFinders, IncludeEveryWayThisMachineRuns) {
    const std::size_t ways = fakes::vector_ways_here() + 1;
    EXPECT_EQ(all_data_line_finders().count, ways);
    EXPECT_EQ(all_hash_line_finders().count, ways);
}

}  // namespace
}  // namespace pax2vok
