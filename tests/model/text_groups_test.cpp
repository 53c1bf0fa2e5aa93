// Data lines among long lines of text, through the whole conversion with
// every way, against the model. The finders pass over a group of bytes that
// holds no '#' whole, once a group has kept few data lines; here a data line
// stands at each place of such a group in turn, its '#' at every offset and
// its line start right after a group as well, after text enough for the
// groups to be tested, and past the first 4 KiB of the input (which the
// reader takes piece by piece). Every data line must be found, with its line
// start and the line ends after it.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "kernels/ways.h"
#include "memory_run.h"
#include "pax_model.h"
#include "text_stream.h"
#include "vok_checks.h"

namespace pax2vok::model {
namespace {

std::string repeated(const std::string& text, std::size_t times) {
    std::string bytes;
    for (std::size_t i = 0; i < times; ++i) {
        bytes += text;
    }
    return bytes;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

TEST(DataLinesAmongText, AreFoundAtEveryPlaceOfAGroup) {
    // Lines of text of 64 bytes, then 80, without a '#'.
    const std::string text =
        repeated(std::string(63, 'x') + "\n" + std::string(78, 'y') + "\r\n", 40);
    const std::string after = repeated("; " + std::string(97, 'z') + "\n", 6);
    // Twice the 256 bytes of a group, so that every place of one is met
    // whatever the groups' alignment.
    constexpr std::size_t places = 2 * 256;
    const kernels::way_list& ways = ways_here();
    for (std::size_t shift = 0; shift < places; ++shift) {
        // A line of shift + 1 bytes moves the data line along.
        const std::string pax = text + std::string(shift, 'w') + "\n" + "#001:1000\n" + after +
                                "#002:12345678\r\n" + after + "#003:abcd\n";
        input in;
        in.reads.push_back({pax});
        const result expected = convert(in, 120);
        ASSERT_EQ(expected.echo, "#001:1000:9\r\n#002:12345678:13\r\n#003:abcd:9\r\n")
            << "the model";
        for (std::size_t k = 0; k < ways.count; ++k) {
            run_options options;
            options.way = ways.ways[k];
            const memory_run_result actual = run_in_memory(in, options);
            if (actual.echo != expected.echo || actual.vok != expected.vok) {
                FAIL() << "way " << ways.ways[k]->name << ", the data line after " << shift + 1
                       << " bytes of its own line, " << count_of(actual.echo, "\r\n")
                       << " echo lines:\n"
                       << describe_difference(expected.echo, actual.echo) << "\n"
                       << describe_difference(expected.vok, actual.vok);
            }
        }
    }
}

}  // namespace
}  // namespace pax2vok::model
