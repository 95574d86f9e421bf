// Throughput of the JSON reader and writers on ~10 MB of records (50,000
// objects); the MB/s column is the figure to watch.
#include <benchmark/benchmark.h>

#include <string>

#include "formats/json.hpp"

namespace lorvex {
namespace {

// Times read_json and write_json over one generated JSON array that is built once and shared by
// every benchmark. The read benchmark parses that text on each iteration. Each write benchmark
// parses it once before timing, then times only write_json with its own JsonWriterOptions. Every
// benchmark reports bytes processed, so Google Benchmark can print throughput.
constexpr int kRecords = 50000;

// A fixed document: records of mixed kinds, nested objects and arrays, some
// escapes and non-ASCII text, so every branch of the reader and writer runs.
const std::string& records_text() {
    // A function-local static set by a lambda run once: the text is built on the first call only,
    // and that call comes before any timed loop.
    static const std::string text = [] {
        std::string out = "[";
        for (int i = 0; i < kRecords; ++i) {
            std::string n = std::to_string(i);
            // A separator goes before every record but the first, so the text stays a valid array.
            if (i) out += ",\n";
            out += "{\"id\": " + n + ", \"name\": \"Customer " + n + "\", \"active\": ";
            // Records whose index is divisible by 3 are false: 0, 3 and 6 give false, and 1 gives
            // true.
            out += std::string(i % 3 ? "true" : "false") + ", \"balance\": " + n + ".5";
            out += ", \"tags\": [\"alpha\", \"tier-" + std::to_string(i % 7) + "\"]";
            out += ", \"address\": {\"city\": \"S\\u00e3o Paulo\", \"zip\": \"0" + n + "\"}";
            out += ", \"note\": \"line \\\"two\\\"\\ncaf\xC3\xA9\", \"manager\": null}";
        }
        out += "]";
        return out;
    }();
    return text;
}

void BM_ReadJson(benchmark::State& state) {
    const std::string& text = records_text();
    for (auto _ : state) {
        auto value = read_json(text);
        benchmark::DoNotOptimize(value);
        // A failed parse is reported with the reader's message instead of a throughput.
        if (!value) state.SkipWithError(value.error().message.c_str());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void write_benchmark(benchmark::State& state, const JsonWriterOptions& options) {
    // Parsed outside the timed loop so only writing is measured; a failed parse skips the
    // benchmark before any iteration.
    auto value = read_json(records_text());
    if (!value) {
        state.SkipWithError(value.error().message.c_str());
        return;
    }
    std::size_t written = 0;
    for (auto _ : state) {
        auto text = write_json(*value, options);
        if (!text) {
            state.SkipWithError(text.error().message.c_str());
            return;
        }
        // Kept from the last iteration; bytes processed counts output bytes, whose size depends on
        // the options, not input bytes.
        written = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(written));
    // For example, 12,000,000 bytes written shows as 12.0.
    state.counters["output_MB"] = double(written) / 1e6;
}

void BM_WriteJsonCompact(benchmark::State& state) {
    write_benchmark(state, JsonWriterOptions{});
}

void BM_WriteJsonCompactUtf8SortedKeys(benchmark::State& state) {
    JsonWriterOptions options;
    options.ensure_ascii = false;
    options.sort_keys = true;
    write_benchmark(state, options);
}

void BM_WriteJsonIndented(benchmark::State& state) {
    JsonWriterOptions options;
    options.indent = 2;
    write_benchmark(state, options);
}

BENCHMARK(BM_ReadJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJsonCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJsonCompactUtf8SortedKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJsonIndented)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lorvex
