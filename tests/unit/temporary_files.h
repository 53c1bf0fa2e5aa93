// New files and folders for the tests, named by a pattern whose XXXXXX is
// made unique.
#pragma once

namespace pax2vok::test_files {

// A new empty file, open for reading and writing; -1 on failure.
int make_temporary_file(char* pattern);
// A new folder: the pattern, or null on failure.
char* make_temporary_folder(char* pattern);

}  // namespace pax2vok::test_files
