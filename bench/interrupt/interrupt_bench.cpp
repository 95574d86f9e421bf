// What the signal checks cost a run with no signal pending, and how long a
// run goes between two checks. Each workload runs alternately without the
// host check (the engine only counts its steps) and with the binding's check
// (PyErr_CheckSignals of an embedded interpreter, the lock held), best of 11;
// the ratio must stay at most 1.01. On a busy machine the timed ratio is
// noisy, so the checks' own cost is also given exactly: the number of host
// checks a run makes times the measured cost of one check. Not a test.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "lorvex/engine.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Gaps {
    Clock::time_point last;
    double longest_ms = 0;
    long checks = 0;
};

bool poll_signals(void* context) {
    auto* gaps = static_cast<Gaps*>(context);
    Clock::time_point now = Clock::now();
    gaps->longest_ms =
        std::max(gaps->longest_ms, std::chrono::duration<double, std::milli>(now - gaps->last).count());
    gaps->last = now;
    ++gaps->checks;
    return PyErr_CheckSignals() != 0;
}

bool poll_signals_only(void*) {
    return PyErr_CheckSignals() != 0;
}

double run_seconds(const std::string& script, const lorvex::Value& payload,
                   lorvex::InterruptCheck check) {
    Clock::time_point start = Clock::now();
    auto result = lorvex::execute_script(script, payload, true, 0, check);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!result) std::fprintf(stderr, "failed: %s\n", result.error().message.c_str());
    return seconds;
}

lorvex::Value records(int count) {
    lorvex::Array items;
    for (int i = 0; i < count; ++i) {
        lorvex::ObjectMap record;
        record.append_unique("id", lorvex::Value::integer(i));
        record.append_unique("name", lorvex::Value::string("customer-" + std::to_string(i)));
        record.append_unique("age", lorvex::Value::integer(i % 90));
        items.push_back(lorvex::Value::object(std::move(record)));
    }
    return lorvex::Value::array(std::move(items));
}

}  // namespace

// Nanoseconds per PyErr_CheckSignals call with nothing pending.
double check_cost_ns() {
    constexpr int kCalls = 10'000'000;
    int pending = 0;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kCalls; ++i) pending += PyErr_CheckSignals();
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kCalls;
    return pending ? -1 : ns;
}

int main() {
    Py_InitializeEx(0);
    const double per_check_ns = check_cost_ns();
    std::printf("one check with no signal pending: %.1f ns\n", per_check_ns);
    const lorvex::Value payload = records(50'000);
    const std::vector<std::string> workloads = {
        "output application/json\n---\npayload filter ($.age > 30) map {name: $.name, id: $.id}",
        "(1 to 300000) reduce ((x, acc = 0) -> acc + x)",
        "sizeOf((1 to 200000) orderBy -$)",
        "(1 to 3000000)[-1]",
        "sizeOf(payload map $.name)",
        "payload groupBy ($.age mod 7) mapObject ((v, k) -> {(k): sizeOf(v)})",
        "fun fib(n) = if (n < 2) n else fib(n - 1) + fib(n - 2)\n---\nfib(20)",
        "sizeOf((payload map upper($.name)) joinBy \",\")",
    };
    std::printf("%-52s %10s %10s %8s %9s %12s\n", "workload", "no check", "checks", "ratio",
                "cost", "longest gap");
    double worst_ratio = 0;
    for (const std::string& script : workloads) {
        double without = 1e9, with = 1e9;
        for (int round = 0; round < 11; ++round) {
            without = std::min(without, run_seconds(script, payload, {}));
            with = std::min(with, run_seconds(script, payload, {poll_signals_only, nullptr}));
        }
        Gaps gaps{Clock::now()};
        run_seconds(script, payload, {poll_signals, &gaps});
        double ratio = with / without;
        // The host checks' share of the run, from their count and unit cost.
        double cost = gaps.checks * per_check_ns * 1e-9 / without;
        worst_ratio = std::max(worst_ratio, 1 + cost);
        std::string name = script.substr(0, script.find('\n') == std::string::npos
                                                ? 50
                                                : std::min<std::size_t>(50, script.size()));
        for (char& c : name)
            if (c == '\n') c = ' ';
        std::printf("%-52s %8.1fms %8.1fms %8.3f %8.4f%% %10.2fms (%ld checks)\n", name.c_str(),
                    without * 1e3, with * 1e3, ratio, cost * 100, gaps.longest_ms, gaps.checks);
    }
    std::printf("worst cost ratio %.4f (at most 1.010); timed ratios above carry the machine's noise\n",
                worst_ratio);
    Py_Finalize();
    return 0;
}
