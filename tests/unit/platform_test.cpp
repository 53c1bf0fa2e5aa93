// The system's layer (platform/platform.h) on real files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "temporary_files.h"

namespace pax2vok {
namespace {

using test_files::make_temporary_folder;

// A pax file that does not open says why: the system refused the name, or
// it is a folder; one that opens has no failure and its facts.
TEST(OpenForReading, SaysWhyItFailed) {
    char folder[] = "/tmp/pax2vok-open-XXXXXX";
    ASSERT_NE(make_temporary_folder(folder), nullptr);
    const std::string missing = std::string(folder) + "/missing.pax";
    const std::string present = std::string(folder) + "/present.pax";
    const int made = ::open(present.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(made, 0);
    ASSERT_EQ(::write(made, "#1\n", 3), 3);
    ::close(made);

    file_facts facts{};
    EXPECT_EQ(open_for_reading(missing.c_str(), facts), -1);
    EXPECT_EQ(facts.failure, open_failure::refused);
    facts = {};
    EXPECT_EQ(open_for_reading(folder, facts), -1);
    EXPECT_EQ(facts.failure, open_failure::folder);
    facts = {};
    const int fd = open_for_reading(present.c_str(), facts);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(facts.failure, open_failure::none);
    EXPECT_TRUE(facts.size_known);
    EXPECT_EQ(facts.size, 3U);
    ::close(fd);
    ::unlink(present.c_str());
    ::rmdir(folder);
}

}  // namespace
}  // namespace pax2vok
