#include "conversion.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "format.h"
#include "kernels/interface.h"
#include "kernels/ways.h"
#include "pax_reader.h"
#include "text_stream.h"
#include "vok_writer.h"

namespace pax2vok {

namespace {

// One data line the plain way: the steps of the rules, through the streams.
// The loop keeps both streams' places in locals (see output_place), written
// back around these steps.
void put_one_line(output_stream& echo, output_place& echo_place, output_stream& vok,
                  output_place& vok_place, const piece& p) {
    store_place(echo, echo_place);
    store_place(vok, vok_place);
    const int token_length = cut_token(p);
    print_echo_line(echo, p, token_length);
    write_row_line(vok, p, token_length);
    echo_place = load_place(echo);
    vok_place = load_place(vok);
}

// The listed data lines one by one, the plain way: on a terminal, where each
// echo line is written out as it is made. The plain steps work on the
// streams, so the places are written back once before and taken up once
// after.
void put_listed_lines_one_by_one(const pax_file& pax, const data_line_list& lines,
                                 output_stream& echo, output_place& echo_place, output_stream& vok,
                                 output_place& vok_place) {
    store_place(echo, echo_place);
    store_place(vok, vok_place);
    const auto vok_writes = [&vok] { return !vok.failed; };
    kernels::walk_listed_starts(pax.in.buffer, lines, vok_writes, [&](const unsigned char* start) {
        const piece p = listed_piece(start);
        const int token_length = cut_token(p);
        print_echo_line(echo, p, token_length);
        write_row_line(vok, p, token_length);
        return vok_writes();
    });
    echo_place = load_place(echo);
    vok_place = load_place(vok);
}

// When to guess that a span is uniform, and what. A guess is made for a span
// that follows one with many data lines: where they are few, writing them
// the general way costs little, and a span taken twice would cost more. The
// token length guessed is that of the last uniform span.
//
// After a span where no guess held, so many spans are taken the general way
// before the next guess; that wait doubles with each failed guess, up to
// most_spans_between_guesses, so that input where no guess holds pays for
// one guess in so many spans, and a guess that holds ends the wait. Lines of
// one stride are guessed at first, with a wait of their own.
constexpr std::size_t most_spans_between_guesses = 64;

struct guess_wait {
    std::size_t wait = 1;
    std::size_t spans_left = 0;

    // Whether to guess for this span; counts it when not.
    bool now() {
        if (spans_left == 0) {
            return true;
        }
        --spans_left;
        return false;
    }
    void held() {
        wait = 1;
    }
    void failed() {
        spans_left = wait;
        wait = std::min(2 * wait, most_spans_between_guesses);
    }
};

struct uniform_guess {
    int token_length = format::short_row_token_length;
    bool lines_are_many = true;
    guess_wait uniform;
    guess_wait stride;
};

// Many data lines: in most chunks of a span of the general way.
inline bool most_chunks_listed(const data_line_list& lines) {
    return lines.count >= data_line_span_chunks / 2;
}

// And as many in a uniform span, from where its echo lines began and ended.
inline bool many_echo_lines(const unsigned char* from, const unsigned char* to, int token_length) {
    return static_cast<std::size_t>(to - from) >=
           data_line_span_chunks / 2 *
               static_cast<std::size_t>(format::echo_line_size(token_length));
}

// Writes the span as uniform when it is time for a guess and the guess holds;
// gives false when the span is still to be taken the general way. Kept out
// of the conversion loop, whose general steps it would otherwise crowd.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
bool put_uniform_span(const kernels::way& way, const pax_file& pax, const line_span& span,
                      data_line_list& lines, output_stream& echo, output_place& echo_place,
                      output_stream& vok, output_place& vok_place, uniform_guess& guess) {
    if (!guess.uniform.now() || !guess.lines_are_many) {
        return false;
    }
    // At a stride first, else from the list. A way without a uniform writer
    // makes the stride guess alone, when it is due.
    const bool listed = way.put_uniform_span != nullptr;
    const bool at_a_stride = way.put_stride_span != nullptr && guess.stride.now();
    if (!at_a_stride && !listed) {
        return false;
    }
    make_room(echo, echo_place, kernels::uniform_span_echo_room);
    make_room(vok, vok_place, kernels::uniform_span_row_room);
    if (vok.failed) {
        // The run ends here, as the conversion loop sees.
        return true;
    }
    const unsigned char* const echo_from = echo_place.at;
    int shared = 0;
    if (at_a_stride) {
        shared =
            way.put_stride_span(pax.in.buffer, span, guess.token_length, echo_place, vok_place);
        if (shared == guess.token_length) {
            guess.stride.held();
        } else if (shared == 0) {
            guess.stride.failed();
        }
    }
    if (shared != guess.token_length && listed) {
        list_lines(pax, span, way.find_hash_lines, lines);
        shared =
            way.put_uniform_span(pax.in.buffer, lines, guess.token_length, echo_place, vok_place);
    }
    if (shared == guess.token_length) [[likely]] {
        guess.uniform.held();
        guess.lines_are_many = many_echo_lines(echo_from, echo_place.at, shared);
        return true;
    }
    if (shared != 0) {
        // The lines are uniform, of the other kind: the next span is guessed
        // to be so too.
        guess.token_length = shared;
    } else if (listed) {
        // (Without the list, the stride's own wait is the only one.)
        guess.uniform.failed();
    }
    return false;
}

}  // namespace

void run_conversion(pax_file& pax, output_stream& vok, output_stream& echo,
                    const kernels::way& way) {
    // The loop keeps both writers' places in locals and writes them back
    // only around the steps that need the streams: writing out a full
    // buffer, a terminal's echo line, the end.
    output_place echo_place = load_place(echo);
    output_place vok_place = load_place(vok);
    data_line_list lines;
    // A span's lines go through the way's own loop, but not on a terminal,
    // where each echo line is written out as it is made. Every buffer a run
    // gives has room for the lines of a chunk (the way's loop makes room for
    // them a chunk at a time), a test's smallest too.
    static_assert(output_test_capacity >= kernels::chunk_echo_room &&
                  output_test_capacity >= kernels::chunk_row_room);
    const bool one_by_one = echo.flush_each_line;
    // Uniform spans likewise, and only where both buffers have room for a
    // span's lines: a small file's buffers do (kernels/interface.h asserts it),
    // a test's of 4 KiB do not.
    const bool uniform_spans =
        (way.put_uniform_span != nullptr || way.put_stride_span != nullptr) &&
        !echo.flush_each_line && echo.capacity >= kernels::uniform_span_echo_room &&
        vok.capacity >= kernels::uniform_span_row_room;
    uniform_guess guess;
    while (!vok.failed) {
        // The complete lines ahead, a span at a time.
        line_span span;
        if (take_line_span(pax, span)) {
            if (uniform_spans) {
                // Copies go to the call, so that the places themselves can
                // stay in registers through the general steps.
                output_place uniform_echo = echo_place;
                output_place uniform_vok = vok_place;
                const bool done = put_uniform_span(way, pax, span, lines, echo, uniform_echo, vok,
                                                   uniform_vok, guess);
                echo_place = uniform_echo;
                vok_place = uniform_vok;
                if (done) {
                    continue;
                }
            }
            list_lines(pax, span, way.find_data_lines, lines);
            if (one_by_one) [[unlikely]] {
                put_listed_lines_one_by_one(pax, lines, echo, echo_place, vok, vok_place);
            } else {
                way.put_listed_lines(pax.in.buffer, lines, echo, echo_place, vok, vok_place);
            }
            guess.lines_are_many = most_chunks_listed(lines);
            continue;
        }
        // Else one piece the plain way: a line feed listed by read_piece, the
        // piece of a line that goes on past the bytes read, a refill or the
        // end of the input.
        piece p;
        if (read_piece(pax, p) == 0) {
            break;
        }
        if (is_data_line(p)) {
            put_one_line(echo, echo_place, vok, vok_place, p);
        }
    }
    store_place(echo, echo_place);
    store_place(vok, vok_place);
}

}  // namespace pax2vok
