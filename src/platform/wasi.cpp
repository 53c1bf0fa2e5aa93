// The operating system under the converter in WebAssembly under WASI: the
// descriptors and fstat of wasi-libc, over whatever the runtime hands the
// program, the same calls as on POSIX (descriptors.cpp) but for what this
// file does its own way. The program has no signals: a write to a closed pipe is the
// runtime's to take, and Node's, which ignores SIGPIPE, hands it on as the
// write error it is (EPIPE). The standard descriptors 0, 1 and 2 are the
// runtime's own table entries, which no file opened later can take (the
// files of the folders it opens start at 3); Node gives one closed on the
// host the null device before anything runs, as the POSIX guard does.
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "platform/descriptors.h"

namespace pax2vok {

namespace {

// WASI knows no working folder: wasi-libc keeps one of its own, "/" at the
// start, against which it resolves relative names through the folders the
// runtime opened for the program. A runtime that gives the host's files
// tells the host's working folder in PWD, as a shell tells it; taken before
// anything else runs, a relative name reaches the file it names natively.
const bool working_folder_taken = [] {
    const char* folder = std::getenv("PWD");
    return folder != nullptr && folder[0] == '/' && ::chdir(folder) == 0;
}();

}  // namespace

int open_for_reading(const char* name, file_facts& facts) {
    const int fd = ::open(name, O_RDONLY);
    return take_opened_for_reading(fd, facts);
}

int open_for_writing(const char* name) {
    return ::open(name, O_WRONLY | O_CREAT, 0666);
}

// Nothing to guard: see the top of this file. (The working folder is taken
// by then, above.)
void guard_standard_descriptors() {
    static_cast<void>(working_folder_taken);
}

// Nothing to ignore: see the top of this file.
void ignore_broken_pipes() {}

}  // namespace pax2vok
