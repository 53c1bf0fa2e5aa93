// The command line and the run: argument checks, opening the two files, the
// conversion loop, closing, and the one way a failure is reported.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pax_reader.h"
#include "text_stream.h"

namespace pax2vok {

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

// Writes one message line to standard error and ends the process, status 1.
[[noreturn]] void quit_with_message(const char* message);

// Reads a decimal integer as the C library's atoi does (leading white space,
// one sign, digits, anything after them ignored), but saturating: a value
// whose magnitude is above 255 comes back as 256 or -256, so that no number
// can wrap round into the accepted range. No digit gives 0.
std::int32_t parse_tempo(const char* text);

// The lines of a span that list_hash_lines listed, written on the guess that
// every one is a data line whose token has token_length bytes (9: all short
// rows, 13: all full rows). The lines' echo lines and row lines are stored at
// the two places, which need uniform_span_echo_room and uniform_span_row_room
// bytes of room, and the places are moved past them only where the guess
// holds. Gives the token length those lines share: 9 or 13 where all are data
// lines whose tokens have that length (whatever the guess), the guess where
// the span has no such line at all, else 0. Bytes up to the span's stop +
// 128 are loaded.
using uniform_span_writer = int (*)(const unsigned char* buffer, const data_line_list& lines,
                                    int token_length, output_place& echo_place,
                                    output_place& vok_place);
// The same for a span that take_line_span gave, taken at the stride of its
// first whole line (at most 16 bytes with its LF) without a list: gives the
// guess where every line that starts in the span has that length, a '#'
// first, and is a data line whose token has the length guessed (or where no
// line starts in it), else 0.
using stride_span_writer = int (*)(const unsigned char* buffer, const line_span& span,
                                   int token_length, output_place& echo_place,
                                   output_place& vok_place);

// Each build has one or more ways of writing uniform spans, each with both
// writers (vector instructions of each kind the processor runs, the best
// first), or none; all give the same.
struct uniform_span_way {
    uniform_span_writer listed = nullptr;
    stride_span_writer stride = nullptr;
};
struct uniform_span_writers {
    std::array<uniform_span_way, 2> ways{};
    std::size_t count = 0;
};
uniform_span_writers all_uniform_span_writers();

// A line that starts with '#' takes at least two bytes with its LF, so that a
// span holds at most this many; each takes at most 18 bytes of echo line and
// 10 of row line, and the last may be stored twice, 16 bytes at a time.
inline constexpr std::size_t most_hash_lines_in_span = data_line_span / 2 + 1;
inline constexpr std::size_t uniform_span_echo_room = (most_hash_lines_in_span + 1) * 18 + 16;
inline constexpr std::size_t uniform_span_row_room = (most_hash_lines_in_span + 1) * 10 + 16;

// The loop over the pax file: every data line gives an echo line and a row
// line. Ends at the end of the input, at a failed read, or at the first
// failed write of the vok file.
void run_conversion(pax_file& pax, output_stream& vok, output_stream& echo);

// The whole run, from the argument list (the program's own name first) to the
// exit status of a completed run; every failure ends in quit_with_message.
int run(int argc, const char* const* argv);

}  // namespace pax2vok
