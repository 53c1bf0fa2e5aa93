// The choice of a way, and the line-end listers of every way this machine
// runs held against the model: after a lister has run over a span, the
// bytes with each folded CR dropped are the model's folding of the span, and
// the offsets listed are those of the LF bytes that end the model's pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fake_io.h"
#include "kernels/ways.h"
#include "pax_model.h"
#include "text_stream.h"

namespace pax2vok {
namespace {

using fakes::guarded_memory;
using namespace std::string_view_literals;

const kernels::way_list& ways() {
    return kernels::ways_this_machine_runs();
}

std::size_t place_in_order(const char* name) {
    std::size_t at = 0;
    while (at < std::size(kernels::way_order) && std::strcmp(kernels::way_order[at], name) != 0) {
        ++at;
    }
    return at;
}

// The last way of the list (the portable one) is always there, last; each
// way once.
TEST(Ways, PortableLastAndEachOnce) {
    ASSERT_GE(ways().count, 1U);
    EXPECT_STREQ(ways().ways[ways().count - 1]->name,
                 kernels::way_order[std::size(kernels::way_order) - 1]);
    for (std::size_t a = 0; a < ways().count; ++a) {
        for (std::size_t b = a + 1; b < ways().count; ++b) {
            EXPECT_STRNE(ways().ways[a]->name, ways().ways[b]->name);
        }
    }
}

// A name can only refuse ways: it gives the best way this machine runs at or
// below the one named, never one the machine does not run.
TEST(Ways, ANameOnlyRefuses) {
    EXPECT_EQ(&kernels::best_way_allowed(nullptr), ways().ways[0]);
    EXPECT_EQ(&kernels::best_way_allowed(kernels::way_order[0]), ways().ways[0]);
    for (const char* const name : kernels::way_order) {
        SCOPED_TRACE(name);
        const kernels::way* expected = nullptr;
        for (std::size_t k = 0; k < ways().count && expected == nullptr; ++k) {
            if (place_in_order(ways().ways[k]->name) >= place_in_order(name)) {
                expected = ways().ways[k];
            }
        }
        EXPECT_EQ(&kernels::best_way_allowed(name), expected);
    }
    EXPECT_EQ(&kernels::best_way_allowed("no such way"), ways().ways[ways().count - 1]);
}

// Where the processor is known (CI runs these tests under an emulated one
// without AVX2), PAX2VOK_EXPECT_WAYS names the ways it must run, best first.
TEST(Ways, AreThoseThisProcessorIsKnownToRun) {
    const char* const expected = std::getenv("PAX2VOK_EXPECT_WAYS");
    if (expected == nullptr) {
        GTEST_SKIP() << "PAX2VOK_EXPECT_WAYS is not set";
    }
    std::string names;
    for (std::size_t k = 0; k < ways().count; ++k) {
        if (k != 0) {
            names += ' ';
        }
        names += ways().ways[k]->name;
    }
    EXPECT_EQ(names, expected);
}

// Every way this build has (instruction_sets.h) is in the dispatcher's list,
// in the order of the list of ways, under its own name; CMake read the same
// list (PAX2VOK_LISTED_WAYS), and found the same ways built, which the
// end-to-end suite runs, the best by default and each other through
// PAX2VOK_WAYS (PAX2VOK_E2E_WAYS, the best first). A way that CMake missed
// would be built into no library, or pass every other test untested.
TEST(Ways, EveryWayBuiltIsOfferedOrderedAndTested) {
    const kernels::way_list built = kernels::ways_this_build_has();
    ASSERT_EQ(built.count, std::size(kernels::built_way_names));
    std::string built_names;
    std::size_t last_place = 0;
    for (std::size_t k = 0; k < built.count; ++k) {
        const char* const name = kernels::built_way_names[k];
        SCOPED_TRACE(name);
        EXPECT_STREQ(built.ways[k]->name, name);
        const std::size_t place = place_in_order(name);
        ASSERT_LT(place, std::size(kernels::way_order)) << "missing from way_order";
        EXPECT_GE(place, last_place) << "out of way_order's order";
        last_place = place;
        built_names += k == 0 ? "" : " ";
        built_names += name;
    }
    EXPECT_EQ(built_names, PAX2VOK_E2E_WAYS);
    std::string listed_names;
    for (const char* const name : kernels::way_order) {
        listed_names += listed_names.empty() ? "" : " ";
        listed_names += name;
    }
    EXPECT_EQ(listed_names, PAX2VOK_LISTED_WAYS);
    // The ways this processor runs are among them, in their order, and a
    // run held to one of them takes it.
    std::size_t next_built = 0;
    for (std::size_t k = 0; k < ways().count; ++k) {
        while (next_built < built.count && built.ways[next_built] != ways().ways[k]) {
            ++next_built;
        }
        EXPECT_LT(next_built, built.count) << ways().ways[k]->name;
        EXPECT_EQ(&kernels::best_way_allowed(ways().ways[k]->name), ways().ways[k]);
    }
}

guarded_memory& lister_memory() {
    static guarded_memory memory(2 * line_end_span + guarded_memory::slack);
    return memory;
}

// Bytes in which line ends of both kinds, lone CRs and their neighbours come
// often.
std::string random_bytes(std::mt19937& engine, std::size_t size) {
    static constexpr std::string_view parts[] = {"\r\n"sv, "\n"sv,        "\r"sv,   "\r\r\n"sv,
                                                 "a"sv,    "#001:1000"sv, "\n\n"sv, "\0"sv,
                                                 "\x1A"sv, "\xFF"sv,      "\r\r"sv, "xyz"sv};
    std::string bytes;
    while (bytes.size() < size) {
        bytes += parts[engine() % std::size(parts)];
    }
    bytes.resize(size);
    return bytes;
}

// Runs a lister over [from, stop) of bytes laid out in guarded memory (byte
// from - 1 included, which the lister may fold), with the slack behind stop
// zero as the input block keeps it; says what is wrong.
std::string check_lister(const kernels::way& way, const std::string& bytes, std::size_t from,
                         std::size_t stop) {
    unsigned char* const buffer = lister_memory().lay_out(bytes.substr(0, stop), stop);
    if (buffer == nullptr) {
        return "no guarded memory";
    }
    const std::string before(reinterpret_cast<const char*>(buffer), stop + guarded_memory::slack);
    constexpr std::uint32_t untouched = 0xDEADBEEF;
    std::vector<std::uint32_t> list(line_end_span + 64, untouched);
    const std::uint32_t* const end = way.list_line_ends(buffer, from, stop, list.data());
    const auto count = static_cast<std::size_t>(end - list.data());

    // The model's pieces of [from, stop) that end in a LF.
    std::vector<std::uint32_t> expected;
    std::size_t at = from;
    for (const model::piece& p : model::cut_pieces(before.substr(from, stop - from))) {
        at += p.bytes.size();
        if (p.bytes.back() == '\n') {
            expected.push_back(static_cast<std::uint32_t>(at - 1));
        }
    }
    if (std::vector<std::uint32_t>(list.data(), list.data() + count) != expected) {
        return "listed " + std::to_string(count) + " line feeds where the model has " +
               std::to_string(expected.size());
    }
    for (std::size_t k = count + 8; k < list.size(); ++k) {
        if (list[k] != untouched) {
            return "stored past the list and its eight spare places";
        }
    }
    // The bytes from from - 1 to stop with the folded CRs dropped.
    std::string folded;
    std::size_t next = 0;
    for (std::size_t k = from - 1; k < stop; ++k) {
        const bool is_listed = next < count && list[next] == k;
        next += is_listed ? 1 : 0;
        const bool folded_cr = k + 1 < stop && buffer[k] == '\n' && before[k] == '\r' &&
                               next < count && list[next] == k + 1;
        if (!folded_cr) {
            folded += static_cast<char>(buffer[k]);
        }
    }
    const std::string want = model::fold_line_ends(before.substr(from - 1, stop - from + 1));
    if (folded != want) {
        return "the folded bytes\n" + fakes::hex(folded) + "\nwhere the model has\n" +
               fakes::hex(want);
    }
    if (std::memcmp(buffer + stop, before.data() + stop, guarded_memory::slack) != 0) {
        return "changed a byte past stop";
    }
    return "";
}

TEST(LineEndListers, AgreeWithTheModelOnRandomSpans) {
    for (std::uint32_t index = 0; index < 3000; ++index) {
        const std::uint32_t seed = 0x11570000U + index;
        std::mt19937 engine(seed);
        const std::size_t size = 2 + engine() % (engine() % 8 == 0 ? line_end_span + 100 : 300);
        const std::string bytes = random_bytes(engine, size + guarded_memory::slack);
        // A span of whole chunks or not, from byte 1 or later (byte 0 stands
        // for the last byte of the block before).
        const std::size_t from = 1 + engine() % std::min<std::size_t>(size - 1, 70);
        std::size_t stop = from + 1 + engine() % (size - from);
        stop = std::min(stop, from + line_end_span);
        for (std::size_t k = 0; k < ways().count; ++k) {
            const std::string problem = check_lister(*ways().ways[k], bytes, from, stop);
            if (!problem.empty()) {
                FAIL() << ways().ways[k]->name << ", case " << index << " (seed " << seed
                       << "), span [" << from << ", " << stop << "): " << problem;
            }
        }
    }
}

}  // namespace
}  // namespace pax2vok
