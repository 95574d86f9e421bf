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

// Runs the whole pipeline on a fresh, empty scope. With `render` on, the
// result is rendered by the script's output directive. `output_size_hint`,
// the size of the text the payload was read from when there was one, is
// room set aside for a streamed JSON output, which is usually about as large.
// `interrupt` is polled while the run evaluates. `items_built`, when given,
// receives what the run counted toward its item cap, so that the host's own
// walk over the result (its conversion) counts toward the same cap.
EvalResult<Value> execute_script(std::string_view script, Value payload, bool render,
                                 std::size_t output_size_hint = 0, InterruptCheck interrupt = {},
                                 std::uint64_t* items_built = nullptr);
// As execute_script, with the single binding "vars" in the scope.
EvalResult<Value> execute_script_with_vars(std::string_view script, Value payload, Value vars,
                                           bool render, std::size_t output_size_hint = 0,
                                           InterruptCheck interrupt = {},
                                           std::uint64_t* items_built = nullptr);
// The body's value with metadata wrappers stripped and no writer applied,
// its walk counted toward the run's cap for the caller that writes it.
EvalResult<Value> execute_script_unrendered(std::string_view script, Value payload,
                                            InterruptCheck interrupt = {});

// The type descriptor of a script body's result, inferred from samples.
EvalResult<Value> infer_script_type(std::string_view script, std::optional<Value> payload,
                                    std::optional<Value> vars);

std::vector<std::string> list_capability_tags();

}  // namespace lorvex
