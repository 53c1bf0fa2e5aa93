// The snapshot the refusal tests compare folders with: it must see every
// change a run could make, also one made through a link.
#include <filesystem>
#include <map>
#include <string>

#include "exe_run.h"

namespace pax2vok::e2e {
namespace {

using Snapshot = ExeTest;

// The folder of the refusal tests: files, and links to them beside them.
void lay_out(const std::string& folder, const std::string& outside) {
    write_file(folder + "/in.pax", "#001:1000\r\n");
    write_file(folder + "/old.vok", "old contents\r\n");
    write_file(outside, "outside\r\n");
    std::filesystem::create_symlink("in.pax", folder + "/link.pax");
    std::filesystem::create_symlink("old.vok", folder + "/link.vok");
    std::filesystem::create_symlink(outside, folder + "/far.vok");
    std::filesystem::create_directory(folder + "/sub");
    std::filesystem::create_symlink("../old.vok", folder + "/sub/up.vok");
}

TEST_F(Snapshot, KeysEachEntryByItsOwnName) {
    const std::string outside = folder() + "/../outside.vok";
    lay_out(folder(), outside);
    const auto entries = snapshot(folder());
    std::map<std::string, std::string> expected = {
        {"in.pax", "file 420: #001:1000\r\n"},
        {"old.vok", "file 420: old contents\r\n"},
        {"link.pax", "link to in.pax, a file: #001:1000\r\n"},
        {"link.vok", "link to old.vok, a file: old contents\r\n"},
        {"far.vok", "link to " + outside + ", a file: outside\r\n"},
        {"sub", "folder"},
        {"sub/up.vok", "link to ../old.vok, a file: old contents\r\n"},
    };
    // The modes as the umask left them.
    for (const char* name : {"in.pax", "old.vok"}) {
        const auto mode = static_cast<unsigned>(std::filesystem::status(at(name)).permissions());
        expected[name].replace(std::string("file ").size(), 3, std::to_string(mode));
    }
    EXPECT_EQ(entries, expected);
}

// A change made through each link shows, in the entry of the file and in
// the entry of the link.
TEST_F(Snapshot, SeesAChangeMadeThroughALink) {
    const std::string outside = folder() + "/../outside.vok";
    lay_out(folder(), outside);
    for (const char* link : {"link.vok", "sub/up.vok", "far.vok", "link.pax"}) {
        SCOPED_TRACE(link);
        const auto before = snapshot(folder());
        write_file(at(link), std::string("changed through ") + link);
        const auto after = snapshot(folder());
        ASSERT_EQ(after.size(), before.size());
        EXPECT_NE(after.at(link), before.at(link));
        std::size_t changed = 0;
        for (const auto& [name, what] : before) {
            changed += after.at(name) != what ? 1U : 0U;
        }
        // The file and every link to it, or the outside file's one link.
        EXPECT_GE(changed, std::string(link) == "far.vok" ? 1U : 2U);
    }
    const auto before = snapshot(folder());
    std::filesystem::remove(at("old.vok"));
    const auto after = snapshot(folder());
    EXPECT_EQ(after.count("old.vok"), 0U);
    EXPECT_EQ(after.at("link.vok"), "link to old.vok, nothing");
}

}  // namespace
}  // namespace pax2vok::e2e
