// version_strings EXE NAME=VALUE...
//
// Reads the strings of EXE's version resource as Windows shows them (the
// Details of a file's Properties): the resource through GetFileVersionInfoW,
// the language and code page its \VarFileInfo\Translation entry names first,
// then each string under the block of that language and code page. Each
// NAME must be found there and be VALUE exactly; every one that is not is
// said on standard output, and the exit code is then 1 (0 when all are).
// A Translation entry that names another block than the strings' leaves
// every string unfound, as it leaves the Details blank.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string utf8_of(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

void say(const std::wstring& text) {
    const std::string bytes = utf8_of(text) + "\n";
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        say(L"usage: version_strings EXE NAME=VALUE...");
        return 2;
    }
    const wchar_t* const exe = argv[1];
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe, &ignored);
    if (size == 0) {
        say(std::wstring(exe) + L": no version resource (error " + std::to_wstring(GetLastError()) +
            L")");
        return 1;
    }
    std::vector<unsigned char> info(size);
    if (!GetFileVersionInfoW(exe, 0, size, info.data())) {
        say(std::wstring(exe) + L": the version resource cannot be read");
        return 1;
    }

    struct translation {
        WORD language;
        WORD code_page;
    };
    void* found = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &found, &length) ||
        length < sizeof(translation)) {
        say(std::wstring(exe) + L": no \\VarFileInfo\\Translation entry");
        return 1;
    }
    const translation named = *static_cast<const translation*>(found);
    wchar_t block[16];
    std::swprintf(block, sizeof block / sizeof block[0], L"%04x%04x",
                  static_cast<unsigned>(named.language), static_cast<unsigned>(named.code_page));

    int status = 0;
    for (int k = 2; k < argc; ++k) {
        const std::wstring pair = argv[k];
        const std::size_t equals = pair.find(L'=');
        if (equals == std::wstring::npos) {
            say(L"not NAME=VALUE: " + pair);
            return 2;
        }
        const std::wstring name = pair.substr(0, equals);
        const std::wstring expected = pair.substr(equals + 1);
        const std::wstring path = L"\\StringFileInfo\\" + std::wstring(block) + L"\\" + name;
        wchar_t* value = nullptr;
        UINT characters = 0;
        if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value),
                            &characters) ||
            value == nullptr) {
            say(name + L": not found under " + path + L" (the block Translation names)");
            status = 1;
            continue;
        }
        // The length counts the closing zero where there is one.
        std::wstring actual(value, characters);
        while (!actual.empty() && actual.back() == L'\0') {
            actual.pop_back();
        }
        if (actual != expected) {
            say(name + L": \"" + actual + L"\", expected \"" + expected + L"\"");
            status = 1;
        }
    }
    return status;
}
