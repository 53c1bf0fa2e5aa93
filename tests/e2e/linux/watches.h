// The Linux calls the portable helpers of exe_run.h need: a watch of the
// opens of a file (inotify), and a small tmpfs mounted for a test. Only
// exe_run.cpp calls them; the tests that need more of Linux (mounted_fs.h)
// say so themselves.
#pragma once

#include <string>

namespace pax2vok::e2e {

// A descriptor that becomes readable when the file at path is opened after
// this call, or -1 (with errno set).
int watch_opens(const std::string& path);
// Takes the opens seen so far; true when there was one.
bool take_opens(int watch);

// Mounts a tmpfs of size (as mount takes it, "64k") at path; false with the
// reason when the system does not permit it.
bool mount_tmpfs(const std::string& path, const std::string& size, std::string& why);
// Detaches the mount at path.
void unmount(const std::string& path);

}  // namespace pax2vok::e2e
