// The system's layer (platform/platform.h) on real files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#if !defined(__wasi__)
#include <sys/wait.h>
#endif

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

// A read of a descriptor in non-blocking mode (a pipe a shell handed on that
// way) that finds nothing yet waits for the bytes: it is no read error. The
// writer is a process of its own that writes a moment later.
TEST(ReadDescriptor, WaitsOnANonBlockingPipe) {
#if defined(__wasi__)
    GTEST_SKIP() << "WASI makes no pipes and starts no processes";
#else
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::close(ends[0]);
        ::usleep(100 * 1000);
        const bool written = ::write(ends[1], "#1:x\n", 5) == 5;
        ::_exit(written ? 0 : 1);
    }
    ::close(ends[1]);
    unsigned char bytes[16] = {};
    EXPECT_EQ(read_descriptor(ends[0], bytes, sizeof bytes), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 5), "#1:x\n");
    EXPECT_EQ(read_descriptor(ends[0], bytes, sizeof bytes), 0);
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

}  // namespace
}  // namespace pax2vok
