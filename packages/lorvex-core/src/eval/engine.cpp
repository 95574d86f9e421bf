#include "lorvex/engine.hpp"

#include <utility>

#include "core/evaluator.hpp"
#include "core/scope.hpp"
#include "core/script.hpp"
#include "core/utf8.hpp"
#include "formats/json.hpp"
#include "formats/output.hpp"
#include "lorvex/markers.hpp"
#include "eval/declarations.hpp"

namespace lorvex {

namespace {

// The fast path streams JSON straight from the body; it serves only the plain
// JSON types, and never binary JSON.
bool wants_json_fast_path(const std::optional<std::string>& directive, bool render) {
    if (!render || !directive) return false;
    std::string_view text = *directive;
    std::size_t end = 0;
    while (end < text.size() && whitespace_length_at(text, end) == 0) {
        std::size_t next = end;
        decode_utf8(text, next);
        end = next;
    }
    std::string_view mime = text.substr(0, end);
    if (mime != "json" && mime != "application/json") return false;
    return text.find("with binary") == std::string_view::npos;
}

// The header functions' bodies are evaluated again at every call: held for
// the run, their texts are known by address.
void hold_function_bodies(const Scope& scope) {
    const Value* functions = scope.find(kFunctionsKey);
    if (!functions || !functions->is_object()) return;
    for (const auto& [name, overloads] : functions->as_object())
        for (const Value& overload : overloads.as_array())
            if (const Value* body = overload.get("body")) scope.budget().stable_texts.hold(*body);
}

// The body streamed straight to JSON text, when the fast path can serve it.
// Out of line: its frame is large, and the header pass runs below the
// pipeline's frame on a stack that may be small.
[[gnu::noinline]] EvalResult<std::optional<std::string>> stream_json_body(
    std::string_view directive, std::string_view body, const Value& payload, const Scope& scope,
    std::size_t output_size_hint) {
    EvalBudget& budget = scope.budget();
    LORVEX_TRY(JsonWriterOptions options, parse_json_writer_options(directive));
    if (options.indent) return std::optional<std::string>();
    // What the body streams is written, and counts as any writer's walk.
    JsonBodyEvaluator evaluator{
        [&](std::string_view text) -> EvalResult<Value> {
            LORVEX_TRY(Value value, eval_expression(text, payload, scope));
            if (!value.same_node(payload)) LORVEX_CHECK(charge_walk(scope.budget(), value));
            LORVEX_CHECK(refuse_function_values(value));
            return value;
        },
        [&](std::string_view text) { return eval_object_key(text, payload, scope); },
    };
    // A body the fast path cannot stream is evaluated the ordinary way; its
    // error is not the run's, and neither is what it counted, so the
    // evaluation meets the bound where it would alone.
    const std::uint64_t items_built = budget.items_built;
    const std::uint64_t max_items = budget.max_items;
    const bool input_counted = budget.input_counted;
    if (auto text = render_json_body(body, evaluator, options, output_size_hint))
        return std::optional<std::string>(std::move(*text));
    budget.items_built = items_built;
    budget.max_items = max_items;
    budget.input_counted = input_counted;
    return std::optional<std::string>();
}

EvalResult<Value> run_pipeline(const ScriptParts& parts, const Value& payload, Scope& scope,
                               bool render, std::size_t output_size_hint, InterruptCheck interrupt,
                               std::uint64_t max_values, bool host_refuses_functions) {
    EvalBudget& budget = scope.budget();
    RunningBudget running(budget);
    budget.interrupt = interrupt;
    budget.max_items = max_values;
    budget.input[0] = &payload;
    budget.input[1] = scope.find("vars");
    budget.stable_texts.add(parts.header);
    budget.stable_texts.add(parts.body);
    LORVEX_CHECK(apply_header_declarations(parts.header, payload, scope));
    hold_function_bodies(scope);
    // The header's frames become one map: a call binds its parameters over
    // its caller's scope, so a deep recursion would otherwise walk its own
    // frames down to them for every registry or header name it looks up.
    // The frames stay alive, as the input's vars are read from them.
    const Scope declared = scope;
    if (scope.as_value().is_deferred_pending())
        scope = Scope(Value::object(scope.as_value().as_object()), declared);
    std::string_view body = trim(parts.body);

    if (wants_json_fast_path(parts.output, render)) {
        LORVEX_TRY(std::optional<std::string> streamed,
                   stream_json_body(*parts.output, body, payload, scope, output_size_hint));
        if (streamed) return Value::string(std::move(*streamed));
    }

    LORVEX_TRY(Value result, eval_expression(body, payload, scope));
    // A writer visits every copy of a shared node. The caller's payload was
    // converted or read node by node, so its walk is bounded by its own size.
    if (render && parts.output && selects_writer(*parts.output) && !result.same_node(payload))
        LORVEX_CHECK(charge_walk(scope.budget(), result));
    std::optional<std::string_view> directive;
    if (parts.output) directive = *parts.output;
    // A value no writer writes goes to the host as it is; a host that walks
    // it for its conversion refuses function values there, a walk fewer.
    const bool refusal_left_to_host =
        host_refuses_functions && render && !(directive && selects_writer(*directive));
    Value output;
    if (refusal_left_to_host) {
        output = std::move(result);
    } else {
        LORVEX_TRY(Value rendered, render_output(directive, std::move(result), render));
        output = std::move(rendered);
    }
    // The host's conversion visits every copy of a shared node; counted here,
    // while the input the bound grows by is still at hand.
    if (!output.is_string() && !output.same_node(payload)) {
        EvalResult<void> walked = charge_walk(budget, output);
        if (!walked) {
            // A function value is refused before the walk is counted.
            if (refusal_left_to_host) LORVEX_CHECK(refuse_function_values(output));
            return std::unexpected(std::move(walked).error());
        }
    }
    return output;
}

// A parse error's place, from the run's texts to the script's line and
// column; a place in no text the script's parts hold stays unknown.
void locate_parse_error(EvalError& error, const ScriptParts& parts, const EvalBudget& budget) {
    // The place points into the run's texts, which go with the run.
    const char* at = std::exchange(error.at, nullptr);
    if (error.kind != ErrorKind::Parse || !at) return;
    at = budget.text_origins.trace(at);
    for (const auto& [text, start] : {std::pair{std::string_view(parts.header), parts.header_start},
                                      std::pair{std::string_view(parts.body), parts.body_start}}) {
        if (at < text.data() || at > text.data() + text.size()) continue;
        TextPlace place = advance_place(start, text.substr(0, at - text.data()));
        error.line = place.line;
        error.column = place.column;
        return;
    }
}

EvalResult<Value> execute_pipeline(std::string_view script, const Value& payload, Scope scope,
                                   bool render, std::size_t output_size_hint,
                                   InterruptCheck interrupt, std::uint64_t max_values,
                                   bool host_refuses_functions = false) {
    ScriptParts parts = split_script(script);
    EvalResult<Value> result = run_pipeline(parts, payload, scope, render, output_size_hint,
                                            interrupt, max_values, host_refuses_functions);
    if (!result) locate_parse_error(result.error(), parts, scope.budget());
    // A walk with no way to fail (a comparison) stops with whatever answer it
    // had once told to; a stopped run never hands such an answer back.
    if (scope.budget().interrupted) return unsupported(std::string(kInterruptedMessage));
    return result;
}

}  // namespace

std::vector<std::string> list_capability_tags() {
    return {"native-core-evaluator", "workspace-source-backed", "wasm-package", "dw-value-model",
            "script-boundary-parser"};
}

EvalResult<Value> execute_script(std::string_view script, Value payload, bool render,
                                 std::size_t output_size_hint, InterruptCheck interrupt,
                                 std::uint64_t max_values, bool host_refuses_functions) {
    return execute_pipeline(script, payload, Scope(), render, output_size_hint, interrupt,
                            max_values, host_refuses_functions);
}

EvalResult<Value> execute_script_with_vars(std::string_view script, Value payload, Value vars,
                                           bool render, std::size_t output_size_hint,
                                           InterruptCheck interrupt, std::uint64_t max_values,
                                           bool host_refuses_functions) {
    return execute_pipeline(script, payload, Scope().bind("vars", std::move(vars)), render,
                            output_size_hint, interrupt, max_values, host_refuses_functions);
}

EvalResult<Value> execute_script_unrendered(std::string_view script, Value payload,
                                            InterruptCheck interrupt) {
    return execute_pipeline(script, payload, Scope(), false, 0, interrupt, kDefaultMaxValues);
}

}  // namespace lorvex
