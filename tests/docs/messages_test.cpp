// The documents against the program's own message table: every message that
// src/command_line.h declares, with the status it ends the run with, must
// stand in the README's table, in the man page's DIAGNOSTICS and in the
// Windows readme's table, word for word; and each of those lists may name no
// message the program does not have.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"

namespace pax2vok {
namespace {

std::string read_source(const std::string& path) {
    std::ifstream in(std::string(PAX2VOK_SOURCE_DIR) + "/" + path, std::ios::binary);
    EXPECT_TRUE(in) << path << " cannot be read";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The messages as the header states them: each `NAME_message = "TEXT\n";`,
// its line end left off. Read from the text, so that a message added there
// is looked for in the documents without a change here.
std::vector<std::string> program_messages() {
    const std::string header = read_source("src/command_line.h");
    const std::regex declaration(
        R"(inline constexpr const char\* \w+_message =\s*"([^"\\]*)\\n";)");
    std::vector<std::string> messages;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration);
         it != std::sregex_iterator(); ++it) {
        messages.push_back((*it)[1].str());
    }
    return messages;
}

// What a document lists: each message with the status it gives it.
struct listed {
    std::string message;
    std::string status;
};

// README.md: the rows "| STATUS | `MESSAGE` | WHEN |" of its table.
std::vector<listed> readme_messages() {
    const std::string text = read_source("README.md");
    const std::regex row(R"(\n\| (-?\d+) \| `([^`]+)` \|)");
    std::vector<listed> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), row);
         it != std::sregex_iterator(); ++it) {
        found.push_back({(*it)[2].str(), (*it)[1].str()});
    }
    return found;
}

// The man page: the tags `.TP` `.B "MESSAGE"` of its section DIAGNOSTICS,
// their roff minus signs read as the plain ones, each with the status the
// section's first lines give every message ("... and the exit status N.").
std::vector<listed> man_page_messages() {
    const std::string page = read_source("docs/pax2vok.1");
    const auto start = page.find("\n.SH DIAGNOSTICS\n");
    EXPECT_NE(start, std::string::npos) << "docs/pax2vok.1 has no section DIAGNOSTICS";
    if (start == std::string::npos) {
        return {};
    }
    const auto end = page.find("\n.SH ", start + 1);
    const std::string section = page.substr(start, end - start);
    std::smatch status;
    const bool states = std::regex_search(section, status, std::regex(R"(exit status (-?\d+)\.)"));
    EXPECT_TRUE(states) << "the man page's DIAGNOSTICS give no exit status";
    const std::regex tag(R"re(\n\.TP\n\.B "([^"]+)"\n)re");
    std::vector<listed> found;
    for (auto it = std::sregex_iterator(section.begin(), section.end(), tag);
         it != std::sregex_iterator(); ++it) {
        // The page writes a hyphen as \-. Copied byte by byte: g++ 12 at -O3
        // warns falsely (-Wrestrict) on a replace in place.
        const std::string raw = (*it)[1].str();
        std::string message;
        for (std::size_t k = 0; k < raw.size(); ++k) {
            if (raw[k] == '\\' && k + 1 < raw.size() && raw[k + 1] == '-') {
                ++k;
            }
            message += raw[k];
        }
        found.push_back({message, states ? status[1].str() : ""});
    }
    return found;
}

// The Windows readme: the lines "  STATUS   MESSAGE   WHAT" of its table of
// messages and exit statuses (a message stands two blanks or more from what
// follows it).
std::vector<listed> windows_readme_messages() {
    const std::string text = read_source("docs/README-windows.txt.in");
    const auto start = text.find("\nMessages and exit status\n");
    EXPECT_NE(start, std::string::npos) << "README.txt has no section on messages";
    if (start == std::string::npos) {
        return {};
    }
    const std::regex row(R"(\n  (-?\d+) +([a-z][^\n]*?)  +\S)");
    std::vector<listed> found;
    for (auto it = std::sregex_iterator(text.begin() + static_cast<std::ptrdiff_t>(start),
                                        text.end(), row);
         it != std::sregex_iterator(); ++it) {
        found.push_back({(*it)[2].str(), (*it)[1].str()});
    }
    return found;
}

struct document_case {
    const char* name;
    std::vector<listed> (*messages)();
};

void PrintTo(const document_case& c, std::ostream* os) {
    *os << c.name;
}

const document_case kDocuments[] = {
    {"Readme", readme_messages},
    {"ManPage", man_page_messages},
    {"WindowsReadme", windows_readme_messages},
};

class Document : public ::testing::TestWithParam<document_case> {};

TEST(ProgramMessages, AreReadFromTheHeader) {
    // The table's first and last messages, as the program writes them: a
    // reading of the header that missed declarations would miss these.
    const std::vector<std::string> messages = program_messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front() + "\n", usage_message);
    EXPECT_EQ(messages.back() + "\n", vok_write_message);
}

TEST_P(Document, ListsEveryMessageWithItsStatus) {
    const std::vector<listed> found = GetParam().messages();
    const std::string status = std::to_string(message_status);
    for (const std::string& message : program_messages()) {
        bool listed_at_all = false;
        for (const listed& entry : found) {
            if (entry.message == message) {
                listed_at_all = true;
                EXPECT_EQ(entry.status, status)
                    << GetParam().name << " gives \"" << message << "\" another status";
            }
        }
        EXPECT_TRUE(listed_at_all) << GetParam().name << " does not list \"" << message << "\"";
    }
}

TEST_P(Document, ListsNoOtherMessage) {
    const std::vector<std::string> messages = program_messages();
    const std::set<std::string> known(messages.begin(), messages.end());
    const std::vector<listed> found = GetParam().messages();
    EXPECT_FALSE(found.empty()) << GetParam().name << " lists no message";
    for (const listed& entry : found) {
        EXPECT_TRUE(known.count(entry.message) == 1)
            << GetParam().name << " lists \"" << entry.message
            << "\", which the program does not write";
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, Document, ::testing::ValuesIn(kDocuments),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace pax2vok
