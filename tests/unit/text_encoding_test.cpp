// The marks and the UTF-16 decoder over memory, with the step of every way
// this machine runs for the units between lone surrogates, then the reader over raw reads: a UTF-8
// mark skipped, UTF-16 of either order read as its UTF-8 wherever the reads split its units, pairs
// and marks, and every other input (a device, no mark) byte for byte as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fake_io.h"
#include "kernels/ways.h"
#include "pax_reader.h"
#include "text_encoding.h"
#include "text_stream.h"

namespace pax2vok {
namespace {

using namespace std::string_literals;
using fakes::raw_read;

const unsigned char* bytes_of(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// --- Marks ---------------------------------------------------------------

struct mark_case {
    const char* name;
    std::string first;
    bool may_begin;
    text_encoding encoding;
    std::size_t mark_length;
};

void PrintTo(const mark_case& c, std::ostream* os) {
    *os << c.name;
}

const mark_case kMarkCases[] = {
    {"Nothing", "", true, text_encoding::bytes, 0},
    {"Utf8MarkBegun", "\xEF", true, text_encoding::bytes, 0},
    {"Utf8MarkTwoThirds", "\xEF\xBB", true, text_encoding::bytes, 0},
    {"Utf8Mark", "\xEF\xBB\xBF", false, text_encoding::bytes, 3},
    {"Utf8MarkAndText", "\xEF\xBB\xBF#001", false, text_encoding::bytes, 3},
    {"Utf8MarkBroken", "\xEF\xBB\xBE", false, text_encoding::bytes, 0},
    {"Utf8MarkCutByText", "\xEF#", false, text_encoding::bytes, 0},
    {"Utf16LeMarkBegun", "\xFF", true, text_encoding::bytes, 0},
    {"Utf16LeMark", "\xFF\xFE", false, text_encoding::utf16_le, 2},
    {"Utf16LeMarkAndText", "\xFF\xFE#\0"s, false, text_encoding::utf16_le, 2},
    {"Utf16BeMarkBegun", "\xFE", true, text_encoding::bytes, 0},
    {"Utf16BeMark", "\xFE\xFF", false, text_encoding::utf16_be, 2},
    {"Utf16BeMarkAndText", "\xFE\xFF\0#"s, false, text_encoding::utf16_be, 2},
    {"BothMarkBytesTwice", "\xFF\xFF", false, text_encoding::bytes, 0},
    {"Utf16WithoutMark", "#\0000\0"s, false, text_encoding::bytes, 0},
    {"PlainText", "#001:1000", false, text_encoding::bytes, 0},
    {"MarkLaterOn", "#\xEF\xBB\xBF", false, text_encoding::bytes, 0},
};

class Mark : public ::testing::TestWithParam<mark_case> {};

TEST_P(Mark, TellsTheEncoding) {
    const mark_case& c = GetParam();
    EXPECT_EQ(may_begin_mark(bytes_of(c.first), c.first.size()), c.may_begin);
    const encoding_mark got = encoding_of(bytes_of(c.first), c.first.size());
    EXPECT_EQ(got.encoding, c.encoding);
    EXPECT_EQ(got.length, c.mark_length);
}

INSTANTIATE_TEST_SUITE_P(Encoding, Mark, ::testing::ValuesIn(kMarkCases), fakes::case_name{});

// --- The decoder ---------------------------------------------------------

// UTF-16 of code units given as numbers, in either byte order.
std::string utf16(const std::vector<std::uint16_t>& units, bool big_endian) {
    std::string bytes;
    for (const std::uint16_t unit : units) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes += big_endian ? high : low;
        bytes += big_endian ? low : high;
    }
    return bytes;
}

const std::string replacement = "\xEF\xBF\xBD";

struct decode_case {
    const char* name;
    std::vector<std::uint16_t> units;
    // An odd byte after the units.
    bool odd_byte;
    std::string utf8;
};

void PrintTo(const decode_case& c, std::ostream* os) {
    *os << c.name;
}

const decode_case kDecodeCases[] = {
    {"Empty", {}, false, ""},
    {"Ascii", {'#', '0', '0', '1', ':', '1', '0', '0', '0', '\r', '\n'}, false, "#001:1000\r\n"},
    {"NulAndControlBytes", {0, 0x1A, 0x7F, 0x0D}, false, "\0\x1A\x7F\r"s},
    {"TwoByteCharacters", {0x80, 0xE9, 0x7FF}, false, "\xC2\x80\xC3\xA9\xDF\xBF"},
    {"ThreeByteCharacters",
     {0x800, 0x66F2, 0xFEFF, 0xFFFD, 0xFFFF},
     false,
     "\xE0\xA0\x80\xE6\x9B\xB2\xEF\xBB\xBF\xEF\xBF\xBD\xEF\xBF\xBF"},
    // Runs of units whose low byte is 0 and high byte below 0x80: read in
    // the wrong byte order they would pass for ASCII four at a time.
    {"RunsOfUnitsWithALowZeroByte",
     {0x4E00, 0x4E00, 0x4E00, 0x4E00, 0x7F00, 0x0100, 0x4100, 0x2000},
     false,
     "\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80\xE7\xBC\x80\xC4\x80\xE4\x84\x80\xE2"
     "\x80\x80"},
    {"SurrogatePairs",
     {0xD83C, 0xDFB5, 0xD800, 0xDC00, 0xDBFF, 0xDFFF},
     false,
     "\xF0\x9F\x8E\xB5\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    {"LoneHighThenAscii", {0xD800, '#'}, false, replacement + "#"},
    {"LoneHighThenLineFeed", {'a', 0xD83C, '\n', 'b'}, false, "a" + replacement + "\nb"},
    {"LoneHighAtTheEnd", {'a', 0xD83C}, false, "a" + replacement},
    {"TwoHighsThenLow", {0xD83C, 0xD83C, 0xDFB5}, false, replacement + "\xF0\x9F\x8E\xB5"},
    {"LoneLow", {'a', 0xDFB5, 'b'}, false, "a" + replacement + "b"},
    {"LowThenHigh", {0xDC00, 0xD800}, false, replacement + replacement},
    {"OddLastByte", {'#', '1'}, true, "#1" + replacement},
    {"OnlyAnOddByte", {}, true, replacement},
    {"HighThenOddByte", {0xD800}, true, replacement + replacement},
};

class Decoder : public ::testing::TestWithParam<std::tuple<decode_case, bool>> {};

std::string odd_byte_for(bool odd) {
    return odd ? "\x41" : "";
}

const kernels::way_list& ways() {
    return kernels::ways_this_machine_runs();
}

// All of it in one call, then the end; the units between lone surrogates taken
// by the step given (the plain one unless told).
std::string decode_whole(const std::string& bytes, bool big_endian,
                         utf16_units_decoder units = decode_utf16_units) {
    utf16_decoder decoder;
    decoder.units = units;
    decoder.big_endian = big_endian;
    std::string out(bytes.size() * 2 + utf8_bytes_per_unit, '\0');
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    const decoded step = decode_utf16(decoder, bytes_of(bytes), bytes.size(), to, out.size());
    EXPECT_EQ(step.taken, bytes.size());
    const std::size_t tail = finish_utf16(decoder, to + step.written);
    out.resize(step.written + tail);
    return out;
}

// Stretches of every size from 1 byte, with only so much room each call:
// what is left of a unit or a pair, and what did not fit, carry over.
std::string decode_in_steps(const std::string& bytes, bool big_endian, std::size_t stretch,
                            std::size_t room, utf16_units_decoder units) {
    utf16_decoder decoder;
    decoder.units = units;
    decoder.big_endian = big_endian;
    std::string out;
    std::size_t at = 0;
    std::size_t given = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        given = std::min(bytes.size(), std::max(given, at + stretch));
        // Room of exactly this size, followed by bytes that must stay.
        std::string place(room + 8, '\x55');
        auto* to = reinterpret_cast<unsigned char*>(place.data());
        const decoded step = decode_utf16(decoder, bytes_of(bytes) + at, given - at, to, room);
        EXPECT_EQ(place.substr(room), std::string(8, '\x55')) << "wrote past its room";
        EXPECT_LE(step.written, room);
        out.append(place, 0, step.written);
        at += step.taken;
        if (at == bytes.size()) {
            break;
        }
        EXPECT_TRUE(step.taken != 0 || step.written != 0 || given > at + 1 || given < bytes.size())
            << "no progress";
    }
    std::string tail(utf8_bytes_per_unit, '\0');
    tail.resize(finish_utf16(decoder, reinterpret_cast<unsigned char*>(tail.data())));
    return out + tail;
}

TEST_P(Decoder, GivesTheUtf8) {
    const auto& [c, big_endian] = GetParam();
    const std::string bytes = utf16(c.units, big_endian) + odd_byte_for(c.odd_byte);
    for (std::size_t k = 0; k < ways().count; ++k) {
        SCOPED_TRACE(ways().ways[k]->name);
        EXPECT_EQ(decode_whole(bytes, big_endian, ways().ways[k]->decode_utf16_units), c.utf8);
    }
}

TEST_P(Decoder, GivesTheSameUtf8InAnyStretchesAndRoom) {
    const auto& [c, big_endian] = GetParam();
    const std::string bytes = utf16(c.units, big_endian) + odd_byte_for(c.odd_byte);
    for (std::size_t k = 0; k < ways().count; ++k) {
        for (const std::size_t stretch : {1U, 2U, 3U, 5U, 8U}) {
            for (const std::size_t room : {utf8_bytes_per_unit, utf8_bytes_per_unit + 1, 64UL}) {
                SCOPED_TRACE(std::string(ways().ways[k]->name) + ", stretches of " +
                             std::to_string(stretch) + ", room " + std::to_string(room));
                EXPECT_EQ(decode_in_steps(bytes, big_endian, stretch, room,
                                          ways().ways[k]->decode_utf16_units),
                          c.utf8);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Encoding, Decoder,
                         ::testing::Combine(::testing::ValuesIn(kDecodeCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<decode_case, bool>>& param) {
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) ? "BigEndian" : "LittleEndian");
                         });

// ASCII goes many units at a time (four, sixteen or thirty-two, by the
// way): one unit that is not ASCII at every place in a run, and every run
// length past two groups of the widest step, so that no group hides it or
// loses a byte around it. Each of the others is ASCII but for one bit, or
// passes for ASCII in the other byte order.
TEST(Decoder, OneOtherUnitAnywhereInAsciiRuns) {
    const std::vector<std::uint16_t> others = {0x80, 0x100, 0x4100, 0x8041, 0xD800, 0xDC00};
    for (std::size_t way = 0; way < ways().count; ++way) {
        for (const bool big_endian : {false, true}) {
            for (std::size_t length = 1; length <= 70; ++length) {
                for (std::size_t place = 0; place < length; ++place) {
                    for (const std::uint16_t other : others) {
                        std::vector<std::uint16_t> units;
                        std::string expected;
                        for (std::size_t k = 0; k < length; ++k) {
                            const auto ascii = static_cast<std::uint16_t>('a' + k % 26);
                            units.push_back(k == place ? other : ascii);
                            if (k != place) {
                                expected += static_cast<char>(ascii);
                            } else if (other == 0x80) {
                                expected += "\xC2\x80";
                            } else if (other == 0x100) {
                                expected += "\xC4\x80";
                            } else if (other == 0x4100) {
                                expected += "\xE4\x84\x80";
                            } else if (other == 0x8041) {
                                expected += "\xE8\x81\x81";
                            } else {
                                expected += replacement;
                            }
                        }
                        SCOPED_TRACE(std::string(ways().ways[way]->name) + ", length " +
                                     std::to_string(length) + ", place " + std::to_string(place) +
                                     ", unit " + std::to_string(other) +
                                     (big_endian ? ", big-endian" : ", little-endian"));
                        ASSERT_EQ(decode_whole(utf16(units, big_endian), big_endian,
                                               ways().ways[way]->decode_utf16_units),
                                  expected);
                    }
                }
            }
        }
    }
}

// A surrogate pair at every place among units that the steps take a
// register at a time (ASCII, two-byte, three-byte), so that it stands
// across every bound of a register: the pair is one character, and the
// units around it keep their bytes.
TEST(Decoder, APairAcrossEveryRegisterBound) {
    const std::vector<std::pair<std::uint16_t, std::string>> backgrounds = {
        {'a', "a"}, {0xE9, "\xC3\xA9"}, {0x66F2, "\xE6\x9B\xB2"}};
    for (std::size_t way = 0; way < ways().count; ++way) {
        for (const bool big_endian : {false, true}) {
            for (const auto& [background, background_utf8] : backgrounds) {
                for (std::size_t length = 2; length <= 70; ++length) {
                    for (std::size_t place = 0; place + 1 < length; ++place) {
                        std::vector<std::uint16_t> units(length, background);
                        units[place] = 0xD83C;
                        units[place + 1] = 0xDFB5;
                        std::string expected;
                        for (std::size_t k = 0; k < length; ++k) {
                            if (k == place) {
                                expected += "\xF0\x9F\x8E\xB5";
                            } else if (k != place + 1) {
                                expected += background_utf8;
                            }
                        }
                        SCOPED_TRACE(std::string(ways().ways[way]->name) + ", length " +
                                     std::to_string(length) + ", place " + std::to_string(place) +
                                     ", background " + std::to_string(background) +
                                     (big_endian ? ", big-endian" : ", little-endian"));
                        ASSERT_EQ(decode_whole(utf16(units, big_endian), big_endian,
                                               ways().ways[way]->decode_utf16_units),
                                  expected);
                    }
                }
            }
        }
    }
}

// The units a step must take, as the rule says it, one by one: up to the
// first surrogate that is not a pair's, the end, or the first character
// whose UTF-8 does not fit.
units_decoded units_by_the_rule(const std::vector<std::uint16_t>& units, std::size_t room,
                                std::string& utf8) {
    units_decoded want;
    for (std::size_t k = 0; k < units.size(); ++k) {
        const std::uint16_t unit = units[k];
        const bool pair = unit >= 0xD800 && unit < 0xDC00 && k + 1 < units.size() &&
                          units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF;
        const std::size_t length = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if ((!pair && unit >= 0xD800 && unit <= 0xDFFF) || room - want.written < length) {
            break;
        }
        if (pair) {
            const std::uint32_t c = 0x10000 + ((unit - 0xD800U) << 10) + (units[k + 1] - 0xDC00U);
            utf8 += static_cast<char>(0xF0 | c >> 18);
            utf8 += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
            ++k;
            ++want.units;
        } else if (length == 1) {
            utf8 += static_cast<char>(unit);
        } else if (length == 2) {
            utf8 += static_cast<char>(0xC0 | unit >> 6);
            utf8 += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | unit >> 12);
            utf8 += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (unit & 0x3F));
        }
        ++want.units;
        want.written += length;
    }
    return want;
}

// Each way's step for the units between lone surrogates by itself (the plain one
// among them): it takes exactly the units the rule gives, each as its UTF-8,
// and writes nothing past its room. Runs of every length up to past two
// groups of the widest register, at odd addresses too, with one unit of
// every kind (two or three bytes, a lone surrogate, a pair, one that passes
// for ASCII in the other byte order, the edges of each length) at every place among
// ASCII, or among units of another length, and room of every size around
// the bytes they need.
TEST(Decoder, EveryWaysUnitsStepTakesExactlyWhatTheRuleGives) {
    const std::vector<std::uint16_t> others = {0x80,   0x100,  0x7F00, 0x8000, 0xFF7F, 0x0180,
                                               0x7FF,  0x800,  0xD7FF, 0xD800, 0xDBFF, 0xDC00,
                                               0xDFFF, 0xE000, 0xFFFF, 0x4100, 0xD83C};
    // ASCII, two bytes, three bytes, and three bytes that pass for ASCII
    // in the other byte order (their low bytes 0).
    const std::vector<std::uint16_t> backgrounds = {'a', 0xE9, 0x66F2, 0x4E00};
    for (std::size_t way = 0; way < ways().count; ++way) {
        const utf16_units_decoder step = ways().ways[way]->decode_utf16_units;
        ASSERT_NE(step, nullptr);
        for (const bool big_endian : {false, true}) {
            for (const std::uint16_t background : backgrounds) {
                // Past two of the widest ASCII registers; past four of the
                // eight units taken at once where they are not ASCII.
                for (std::size_t length = 0; length <= (background == 'a' ? 80U : 40U); ++length) {
                    for (std::size_t place = 0; place <= length; ++place) {
                        for (std::size_t other = 0; other < (place == length ? 1 : others.size());
                             ++other) {
                            std::vector<std::uint16_t> units;
                            for (std::size_t k = 0; k < length; ++k) {
                                units.push_back(
                                    k == place ? others[other]
                                    : background == 'a'
                                        ? static_cast<std::uint16_t>(k * 7 % 128)
                                        : static_cast<std::uint16_t>(
                                              background +
                                              (k % 5 << (background == 0x4E00 ? 8 : 0))));
                            }
                            // 0xD83C begins a pair, but at the end.
                            if (place + 1 < length && others[other] == 0xD83C) {
                                units[place + 1] = 0xDFB5;
                            }
                            // At an odd address too: the step loads unaligned.
                            const std::size_t shift = length % 3;
                            const std::string bytes =
                                std::string(shift, '\x55') + utf16(units, big_endian);
                            std::string all;
                            units_by_the_rule(units, 3 * length, all);
                            // Room for all, and room that runs out around the
                            // unit at the place.
                            const std::size_t at_place = place == length ? all.size() : [&] {
                                std::string before;
                                units_by_the_rule(
                                    std::vector<std::uint16_t>(
                                        units.begin(),
                                        units.begin() + static_cast<std::ptrdiff_t>(place)),
                                    3 * length, before);
                                return before.size();
                            }();
                            for (const std::size_t room :
                                 {all.size() + 40, all.size(), at_place + 2, at_place + 1, at_place,
                                  at_place == 0 ? 0 : at_place - 1}) {
                                std::string want_bytes;
                                const units_decoded want =
                                    units_by_the_rule(units, room, want_bytes);
                                std::string out(room + 40, '\xAA');
                                auto* to = reinterpret_cast<unsigned char*>(out.data());
                                const units_decoded got =
                                    step(bytes_of(bytes) + shift, length, to, room, big_endian);
                                const auto where = [&] {
                                    return std::string(ways().ways[way]->name) + ", length " +
                                           std::to_string(length) + ", place " +
                                           std::to_string(place) + ", unit " +
                                           std::to_string(others[other]) + ", background " +
                                           std::to_string(background) + ", room " +
                                           std::to_string(room) +
                                           (big_endian ? ", big-endian" : ", little-endian");
                                };
                                ASSERT_EQ(got.units, want.units) << where();
                                ASSERT_EQ(got.written, want.written) << where();
                                ASSERT_EQ(out.substr(0, got.written), want_bytes) << where();
                                ASSERT_EQ(out.substr(room), std::string(40, '\xAA'))
                                    << "wrote past its room, " << where();
                            }
                        }
                    }
                }
            }
        }
    }
}

// Long text of every kind of unit (mostly ASCII, as pax files are; two- and
// three-byte characters, pairs, lone surrogates), in stretches and rooms of
// many sizes: every way's decoding is the plain decoder's, byte for byte.
TEST(Decoder, EveryWayDecodesAsThePlainDecoder) {
    std::mt19937 random(20270103);
    for (int text = 0; text < 40; ++text) {
        std::vector<std::uint16_t> units;
        const int ascii_share = 80 + text % 20;
        for (int k = 0; k < 3000; ++k) {
            const auto pick = static_cast<int>(random() % 100);
            if (pick < ascii_share) {
                units.push_back(static_cast<std::uint16_t>(random() % 128));
            } else {
                static const std::uint16_t kinds[] = {0x80,   0x7FF,  0x4E00, 0xD83C,
                                                      0xDFB5, 0xFFFD, 0x0100, 0x7F00};
                units.push_back(
                    static_cast<std::uint16_t>(kinds[random() % std::size(kinds)] + random() % 4));
            }
        }
        for (const bool big_endian : {false, true}) {
            const std::string bytes = utf16(units, big_endian) + odd_byte_for(text % 2 == 1);
            const std::string plain = decode_whole(bytes, big_endian);
            for (std::size_t way = 0; way < ways().count; ++way) {
                const utf16_units_decoder step = ways().ways[way]->decode_utf16_units;
                SCOPED_TRACE(std::string(ways().ways[way]->name) + ", text " +
                             std::to_string(text));
                ASSERT_EQ(decode_whole(bytes, big_endian, step), plain);
                const std::size_t stretch = 1 + random() % 300;
                const std::size_t room = utf8_bytes_per_unit + random() % 200;
                ASSERT_EQ(decode_in_steps(bytes, big_endian, stretch, room, step), plain);
            }
        }
    }
}

// --- The reader ----------------------------------------------------------

raw_read r(std::string bytes) {
    return raw_read{std::move(bytes), false};
}

// Text as UTF-16 of either order, each byte taken as the character of that
// number (the texts here are ASCII), after the mark.
std::string utf16_text(const std::string& text, bool big_endian) {
    std::vector<std::uint16_t> units;
    for (const char c : text) {
        units.push_back(static_cast<unsigned char>(c));
    }
    return (big_endian ? "\xFE\xFF" : "\xFF\xFE") + utf16(units, big_endian);
}

const std::string le_line = utf16_text("#001:1000\r\n", false).substr(2);

const fakes::read_case kReaderCases[] = {
    {"Utf8MarkSkipped", {r("\xEF\xBB\xBF#001:1000\r\n")}, false, {"#001:1000\n"}, 2},
    {"OnlyAUtf8Mark", {r("\xEF\xBB\xBF")}, false, {}, 2},
    {"OnlyAUtf16Mark", {r("\xFF\xFE")}, false, {}, 2},
    {"Utf8MarkAloneInTheFirstRead",
     {r("\xEF\xBB\xBF"), r("#001:1000\n")},
     false,
     {"#001:1000\n"},
     3},
    {"Utf8MarkSplitOverThreeReads",
     {r("\xEF"), r("\xBB"), r("\xBF#001:1000\n")},
     false,
     {"#001:1000\n"},
     4},
    {"Utf16MarkSplitOverTwoReads", {r("\xFF"), r("\xFE" + le_line)}, false, {"#001:1000\n"}, 3},
    {"BeginningOfAMarkThenTheEnd", {r("\xEF\xBB")}, false, {"\xEF\xBB"}, 2},
    {"BeginningOfAMarkThenAFailure", {r("\xFF"), fakes::failing_read()}, false, {"\xFF"}, 2, true},
    {"Utf8MarkTwice", {r("\xEF\xBB\xBF\xEF\xBB\xBF#\n")}, false, {"\xEF\xBB\xBF#\n"}, 2},
    // Typed input keeps every byte: no mark is looked for on a device.
    {"DeviceKeepsTheMark",
     {r("\xEF\xBB\xBF#001:1000\n"), r("\xFF\xFE#\n")},
     true,
     {"\xEF\xBB\xBF#001:1000\n", "\xFF\xFE#\n"},
     3},
    // The 0x1A rule and CR LF apply to the UTF-8: the unit 0x1A ends the
    // input, 0x1A as half of another unit does not; CR and LF units fold.
    {"Utf16CtrlZEndsTheInput",
     {r(utf16_text("#001:1000\n\x1A#002:1000\n", false)), r("never read")},
     false,
     {"#001:1000\n"},
     1},
    {"Utf16CtrlZByteInsideAUnit",
     {r("\xFF\xFE" + utf16({'#', 0x1A41, '\n', 0x411A, '\n'}, false))},
     false,
     {"#\xE1\xA9\x81\n", "\xE4\x84\x9A\n"},
     2},
    {"Utf16CrLfSplitOverReads",
     {r(utf16_text("#001:1000\r", true)), r(utf16_text("\n", true).substr(2))},
     false,
     {"#001:1000\n"},
     3},
    // The bytes after FF FE are read as UTF-16 even where they are not.
    {"Utf16MarkBeforeUtf8Text",
     {r("\xFF\xFE#001:1000\r\n")},
     false,
     {"\xE3\x80\xA3\xE3\x84\xB0\xE3\x84\xBA\xE3\x80\xB0\xE0\xB4\xB0" + replacement},
     2},
    // A UTF-16 line of more than 255 bytes of UTF-8 is cut in UTF-8 bytes,
    // even inside a character.
    {"Utf16LongLineCutInUtf8",
     {r("\xFF\xFE" + utf16(std::vector<std::uint16_t>(128, 0xE9), false) +
        utf16({'#', '0', '0', '2', ':', '1', '\n'}, false))},
     false,
     {[] {
          std::string first;
          for (int k = 0; k < 128; ++k) {
              first += "\xC3\xA9";
          }
          return first.substr(0, 255);
      }(),
      "\xA9#002:1\n"},
     2},
    // A failed read ends the UTF-16 input there; the half unit before it
    // stands for a character.
    {"Utf16ReadFailureMidUnit",
     {r("\xFF\xFE#\0a"s), fakes::failing_read(), r("never read")},
     false,
     {"#" + replacement},
     2,
     true},
};

class EncodedReader : public ::testing::TestWithParam<fakes::read_case> {};

TEST_P(EncodedReader, GivesThePieces) {
    fakes::expect_read_case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Reader, EncodedReader, ::testing::ValuesIn(kReaderCases),
                         fakes::case_name{});

// ASCII text of every kind of line (CR LF, lone CR, long lines, 0x1A, NUL),
// with a UTF-8 mark or in UTF-16 of either order, cut into reads of many
// sizes (so that units, pairs and marks fall across reads): the pieces of
// the text itself.
TEST(EncodedReader, AnyEncodingGivesThePiecesOfTheText) {
    std::string text = "#001:1000\r\n\r\nab\rcd\r\r\n#002:12345678\n"s + "#003:\0\0\n"s;
    text += "#004:" + std::string(300, 'x') + "\r\n";
    text += std::string(254, 'y') + "\r\n" + std::string(255, 'z') + "\r\n";
    text += "#005:1000\r";
    const std::string with_end = text + "\r\n#006:1000\n\x1A#007:1000\n";
    for (const std::string& plain : {text, with_end}) {
        std::vector<std::string> expected;
        {
            fakes::read_script script{{r(plain)}};
            pax_file pax;
            fakes::open_scripted(pax, script, false);
            expected = fakes::read_all_piece_bytes(pax);
        }
        ASSERT_GT(expected.size(), 8U);
        const std::string encodings[] = {"\xEF\xBB\xBF" + plain, utf16_text(plain, false),
                                         utf16_text(plain, true)};
        for (const std::string& encoded : encodings) {
            for (const std::size_t step : {0U, 1U, 2U, 3U, 5U, 7U, 256U, 511U}) {
                SCOPED_TRACE("reads of " + std::to_string(step) + " bytes of " +
                             fakes::hex(encoded.substr(0, 4)) + "...");
                fakes::read_script script{fakes::split_into_reads(encoded, step)};
                pax_file pax;
                fakes::open_scripted(pax, script, false);
                EXPECT_EQ(fakes::read_all_piece_bytes(pax), expected);
                EXPECT_FALSE(pax.in.failed);
            }
        }
    }
}

// More UTF-16 than one block holds once it is UTF-8 (three bytes a unit),
// and more than one raw read: nothing is lost or doubled where the decoded
// bytes fill a block.
TEST(EncodedReader, Utf16OfManyBlocks) {
    std::string text;
    std::vector<std::uint16_t> units = {0xFEFF};
    for (unsigned line = 0; text.size() < 3 * input_block_size; ++line) {
        // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict)
        // on a sum that starts with a literal.
        std::string data = "#";
        data += std::to_string(100 + line % 900);
        data += ":";
        data += std::to_string(1000 + line % 9000);
        data += "\r\n";
        for (const char c : data) {
            units.push_back(static_cast<unsigned char>(c));
        }
        text += data.substr(0, data.size() - 2) + "\n";
        // A title line of characters of three UTF-8 bytes.
        const unsigned title = line % 40;
        for (unsigned k = 0; k < title; ++k) {
            const unsigned c = 0x6000 + line % 0x1000 + k;
            units.push_back(static_cast<std::uint16_t>(c));
            text += static_cast<char>(0xE0 | c >> 12);
            text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
        units.push_back('\n');
        text += "\n";
    }
    fakes::read_script expected_script{{r(text)}};
    pax_file expected_pax;
    fakes::open_scripted(expected_pax, expected_script, false);
    const std::vector<std::string> expected = fakes::read_all_piece_bytes(expected_pax);
    for (const bool big_endian : {false, true}) {
        fakes::read_script script{{r(utf16(units, big_endian))}};
        pax_file pax;
        fakes::open_scripted(pax, script, false);
        EXPECT_EQ(fakes::read_all_piece_bytes(pax), expected);
    }
}

}  // namespace
}  // namespace pax2vok
