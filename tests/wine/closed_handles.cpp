// closed_handles STREAMS PROGRAM [ARGUMENTS...]
//
// Starts PROGRAM without the standard handles that STREAMS names (digits: 0
// input, 1 output, 2 error), the way a Windows parent starts a child whose
// standard input or output it has closed, waits for it and exits with its
// exit code. The other standard handles are passed on.
//
// Under Wine this is the only faithful way to start a program with closed
// standard streams: when the Unix side starts Wine with descriptor 0 or 1
// closed, Wine's own start-up opens its working folder and its connection to
// the Wine server on the lowest free descriptors, and then makes descriptors
// 0, 1 and 2 the program's standard handles, whatever they are. The program
// would find an open standard input (a folder) and standard output (the
// server's socket, where what it writes breaks Wine's protocol and the server
// ends the process). cmake/wine-run.sh therefore starts Wine with those
// descriptors on /dev/null and has this program close the handles instead.
#include <windows.h>

#include <cstring>
#include <string>

namespace {

// The rest of a command line after its first word, which the C runtime
// reads as the program's name: up to the closing quote when it starts with
// one, else up to the first blank.
const wchar_t* after_first_word(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line != L'\0' && *line != L'"') {
            ++line;
        }
        if (*line == L'"') {
            ++line;
        }
    } else {
        while (*line != L'\0' && *line != L' ' && *line != L'\t') {
            ++line;
        }
    }
    while (*line == L' ' || *line == L'\t') {
        ++line;
    }
    return line;
}

void say(const char* text) {
    DWORD written = 0;
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE) {
        ::WriteFile(err, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    }
}

}  // namespace

int main() {
    // Its own name, then the streams, then the program's command line as it
    // came, so that the program parses its arguments as if started directly.
    const wchar_t* streams = after_first_word(::GetCommandLineW());
    const wchar_t* program = after_first_word(streams);
    bool closed[3] = {false, false, false};
    for (const wchar_t* s = streams; *s != L' ' && *s != L'\t' && *s != L'\0'; ++s) {
        if (*s < L'0' || *s > L'2') {
            say("usage: closed_handles STREAMS PROGRAM [ARGUMENTS...] (STREAMS: digits 0, 1, 2)\n");
            return 2;
        }
        closed[*s - L'0'] = true;
    }
    if (*program == L'\0') {
        say("usage: closed_handles STREAMS PROGRAM [ARGUMENTS...] (STREAMS: digits 0, 1, 2)\n");
        return 2;
    }

    const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE handles[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; ++i) {
        const HANDLE own = ::GetStdHandle(ids[i]);
        if (closed[i]) {
            // Not handed down either, as a handle the child cannot name.
            if (own != nullptr && own != INVALID_HANDLE_VALUE) {
                ::SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
            }
        } else {
            handles[i] = own;
        }
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handles[0];
    startup.hStdOutput = handles[1];
    startup.hStdError = handles[2];
    PROCESS_INFORMATION started{};
    std::wstring line = program;  // CreateProcessW may write into it
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &started) == 0) {
        // The code says whether the program or Wine could not be started.
        char text[80];
        ::wsprintfA(text, "closed_handles: cannot start the program (error %lu)\n",
                    ::GetLastError());
        say(text);
        return 127;
    }
    ::CloseHandle(started.hThread);
    ::WaitForSingleObject(started.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(started.hProcess, &code);
    ::CloseHandle(started.hProcess);
    return static_cast<int>(code);
}
