// One device named as both files. Only a regular file can be lost by being
// emptied before it is read, so only a regular file named twice is refused:
// a device named twice converts as any two names would.
#include <unistd.h>

#include "exe_run.h"
#include "terminal.h"

namespace pax2vok::e2e {
namespace {

struct same_device_case {
    const char* name;
    std::string pax;
    std::string vok;
    // The same on Windows.
    std::string windows_pax;
    std::string windows_vok;
};

void PrintTo(const same_device_case& c, std::ostream* os) {
    *os << c.name;
}

// The null device reads as empty and takes every byte: a run with no data
// line, whatever the names.
const same_device_case kNullDeviceCases[] = {
    {"NullDeviceByOneName", "/dev/null", "/dev/null", "NUL", "NUL"},
    {"NullDeviceByTwoNames", "/dev/null", "/dev/../dev/null", "NUL", "nul"},
};

class NullDeviceAsBothFiles : public ExeTest,
                              public ::testing::WithParamInterface<same_device_case> {};

TEST_P(NullDeviceAsBothFiles, Converts) {
    const same_device_case& c = GetParam();
    const exe_result r = has_posix_devices() ? run({c.pax, "120", c.vok})
                                             : run({c.windows_pax, "120", c.windows_vok});
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
    EXPECT_TRUE(same_bytes("standard output", r.out, ""));
}

INSTANTIATE_TEST_SUITE_P(SameDevice, NullDeviceAsBothFiles, ::testing::ValuesIn(kNullDeviceCases),
                         case_name{});

// A terminal named twice: the typed lines are the pax file, and the vok file
// goes back to the same terminal, where it is read exactly.
TEST_F(ExeTest, TerminalAsBothFilesConverts) {
    if (!has_terminals()) {
        GTEST_SKIP() << typed_input_under_wine;
    }
    terminal tty;
    ASSERT_GE(tty.slave, 0);
    tty.canonical_plain_input();
    tty.no_output_processing();
    tty.type("#001:1000\n#002:12345678\n\x04");
    const exe_result r = run({tty.slave_name, "120", tty.slave_name});
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(same_bytes("standard error", r.err, ""));
    EXPECT_TRUE(same_bytes("standard output", r.out, "#001:1000:9\r\n#002:12345678:13\r\n"));
    const std::string vok = "120\r\n10000000\r\n12345678\r\n\r\n";
    EXPECT_TRUE(same_bytes("vok file on the terminal", tty.read_master(vok.size()), vok));
}

}  // namespace
}  // namespace pax2vok::e2e
