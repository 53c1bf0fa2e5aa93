// The fast ways of the conversion's inner steps, and the one place that
// picks them. A way is a table of functions, all written for one instruction
// set: portable C++ (kernels/portable/portable.cpp, which every build has and which
// reads as the rules do), SSE2 (kernels/x86/sse2.cpp) and AVX2 with BMI
// (kernels/x86/avx2.cpp). kernels/dispatch.cpp checks the processor once and
// hands out the best way it runs; the conversion asks for it once a run and
// calls it once a span of input, never once a line.
//
// Every function of every way gives the same bytes as the plain functions of
// the reader and the writer; tests/unit holds each way this machine runs
// against the model in tests/model.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "format.h"
#include "kernels/way_list.h"
#include "pax_reader.h"
#include "text_stream.h"

namespace pax2vok::kernels {

// line_end_lister (text_stream.h) folds every CR LF pair of bytes [from,
// stop) of a block (the CR is overwritten by a LF, so that the piece that
// ends in the pair can end one byte early, in place) and lists the offset of
// every LF there, in order. It gives the end of the list. It loads up to 64
// bytes past stop and one byte before from, and stores up to eight offsets
// (never used) past the end of the list. The bytes past stop may be slack or
// stale: nothing there is folded or listed.

// The data lines among the complete lines of a span (data_line_finder in
// pax_reader.h), or every line that starts with '#' (for the uniform spans).

// The echo lines and row lines of the data lines of a list, chunks at a
// time: room is made for as many lines as a chunk can hold where less is
// left, then the lines of as many chunks as the room left holds are written
// with no other check. Stops when a write of the vok file fails.
using listed_lines_writer = void (*)(const unsigned char* buffer, const data_line_list& lines,
                                     output_stream& echo, output_place& echo_place,
                                     output_stream& vok, output_place& vok_place);

// The lines of a span that the way's find_hash_lines listed, written on the guess that
// every one is a data line whose token has token_length bytes (a short or a
// full row). The echo lines and row lines go to the two places, which need
// uniform_span_echo_room and uniform_span_row_room bytes of room; the places
// are moved past them only where the guess holds. Gives the token length the
// lines share: the short or full row's where all are data lines whose tokens
// have that length (whatever the guess), the guess where the span has no
// such line, else 0. Loads up to input_slack bytes past the span's stop.
using uniform_span_writer = int (*)(const unsigned char* buffer, const data_line_list& lines,
                                    int token_length, output_place& echo_place,
                                    output_place& vok_place);

// The same for a span that take_line_span gave, its lines taken at the
// stride of its first whole line (at most 16 bytes with its LF) without a
// list. Gives the guess where every line that starts in the span has that
// length, a '#' first, and is a data line whose token has the length
// guessed (or where no line starts in it), else 0.
using stride_span_writer = int (*)(const unsigned char* buffer, const line_span& span,
                                   int token_length, output_place& echo_place,
                                   output_place& vok_place);

struct way {
    const char* name = nullptr;
    line_end_lister list_line_ends = nullptr;
    data_line_finder find_data_lines = nullptr;
    data_line_finder find_hash_lines = nullptr;
    listed_lines_writer put_listed_lines = nullptr;
    // Both null where the way writes no uniform span (the portable one): a
    // span is then always taken the general way.
    uniform_span_writer put_uniform_span = nullptr;
    stride_span_writer put_stride_span = nullptr;
};

// Room one data line's stores need: the longest token, its tail stored eight
// bytes at a time (and never less than the 32 bytes that the AVX2 way stores
// of a line's start); the row stored 16 bytes at a time. A data line takes at
// least six bytes with its LF, so that no chunk of 64 bytes holds the starts
// of more than most_data_lines_in_chunk, and the listed-lines writer makes
// room for that many at a time.
inline constexpr std::size_t echo_line_room = format::longest_piece + 8;
static_assert(echo_line_room >= 32);
inline constexpr std::size_t row_line_room = 16;
inline constexpr std::size_t chunk_echo_room = most_data_lines_in_chunk * echo_line_room;
inline constexpr std::size_t chunk_row_room = most_data_lines_in_chunk * row_line_room;
static_assert(output_least_capacity >= chunk_echo_room);

// A line that starts with '#' takes at least two bytes with its LF, so that a
// span holds at most this many; each takes at most 18 bytes of echo line and
// 10 of row line, and the last may be stored twice, 16 bytes at a time.
inline constexpr std::size_t most_hash_lines_in_span = data_line_span / 2 + 1;
inline constexpr std::size_t uniform_span_echo_room =
    (most_hash_lines_in_span + 1) * format::echo_line_size(format::full_row_token_length) + 16;
inline constexpr std::size_t uniform_span_row_room =
    (most_hash_lines_in_span + 1) * (format::row_size + format::line_end_size) + 16;
// Buffers sized to a small file take the same ways as large ones.
static_assert(output_least_capacity >= uniform_span_echo_room);

// Every way there is, in any build, best first (kernels/way_list.h): the
// order in which PAX2VOK_WAYS refuses them (see chosen_way).
#define PAX2VOK_WAY_NAME(name, file) #name,
inline constexpr const char* way_order[] = {PAX2VOK_EVERY_WAY(PAX2VOK_WAY_NAME)};
#undef PAX2VOK_WAY_NAME

// The names of the ways this build has, best first: kernels/dispatch.cpp
// offers each of them, in this order (tests/unit/ways_test.cpp holds them
// together).
#define PAX2VOK_BUILT_WAY_NAME(name, file) PAX2VOK_IF_BUILT(name, #name, )
inline constexpr const char* built_way_names[] = {PAX2VOK_EVERY_WAY(PAX2VOK_BUILT_WAY_NAME)};
#undef PAX2VOK_BUILT_WAY_NAME

// The ways this build has and this processor runs, best first; the portable
// way, last, is always among them.
struct way_list {
    std::array<const way*, std::size(way_order)> ways{};
    std::size_t count = 0;
};
const way_list& ways_this_machine_runs();
// Every way this build has, whether this processor runs it or not.
way_list ways_this_build_has();

// The way a run uses: the first of ways_this_machine_runs, unless the
// environment variable PAX2VOK_WAYS names a lesser one of way_order, for the
// tests that run the program with each way. It can only refuse ways: a name
// the processor does not run leaves the best way it runs below that name.
const way& chosen_way();
// What chosen_way gives for that name (nullptr: the variable is not set).
const way& best_way_allowed(const char* wanted);

// For each way of the build, whether the processor runs everything it uses
// (for AVX2: AVX2, BMI, BMI2, popcount, and a system that saves the AVX
// registers), asked of the processor on each call. Each is defined beside
// the ways of its instruction set.
#define PAX2VOK_PROCESSOR_CHECK(name, file) PAX2VOK_IF_BUILT(name, bool processor_runs_##name();)
PAX2VOK_EVERY_WAY(PAX2VOK_PROCESSOR_CHECK)
#undef PAX2VOK_PROCESSOR_CHECK

}  // namespace pax2vok::kernels
