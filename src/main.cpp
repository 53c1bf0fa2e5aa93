#include "command_line.h"

#ifdef _WIN32

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "wide_text.h"

// Windows hands a program its command line as wide strings. Taken as such and
// passed on in UTF-8, no file name is narrowed to the ANSI code page, where
// most of the world's letters have no place.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    std::vector<const char*> pointers;
    for (int k = 0; k < argc; ++k) {
        const std::wstring_view wide(argv[k]);
        arguments.push_back(pax2vok::utf8_of_utf16(std::u16string(wide.begin(), wide.end())));
    }
    std::transform(arguments.begin(), arguments.end(), std::back_inserter(pointers),
                   [](const std::string& argument) { return argument.c_str(); });
    pointers.push_back(nullptr);
    return pax2vok::run(argc, pointers.data());
}

#else

int main(int argc, char** argv) {
    return pax2vok::run(argc, argv);
}

#endif
