// The engine's entries: one script run from text to a result value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvex/interrupt.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// The fixed part of a run's bound on the values it builds and visits; the
// bound adds a fixed multiple of the values in the payload and vars as read.
inline constexpr std::uint64_t kDefaultMaxValues = 16'000'000;

// Runs the whole pipeline on a fresh, empty scope. With `render` on, the
// result is rendered by the script's output directive. `output_size_hint`,
// the size of the text the payload was read from when there was one, is
// room set aside for a streamed JSON output, which is usually about as large.
// `interrupt` is polled while the run evaluates. `max_values` is the fixed
// part of the run's bound; a result that is no text counts the host's walk
// over it (its conversion) toward the same bound before it is handed back.
// With `host_refuses_functions`, a rendered result that no writer writes is
// handed back without looking for function values: the host's conversion
// walks it anyway and refuses them there (`refuse_function_values`). A
// result over the bound is still refused for a function first.
EvalResult<Value> execute_script(std::string_view script, Value payload, bool render,
                                 std::size_t output_size_hint = 0, InterruptCheck interrupt = {},
                                 std::uint64_t max_values = kDefaultMaxValues,
                                 bool host_refuses_functions = false);
// As execute_script, with the single binding "vars" in the scope.
EvalResult<Value> execute_script_with_vars(std::string_view script, Value payload, Value vars,
                                           bool render, std::size_t output_size_hint = 0,
                                           InterruptCheck interrupt = {},
                                           std::uint64_t max_values = kDefaultMaxValues,
                                           bool host_refuses_functions = false);
// The body's value with metadata wrappers stripped and no writer applied.
EvalResult<Value> execute_script_unrendered(std::string_view script, Value payload,
                                            InterruptCheck interrupt = {});

// The type descriptor of a script body's result, inferred from samples.
EvalResult<Value> infer_script_type(std::string_view script, std::optional<Value> payload,
                                    std::optional<Value> vars);

std::vector<std::string> list_capability_tags();

}  // namespace lorvex
