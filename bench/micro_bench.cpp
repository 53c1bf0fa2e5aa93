// The reader and the writer alone, over memory: where the time of a run goes
// when there are no system calls. Each benchmark converts the same text: a
// generated one, or the file named by PAX2VOK_MICRO_FILE (bench/run.sh
// --micro gives it each kind of benchmark file in turn); bytes per second
// count input bytes.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernels/ways.h"
#include "pax_reader.h"
#include "run_frame.h"
#include "text_stream.h"
#include "vok_writer.h"

namespace {

using namespace pax2vok;

// A text of lines like the "mixed" benchmark file: data lines of both row
// kinds, other data lines, comments and text.
std::string make_text(std::size_t size) {
    std::string text;
    std::uint64_t state = 12345;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    while (text.size() < size) {
        const unsigned pick = static_cast<unsigned>(next() % 100);
        const char digit = static_cast<char>('0' + next() % 10);
        if (pick < 30) {
            text += "#001:1";
            text += digit;
            text += "00\r\n";
        } else if (pick < 60) {
            text += "#002:1234567";
            text += digit;
            text += "\r\n";
        } else if (pick < 75) {
            text += "#003:12 ";
            text += digit;
            text += "4\n";
        } else if (pick < 85) {
            text += "; a comment that is passed over\r\n";
        } else {
            text += "some text of a middling length, neither short nor long ";
            text += digit;
            text += "\n";
        }
    }
    return text;
}

std::string text_from_file_or_made() {
    if (const char* name = std::getenv("PAX2VOK_MICRO_FILE")) {
        std::FILE* file = std::fopen(name, "rb");
        std::string bytes;
        char block[65536];
        std::size_t got = 0;
        while (file != nullptr && (got = std::fread(block, 1, sizeof block, file)) > 0) {
            bytes.append(block, got);
        }
        if (file != nullptr) {
            std::fclose(file);
        }
        return bytes;
    }
    return make_text(8 << 20);
}

const std::string& text() {
    static const std::string bytes = text_from_file_or_made();
    return bytes;
}

struct memory_source {
    const std::string* bytes = nullptr;
    std::size_t at = 0;
};

long read_memory(void* context, unsigned char* buffer, std::size_t size) {
    auto& source = *static_cast<memory_source*>(context);
    const std::size_t left = source.bytes->size() - source.at;
    const std::size_t take = left < size ? left : size;
    std::memcpy(buffer, source.bytes->data() + source.at, take);
    source.at += take;
    return static_cast<long>(take);
}

long discard(void*, const unsigned char*, std::size_t size) {
    return static_cast<long>(size);
}

// The pax file over the text, from its start, as a run opens a file.
void open_text(pax_file& pax, memory_source& source) {
    source = {&text(), 0};
    open_input(pax.in, -1, false, kernels::chosen_way().list_line_ends, read_memory, &source);
    pax.at_line_start = true;
}

// Bytes per second count the input bytes.
void count_text_bytes(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text().size()));
}

// Pieces only: read_piece and is_data_line.
void reader(benchmark::State& state) {
    pax_file pax;
    memory_source source;
    for (auto _ : state) {
        open_text(pax, source);
        piece p;
        std::size_t data_lines = 0;
        while (read_piece(pax, p) != 0) {
            data_lines += is_data_line(p) ? 1U : 0U;
        }
        benchmark::DoNotOptimize(data_lines);
    }
    count_text_bytes(state);
}
BENCHMARK(reader);

// Pieces and tokens: what the writers would be handed.
void reader_and_tokens(benchmark::State& state) {
    pax_file pax;
    memory_source source;
    for (auto _ : state) {
        open_text(pax, source);
        piece p;
        int total = 0;
        while (read_piece(pax, p) != 0) {
            if (is_data_line(p)) {
                total += cut_token(p);
            }
        }
        benchmark::DoNotOptimize(total);
    }
    count_text_bytes(state);
}
BENCHMARK(reader_and_tokens);

// The writers alone: one echo line and one row line per data line, for
// tokens of the three row kinds in turn.
void writers(benchmark::State& state) {
    output_stream vok;
    output_stream echo;
    open_output(vok, -1, false, output_block_size, discard, nullptr);
    open_output(echo, -1, false, output_block_size, discard, nullptr);
    static const unsigned char tokens[3][32] = {"#001:1000", "#002:12345678", "#003:12"};
    const int lengths[3] = {9, 13, 7};
    constexpr int lines = 1 << 20;
    for (auto _ : state) {
        for (int k = 0; k < lines; ++k) {
            piece p;
            p.bytes = tokens[k % 3];
            p.length = lengths[k % 3] + 1;
            print_echo_line(echo, p, lengths[k % 3]);
            write_row_line(vok, p, lengths[k % 3]);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * lines);
}
BENCHMARK(writers);

// The whole run, as the program runs it once its files are open.
void conversion(benchmark::State& state) {
    run_streams streams;
    memory_source source;
    run_hooks hooks;
    hooks.read = read_memory;
    hooks.read_context = &source;
    hooks.write_vok = discard;
    hooks.write_echo = discard;
    for (auto _ : state) {
        source = {&text(), 0};
        run_frame(streams, run_files{}, 120, kernels::chosen_way(), hooks);
    }
    count_text_bytes(state);
}
BENCHMARK(conversion);

}  // namespace

BENCHMARK_MAIN();
