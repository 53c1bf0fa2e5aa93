// UTF-16 pax files of either byte order through the whole conversion,
// against the model: ASCII text in which one code unit is no ASCII, of each
// kind of unit whose bytes an ASCII test could misread (a low byte at or
// above 0x80, a high byte that is an ASCII byte itself, '#', ':' or LF among
// them, a surrogate), and runs of units whose bytes in the other order are
// ASCII text, standing at each place of the runs of units that the ways'
// decoders take at once, in a data line's token and in a line of text, by
// every way. Every unit must come out as its own character.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "memory_run.h"
#include "pax_model.h"
#include "vok_checks.h"

namespace pax2vok::model {
namespace {

std::string as_utf16(const std::string& ascii, bool big_endian) {
    std::string bytes;
    for (const char c : ascii) {
        const char unit[2] = {big_endian ? '\0' : c, big_endian ? c : '\0'};
        bytes.append(unit, 2);
    }
    return bytes;
}

std::string unit_bytes(std::uint32_t unit, bool big_endian) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    return big_endian ? std::string{high, low} : std::string{low, high};
}

// The units of each byte order whose bytes, read in the other order, are
// the ASCII text given: CJK characters for the most part (U+2300 for '#').
std::vector<std::uint32_t> swapped(const std::string& ascii) {
    std::vector<std::uint32_t> units;
    for (const char c : ascii) {
        units.push_back(static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8);
    }
    return units;
}

TEST(Utf16Units, EachComesOutAsItsCharacterWhereverItStands) {
    // Units next to ASCII (0x80, 0xFF, 0x100), with an ASCII byte for a
    // high byte ('#', ':', LF, 'A') and a zero or ASCII low byte, both
    // bytes alike, and the halves of a pair (alone, each is U+FFFD); and
    // runs of units that read in the other byte order would be a data line
    // or four letters.
    const std::vector<std::vector<std::uint32_t>> runs = {
        {0x0080},       {0x00FF}, {0x0100}, {0x2300}, {0x3A00},
        {0x0A00},       {0x4100}, {0x4123}, {0x2323}, {0x7F7F},
        {0x8000},       {0xFF00}, {0xD83C}, {0xDFB5}, swapped("#001:1000\n"),
        swapped("ABCD")};
    const std::string lines = "#001:1000\n#002:12345678\n";
    for (const bool big_endian : {false, true}) {
        const std::string mark = big_endian ? "\xFE\xFF" : "\xFF\xFE";
        for (const std::vector<std::uint32_t>& run : runs) {
            std::string run_bytes;
            for (const std::uint32_t unit : run) {
                run_bytes += unit_bytes(unit, big_endian);
            }
            // Every place of the runs that the ways take at once: four,
            // eight and sixteen units, and past two of the AVX2 way's 32.
            for (std::size_t place = 0; place < 70; ++place) {
                for (const bool in_token : {true, false}) {
                    // "#003:" and place cells, the run, then more cells; or
                    // a line of text of place letters, the run and more.
                    const std::string front = in_token ? "#003:" + std::string(place, '7')
                                                       : "title " + std::string(place, 't');
                    const std::string pax = mark + as_utf16(lines, big_endian) +
                                            as_utf16(front, big_endian) + run_bytes +
                                            as_utf16("56\n" + lines + lines, big_endian);
                    input in;
                    in.reads.push_back({pax});
                    const result expected = convert(in, 120);
                    for (std::size_t way = 0; way < ways_here().count; ++way) {
                        run_options options;
                        options.way = ways_here().ways[way];
                        const memory_run_result actual = run_in_memory(in, options);
                        if (actual.echo != expected.echo || actual.vok != expected.vok) {
                            FAIL() << ways_here().ways[way]->name << ", "
                                   << (big_endian ? "big" : "little") << "-endian units from "
                                   << std::hex << run[0] << std::dec << " (" << run.size()
                                   << ") after " << front.size() << " units of their line:\n"
                                   << describe_difference(expected.echo, actual.echo) << "\n"
                                   << describe_difference(expected.vok, actual.vok);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace pax2vok::model
