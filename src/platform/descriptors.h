// What the POSIX systems and WASI share of the operating system's layer:
// both have the C library's descriptors, read, write and fstat, and the
// calls of platform.h over them are the same (descriptors.cpp). What each
// does its own way, opening the pax file and what the process is handed,
// stands in posix.cpp and wasi.cpp; the build takes one of them with this.
#pragma once

#include "platform/platform.h"

namespace pax2vok {

// The last step of opening the pax file, once the system has given fd (or
// -1): the facts of the file opened, and fd; or -1, fd closed, and why, where
// it did not open or is a folder (which may open, but is no file to read).
int take_opened_for_reading(int fd, file_facts& facts);

}  // namespace pax2vok
