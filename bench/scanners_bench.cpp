// Cost per byte of the text scanners over expression texts of 10 KB, 100 KB
// and 1 MB. Each scanner makes one pass, so the cost per byte at 1 MB must
// stay within twice the cost at 10 KB; the table at the end shows the ratio.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/script.hpp"
#include "core/syntax.hpp"

namespace {

using namespace lorvex;

// One stretch of expression text with top-level operators, nested brackets,
// strings with escapes, regex and date-time literals and type arguments.
constexpr std::string_view kUnit =
    R"(payload.items[0].price * 1.5e-3 + f(a, "s,t \"q\"", [1, 2], {k: 'v'}) - |2020-01-01| ++ sizeOf<T>(/a,b/) ++ )";

// Measures how each scanner's time grows with input size. One Google Benchmark is registered per
// scanner and size, and each repeatedly scans a text that the scanner's `input` shapes from a base
// expression. The base expression repeats kUnit until it reaches the requested size, then appends
// "x" so that it ends in an operand and not in the unit's trailing `++ `; its length is the
// smallest multiple of the unit at or above the size, plus one. A reporter records the time per
// iteration, and main divides it by the bytes scanned to get nanoseconds per byte. The program
// exits with 1 when any scanner's 1MB cost per byte exceeds twice its 10KB cost.
std::string expression_of_size(std::size_t size) {
    std::string text;
    text.reserve(size + kUnit.size());
    while (text.size() < size) text += kUnit;
    text += "x";
    return text;
}

// Header lines are added until the header reaches half the size, then the "---" separator and an
// expression fill the rest. Each line places a "---" inside a string, a regex with an escaped
// slash and a block comment ahead of the real separator. For size 10240, the header grows to at
// least 5120 bytes.
std::string script_of_size(std::size_t size) {
    std::string header = "%dw 2.0\noutput application/json // the writer\n";
    std::string line = "var v = f(\"---\", /a\\/b/, [1, 2]) /* note */\n";
    while (header.size() < size / 2) header += line;
    return header + "---\n" + expression_of_size(size - header.size());
}

constexpr std::array<std::string_view, 4> kAdditive = {"++", "--", "+", "-"};
constexpr std::array<std::string_view, 6> kComparisons = {"==", "!=", ">=", "<=", ">", "<"};
constexpr std::array<std::string_view, 40> kLambdaWords = {
    "groupBy", "map", "pluck", "mapObject", "filter", "filterObject", "flatMap", "distinctBy",
    "orderBy", "reduce", "then", "onNull", "takeWhile", "dropWhile", "some", "every",
    "countCharactersBy", "everyCharacter", "mapString", "someCharacter", "substringBy", "countBy",
    "maxBy", "minBy", "sumBy", "firstWith", "indexWhere", "partition", "splitWhere", "everyEntry",
    "someEntry", "readLinesWith", "writeLinesWith", "scan", "mapLeafValues", "nodeExists",
    "filterArrayLeafs", "filterObjectLeafs", "failIf", "wait"};

// One entry of the table. The name is the prefix of the benchmark names, and the summary looks
// runs up by that same prefix.
struct Scanner {
    std::string_view name;
    // Shapes the base expression into this scanner's input.
    std::function<std::string(const std::string&)> input;
    // Calls the scanner once. DoNotOptimize keeps the compiler from dropping a call whose result
    // is unused.
    std::function<void(std::string_view)> run;
};

std::string same(const std::string& text) { return text; }
std::string parenthesised(const std::string& text) { return "(" + text + ")"; }

// Built once and walked twice, at registration and for the summary, so both passes produce the
// same names.
const std::vector<Scanner>& scanners() {
    static const std::vector<Scanner> list = {
        {"is_top_level", same, [](std::string_view t) { benchmark::DoNotOptimize(is_top_level(t, t.size())); }},
        {"split_top_level", same, [](std::string_view t) { benchmark::DoNotOptimize(split_top_level(t, ',')); }},
        {"split_once_top_level_char", same,
         [](std::string_view t) { benchmark::DoNotOptimize(split_once_top_level_char(t, ':')); }},
        {"split_once_top_level_keyword", same,
         [](std::string_view t) { benchmark::DoNotOptimize(split_once_top_level_keyword(t, "default")); }},
        {"split_lambda_arrow", same, [](std::string_view t) { benchmark::DoNotOptimize(split_lambda_arrow(t)); }},
        {"split_last_top_level_operator +", same,
         [](std::string_view t) { benchmark::DoNotOptimize(split_last_top_level_operator(t, kAdditive)); }},
        {"split_last_top_level_operator ==", same,
         [](std::string_view t) { benchmark::DoNotOptimize(split_last_top_level_operator(t, kComparisons)); }},
        {"split_last_top_level_word_operator", same,
         [](std::string_view t) {
             benchmark::DoNotOptimize(split_last_top_level_word_operator(t, kLambdaWords, true));
         }},
        {"split_concat_operator", same, [](std::string_view t) { benchmark::DoNotOptimize(split_concat_operator(t)); }},
        {"find_matching_bracket", parenthesised,
         [](std::string_view t) { benchmark::DoNotOptimize(find_matching_bracket(t, 0, '(', ')')); }},
        {"strip_outer_parens", parenthesised,
         [](std::string_view t) { benchmark::DoNotOptimize(strip_outer_parens(t)); }},
        {"split_index_access", [](const std::string& t) { return t + "[0]"; },
         [](std::string_view t) { benchmark::DoNotOptimize(split_index_access(t)); }},
        {"split_if_else", [](const std::string& t) { return "if (" + t + ") a else b"; },
         [](std::string_view t) { benchmark::DoNotOptimize(split_if_else(t)); }},
        {"split_function_call", [](const std::string& t) { return "f(" + t + ", " + t + ")"; },
         [](std::string_view t) { benchmark::DoNotOptimize(split_function_call(t)); }},
        {"split_trailing_selector", [](const std::string& t) { return "(" + t + ").a"; },
         [](std::string_view t) { benchmark::DoNotOptimize(split_trailing_selector(t)); }},
        {"split_script", [](const std::string& t) { return script_of_size(t.size()); },
         [](std::string_view t) { benchmark::DoNotOptimize(split_script(t)); }},
    };
    return list;
}

// The sizes are 10240, 102400 and 1048576 bytes. The summary reads entry 0 and entry 2 as the
// smallest and largest, so this order matters.
constexpr std::array<std::pair<std::string_view, std::size_t>, 3> kSizes = {
    {{"10KB", 10 * 1024}, {"100KB", 100 * 1024}, {"1MB", 1024 * 1024}}};

// Collects the time per iteration of every run for the summary table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the full name, such as "split_if_else/1MB"; a later run with the same name
    // overwrites the value.
    std::map<std::string, double> ns_per_iteration;

    // Only plain iteration runs without an error are recorded, so aggregate rows are left out. The
    // runs are then passed on so the console output stays as usual.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                ns_per_iteration[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The benchmark lambdas hold references into this map. Map nodes do not move when others are
    // inserted, so the references stay valid until the benchmarks have run.
    std::map<std::string, std::string> inputs;  // kept alive for the whole run
    // The shaped length is not the label's size: wrapping adds bytes, and split_function_call's
    // input holds the expression twice.
    std::map<std::string, std::size_t> input_bytes;
    for (const Scanner& scanner : scanners()) {
        for (auto [label, size] : kSizes) {
            std::string name = std::string(scanner.name) + "/" + std::string(label);
            std::string& text = inputs[name] = scanner.input(expression_of_size(size));
            input_bytes[name] = text.size();
            // Refers to the function in the static table, which lives as long as the program.
            const auto& run = scanner.run;
            benchmark::RegisterBenchmark(name.c_str(), [&text, &run](benchmark::State& state) {
                for (auto _ : state) run(text);
                state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                                        static_cast<std::int64_t>(text.size()));
            })->Unit(benchmark::kNanosecond);
        }
    }
    // Called after registration. A flag that filters benchmarks out leaves their names absent from
    // the reporter.
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-36s %12s %12s %12s %10s\n", "scanner (ns per byte)", "10KB", "100KB", "1MB",
                "1MB/10KB");
    bool linear = true;
    for (const Scanner& scanner : scanners()) {
        double per_byte[kSizes.size()] = {};
        bool complete = true;
        for (std::size_t i = 0; i < kSizes.size(); ++i) {
            std::string name = std::string(scanner.name) + "/" + std::string(kSizes[i].first);
            auto it = reporter.ns_per_iteration.find(name);
            if (it == reporter.ns_per_iteration.end()) {
                complete = false;
                continue;
            }
            // The unit is nanoseconds, so the result is ns per byte; 5,000 ns over 10,241 bytes
            // gives about 0.488.
            per_byte[i] = it->second / static_cast<double>(input_bytes[name]);
        }
        // A scanner with any size missing, because it was filtered out or failed, is left out of
        // the table and of the check.
        if (!complete) continue;
        // For example, 0.5 ns at 10KB and 0.9 ns at 1MB give 1.8, which passes; 1.2 ns at 1MB
        // gives 2.4, which fails.
        double ratio = per_byte[2] / per_byte[0];
        if (ratio > 2.0) linear = false;
        std::printf("%-36s %12.3f %12.3f %12.3f %10.2f\n", std::string(scanner.name).c_str(),
                    per_byte[0], per_byte[1], per_byte[2], ratio);
    }
    std::printf("%s\n", linear ? "every scanner stays within 2x of its 10KB cost per byte"
                               : "SOME SCANNER GROWS FASTER THAN LINEAR");
    benchmark::Shutdown();
    return linear ? 0 : 1;
}
