// The command line and the run: argument checks, opening the two files in
// their order, the conversion (conversion.h), closing, and the one way a
// failure is reported.
#pragma once

#include <cstdint>

namespace pax2vok {

// The messages, each of which ends the run with message_status. The
// documents list each with that status; a test holds them to this table.
inline constexpr int message_status = 1;
inline constexpr const char* usage_message = "usage: pax2vok [pax-file] [tempo] [vok-file]\n";
inline constexpr const char* tempo_message = "error: 0 < tempo < 256\n";
inline constexpr const char* pax_open_message = "pax file open error\n";
inline constexpr const char* vok_open_message = "vok file open error\n";
inline constexpr const char* same_file_message = "pax file and vok file are the same file\n";
inline constexpr const char* pax_output_message =
    "pax file and standard output are the same file\n";
inline constexpr const char* vok_output_message =
    "vok file and standard output are the same file\n";
inline constexpr const char* pax_read_message = "pax file read error\n";
inline constexpr const char* vok_write_message = "vok file write error\n";

// Writes one message line to standard error and ends the process with
// message_status.
[[noreturn]] void quit_with_message(const char* message);

// Reads a decimal integer as the C library's atoi does (leading white space,
// one sign, digits, anything after them ignored), but saturating: a value
// whose magnitude is above 255 comes back as 256 or -256, so that no number
// can wrap round into the accepted range. No digit gives 0.
std::int32_t parse_tempo(const char* text);

// The whole run, from the argument list (the program's own name first) to the
// exit status of a completed run; every failure ends in quit_with_message.
int run(int argc, const char* const* argv);

}  // namespace pax2vok
