#include "temporary_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace pax2vok::test_files {

#if defined(__wasi__)
namespace {

// WASI's C library has neither mkstemp nor mkdtemp: there the name is made
// of the clock and a count, and make (which must fail with EEXIST on a name
// taken) is tried on it until it holds.
template <typename Make>
bool take_new_name(char* pattern, Make make) {
    char* const unique = std::strstr(pattern, "XXXXXX");
    static unsigned count = 0;
    for (int attempt = 0; unique != nullptr && attempt < 100; ++attempt) {
        std::snprintf(unique, 7, "%06lx",
                      (static_cast<unsigned long>(std::time(nullptr)) * 131 + ++count) % 0xFFFFFF);
        if (make(pattern)) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

}  // namespace
#endif

int make_temporary_file(char* pattern) {
#if defined(__wasi__)
    int fd = -1;
    take_new_name(pattern, [&fd](const char* name) {
        fd = ::open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
        return fd >= 0;
    });
    return fd;
#else
    return ::mkstemp(pattern);
#endif
}

char* make_temporary_folder(char* pattern) {
#if defined(__wasi__)
    return take_new_name(pattern, [](const char* name) { return ::mkdir(name, 0700) == 0; })
               ? pattern
               : nullptr;
#else
    return ::mkdtemp(pattern);
#endif
}

}  // namespace pax2vok::test_files
