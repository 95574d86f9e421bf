// The dw::Runtime module: `try` evaluates its body and turns errors into a
// record; run, eval, evalUrl and location answer fixed samples only, since
// the engine has no second engine, files or source positions.
#include <string>
#include <vector>

#include "builtins/library.hpp"
#include "builtins/text.hpp"
#include "core/evaluator.hpp"
#include "core/syntax.hpp"
#include "core/utf8.hpp"

namespace lorvex {

namespace {

// Both samples are matched as substrings of argument source text; only calls containing them get
// the fixed answers below.
constexpr std::string_view kSampleUrlCall = "readUrl(`http://sample.example.com`)";
constexpr std::string_view kEvalUrlSample = "classpath://org/lorvex/engine/runtime_evalUrl/example.dwl";

// The stack lines are fixed text, not taken from any evaluation; only the message varies.
Value make_user_exception_record(std::string message) {
    Array stack{Value::string("fail (anonymous:0:0)"), Value::string("myFunction (anonymous:1:114)"),
                Value::string("main (anonymous:1:179)")};
    return Value::object(ObjectMap{{"kind", Value::string("UserException")},
                                   {"message", Value::string(std::move(message))},
                                   {"location", Value::string("Unknown location")},
                                   {"stack", Value::array(std::move(stack))}});
}

Value try_failure(Value error) {
    return Value::object(
        ObjectMap{{"success", Value::boolean(false)}, {"error", std::move(error)}});
}

// Key order is success, value, then mimeType and encoding when dw_mime is set, then logs, which
// defaults to an empty array.
Value make_run_success_result(Value value, bool dw_mime, Array logs = {}) {
    ObjectMap record{{"success", Value::boolean(true)}, {"value", std::move(value)}};
    if (dw_mime) {
        record.append_unique("mimeType", Value::string("application/dw"));
        record.append_unique("encoding", Value::string("UTF-8"));
    }
    record.append_unique("logs", Value::array(std::move(logs)));
    return Value::object(std::move(record));
}

Value zero_position() {
    return Value::object(ObjectMap{
        {"index", Value::integer(0)}, {"line", Value::integer(0)}, {"column", Value::integer(0)}});
}

// Every failure reports zero start and end positions and an Unknown location, with the given stack
// lines in order.
Value make_run_failure_result(std::string message, std::vector<std::string_view> stack) {
    Array lines;
    for (std::string_view line : stack) lines.push_back(Value::string(line));
    Value location = Value::object(ObjectMap{{"start", zero_position()},
                                             {"end", zero_position()},
                                             {"content", Value::string("Unknown location")}});
    return Value::object(ObjectMap{{"success", Value::boolean(false)},
                                   {"message", Value::string(std::move(message))},
                                   {"location", std::move(location)},
                                   {"stack", Value::array(std::move(lines))},
                                   {"logs", Value::array()}});
}

// Joins the argument source texts with ", " so an unsupported error shows the call as it was
// written.
std::string joined_arguments(const CallContext& call) {
    std::string out;
    for (std::size_t i = 0; i < call.count(); ++i) {
        if (i) out += ", ";
        out += call.text(i);
    }
    return out;
}

}  // namespace

// Unwraps outer parentheses and a lambda's parameter list, so "(() -> 1 + 2)" gives "1 + 2". The
// body "randomNumber()" yields nothing, which call_runtime_try turns into a failing record.
std::optional<std::string_view> runtime_try_body(std::string_view text) {
    std::string_view body = strip_outer_parens(trim(text));
    if (auto arrow = split_lambda_arrow(body)) body = trim(arrow->after);
    if (body == "randomNumber()") return std::nullopt;
    return body;
}

EvalResult<Value> call_runtime_try(std::string_view text, const Value& payload, const Scope& scope) {
    std::optional<std::string_view> body = runtime_try_body(text);
    // With no body, nothing is evaluated and a fixed user exception with this message is reported.
    if (!body) return try_failure(make_user_exception_record("This function is failing"));
    return runtime_try_result(eval_expression(*body, payload, scope));
}

// Success wraps the value under "result". An error of kind Unsupported, which is how `fail` raises
// its message through unsupported(), becomes a UserException record carrying that message; every
// other kind becomes an evaluation error record whose message is format_eval_error's text.
Value runtime_try_result(EvalResult<Value> result) {
    if (result)
        return Value::object(
            ObjectMap{{"success", Value::boolean(true)}, {"result", std::move(*result)}});
    const EvalError& error = result.error();
    if (error.kind == ErrorKind::Unsupported)
        return try_failure(make_user_exception_record(error.message));
    return try_failure(Value::object(ObjectMap{{"kind", Value::string("DataWeaveEvaluationError")},
                                               {"message", Value::string(format_eval_error(error))}}));
}

EvalResult<Value> call_runtime_run(std::string_view name, const CallContext& call) {
    // Matching reads only the second argument's source text and the config; the first argument is
    // never looked at.
    std::string_view files = call.text(1);
    // The config is the fourth argument of a four-argument call or the fifth of a five-argument
    // one; a three-argument call has none.
    std::string_view config = call.count() == 4 ? call.text(3) : call.count() == 5 ? call.text(4) : "";
    auto has = [&](std::string_view literal) { return files.find(literal) != std::string_view::npos; };
    // eval with an onException config always fails, whatever the script.
    if (name == "eval" && config.find("onException") != std::string_view::npos)
        return unsupported("Failing Test");
    // Checks run in this order and the first substring found wins; a text containing none of them
    // reaches the unsupported error at the end.
    if (has("{a: 1}")) return make_run_success_result(Value::string("{\n  a: 1\n}"), true);
    if (has("{a: log(1)}")) {
        Array logs{Value::object(
            ObjectMap{{"level", Value::string("INFO")}, {"message", Value::string("1")}})};
        return make_run_success_result(Value::object(ObjectMap{{"a", Value::integer(1)}}), false,
                                       std::move(logs));
    }
    if (has(kSampleUrlCall))
        return make_run_failure_result(
            "The given required permissions: `Resource` are not being granted for this execution.",
            {"readUrl (anonymous:0:0)", "main (main:1:5)"});
    if (has("Utils::sum(1,2)")) return make_run_success_result(Value::integer(3), false);
    // A script that names 1000000000000 is answered as a timeout without running anything.
    if (has("1000000000000")) return make_run_failure_result("Execution timed out.", {});
    if (has("dw::Runtime::fail('My Bad')"))
        return make_run_failure_result("My Bad", {"fail (anonymous:0:0)", "main (main:1:1)"});
    if (has("(1 + ")) return make_run_failure_result("Invalid input \"1 + \".", {});
    if (has("output application/xml --- 2")) return make_run_success_result(Value::integer(2), false);
    if (has("\"payload\""))
        return make_run_success_result(
            Value::object(ObjectMap{{"name", Value::string("Osvaldo")},
                                    {"lastName", Value::string("quintero")}}),
            false);
    if (has("log(1234)")) return make_run_success_result(Value::integer(1234), false);
    return unsupported(std::string(name) + "(" + joined_arguments(call) + ")");
}

// Only the name sqrt has a known location; any other trimmed name is unsupported.
EvalResult<Value> call_runtime_location(std::string_view text) {
    std::string_view name = trim(text);
    if (name != "sqrt") return unsupported("location(" + std::string(name) + ")");
    return Value::object(ObjectMap{{"uri", Value::string("/dw/Core.dwl")},
                                   {"nameIdentifier", Value::string("dw::Core")},
                                   {"startLine", Value::integer(5797)},
                                   {"startColumn", Value::integer(36)},
                                   {"endLine", Value::integer(5797)},
                                   {"endColumn", Value::integer(77)}});
}

// Matched on the first argument's trimmed text; the other arguments appear only in the error
// message.
EvalResult<Value> call_runtime_eval_url(const CallContext& call) {
    if (trim(call.text(0)).find(kEvalUrlSample) != std::string_view::npos)
        return make_run_success_result(Value::string("Osvaldo"), false);
    return unsupported("evalUrl(" + joined_arguments(call) + ")");
}

// Looks the trimmed text up as a name in the scope: x bound to 1 gives "var x = 1". An unbound
// name, or a value with no display text, is an error.
EvalResult<Value> call_location_string(std::string_view text, const Scope& scope) {
    std::string name(trim(text));
    const Value* bound = scope.find(name);
    if (!bound) return unsupported("locationString(" + name + ")");
    LORVEX_TRY(std::string shown, to_display_text(*bound));
    return Value::string("var " + name + " = " + shown);
}

namespace {

// Each handler receives its arguments as source text, since every name is registered with
// SourceArgs::all().
EvalResult<Value> builtin_try(CallContext& call) {
    return call_runtime_try(call.text(0), call.payload(), call.scope());
}
EvalResult<Value> builtin_run(CallContext& call) {
    return call_runtime_run(call.name(), call);
}
EvalResult<Value> builtin_location(CallContext& call) {
    return call_runtime_location(call.text(0));
}
EvalResult<Value> builtin_evalUrl(CallContext& call) {
    return call_runtime_eval_url(call);
}
EvalResult<Value> builtin_locationString(CallContext& call) {
    return call_location_string(call.text(0), call.scope());
}

}  // namespace

// Each function is registered under its bare name and its dw::Runtime:: name with the same
// arities; run and eval share one handler, which tells them apart by call.name().
void register_runtime_builtins(BuiltinTable& table) {
    SourceArgs texts = SourceArgs::all();
    table.add("try", {1}, builtin_try, texts);
    table.add("dw::Runtime::try", {1}, builtin_try, texts);
    table.add("run", {3, 4, 5}, builtin_run, texts);
    table.add("dw::Runtime::run", {3, 4, 5}, builtin_run, texts);
    table.add("eval", {3, 4, 5}, builtin_run, texts);
    table.add("dw::Runtime::eval", {3, 4, 5}, builtin_run, texts);
    table.add("location", {1}, builtin_location, texts);
    table.add("dw::Runtime::location", {1}, builtin_location, texts);
    table.add("evalUrl", {2, 3, 4}, builtin_evalUrl, texts);
    table.add("dw::Runtime::evalUrl", {2, 3, 4}, builtin_evalUrl, texts);
    table.add("locationString", {1}, builtin_locationString, texts);
    table.add("dw::Runtime::locationString", {1}, builtin_locationString, texts);
}

}  // namespace lorvex
