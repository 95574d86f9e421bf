// Calls by name and the built-in tables. A call "name(args)" resolves, in
// this order, to a lambda held by a variable of that name, a function
// reference or import alias (whose target replaces the name), a row of the
// built-in table, and last the header functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/call_values.hpp"
#include "core/scope.hpp"
#include "core/syntax.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

struct CallFacts;

// What a built-in handler sees of its call. Value arguments are evaluated
// before the handler runs, first to last; source-text arguments reach it
// unevaluated and are evaluated, if at all, by the handler.
class CallContext {
  public:
    CallContext(std::string_view name, const CallArguments& call, const Value& payload,
                const Scope& scope)
        : name_(name), call_(call), payload_(payload), scope_(scope) {}

    // The built-in's name (after a function reference or alias redirected the call).
    std::string_view name() const { return name_; }
    std::size_t count() const { return call_.arguments.size(); }
    // An evaluated value argument.
    const Value& arg(std::size_t i) const { return values_[i]; }
    // An evaluated argument that nothing but this call holds, which a
    // handler may take apart; null when it is shared.
    Value* arg_held_alone(std::size_t i) { return values_[i].held_alone() ? &values_[i] : nullptr; }
    // An argument's source text.
    std::string_view text(std::size_t i) const { return call_.arguments[i]; }
    // Evaluates a source-text argument now, with the caller's payload and scope.
    EvalResult<Value> eval_arg(std::size_t i) const;
    const Value& payload() const { return payload_; }
    const Scope& scope() const { return scope_; }
    const CallArguments& call() const { return call_; }
    // The value arguments, made in place by a caller that runs the row
    // itself (a compiled body), in the positions call_builtin fills.
    CallValues& values_in_place() { return values_; }

  private:
    friend EvalResult<Value> call_builtin(const CallArguments& call, const Value& payload,
                                          const Scope& scope, CallFacts* facts);

    std::string_view name_;
    const CallArguments& call_;
    const Value& payload_;
    const Scope& scope_;
    CallValues values_;
};

using BuiltinHandler = EvalResult<Value> (*)(CallContext& call);
// Asked after the count is accepted and before anything is evaluated; false
// lets the call go on to the header functions as if the name were unknown.
using BuiltinAccepts = bool (*)(const CallContext& call);

// The argument counts a row accepts (at most 31).
struct ArgCounts {
    ArgCounts(std::initializer_list<int> counts);
    std::uint32_t mask = 0;
};

// Which argument positions reach the handler as source text.
struct SourceArgs {
    SourceArgs() = default;
    SourceArgs(std::initializer_list<int> positions);
    static SourceArgs all();
    std::uint32_t mask = 0;
};

struct BuiltinRow {
    std::string_view name;
    std::uint32_t counts = 0;
    std::uint32_t source_args = 0;
    BuiltinHandler handler = nullptr;
    BuiltinAccepts accepts = nullptr;
    // Whether its value arguments keep their metadata wrappers (a writer
    // writes an XML document's DOCTYPE); every other row sees their faces.
    bool keeps_metadata = false;
};

// Built-ins by exact name; one name may have several rows for different
// counts (a count belongs to at most one row).
class BuiltinTable {
  public:
    void add(std::string_view name, ArgCounts counts, BuiltinHandler handler,
             SourceArgs sources = {}, BuiltinAccepts accepts = nullptr);
    const BuiltinRow* find(std::string_view name, std::size_t count) const;
    // Every row of the name gets its value arguments with their metadata.
    void keep_metadata(std::string_view name);
    bool contains(std::string_view name) const { return rows_.contains(name); }

  private:
    std::unordered_map<std::string_view, std::vector<BuiltinRow>> rows_;
};

// The run-independent table of every built-in, built once.
const BuiltinTable& builtin_table();

// What a call's text alone says about how its name resolves, for a call
// whose name no variable or alias redirects: worked out at its first call
// and kept by the caller for later calls of the same text.
struct CallFacts {
    bool known = false;
    bool type_reflection = false;
    bool type_predicate = false;
    // The built-in row for the name and argument count, if any.
    const BuiltinRow* row = nullptr;
};

// Resolves and runs a call; the callee text is the call's name. `facts`,
// when given, are this call text's (filled in at its first call).
EvalResult<Value> call_builtin(const CallArguments& call, const Value& payload, const Scope& scope,
                               CallFacts* facts = nullptr);

// ---- Infix built-ins ----------------------------------------------------------------

// A lambda-taking built-in: the subject evaluated, the lambda as source text.
using LambdaBuiltin = EvalResult<Value> (*)(const Value& subject, std::string_view lambda_text,
                                            const Value& payload, const Scope& scope);
// The same handed its Array subject to keep: when nothing else holds the
// Array, its items may be moved into the result rather than copied.
using LambdaBuiltinTaking = EvalResult<Value> (*)(Value subject, std::string_view lambda_text,
                                                  const Value& payload, const Scope& scope);
// A two-argument built-in on evaluated values.
using BinaryBuiltin = EvalResult<Value> (*)(const Value& left, const Value& right);
// One that also uses the run's budget (null when no run is at hand).
using BinaryBuiltinInRun = EvalResult<Value> (*)(const Value& left, const Value& right,
                                                 EvalBudget* budget);

// A lambda argument written as a name alone that names a function (a lambda
// or function reference held by that name, else, when the scope binds the
// name to nothing, a header function, import alias or built-in) is called
// with as many of the arguments the built-in binds ("$", "$$", "$$$") as the
// function takes; for `reduce`, a default of its second parameter seeds the
// accumulator as a lambda's own would. Any other text stays as written.
class NamedFunctionLambda {
  public:
    NamedFunctionLambda(std::string_view text, std::string_view builtin, const Scope& scope);
    // The lambda text to hand on: the call, or the text as written.
    std::string_view text() const { return call_ ? std::string_view(*call_) : text_; }
    // Whether `text` is handed on as written whatever the scope binds: it
    // holds a sign no name holds, or the built-in binds no argument.
    static bool keeps_text(std::string_view text, std::string_view builtin);

  private:
    std::string_view text_;
    std::optional<std::string> call_;
};

// How many arguments a lambda-taking built-in of that name binds for each
// call of its lambda (0 for the words whose right operand is a value).
std::size_t lambda_arguments_passed(std::string_view builtin);
// Whether a lambda word's right operand is a value, evaluated and handed with
// the subject to the two-value built-in of that name (`scan`).
bool is_infix_value_word(std::string_view word);

// What a collection built-in walks of its subject: a period or binary is the
// String its text is (as a date already is), so it is walked as a String.
Value lambda_subject(const Value& subject);

// The call form `name(subject, lambda)` of a lambda-taking collection
// built-in: the subject evaluated, the lambda passed on as its source text.
template <LambdaBuiltin Handler>
EvalResult<Value> call_lambda_form(CallContext& call) {
    NamedFunctionLambda lambda(call.text(1), call.name(), call.scope());
    return Handler(lambda_subject(call.arg(0)), lambda.text(), call.payload(), call.scope());
}

// Whether an infix lambda built-in walks its subject as a collection or
// String (`lambda_subject`), or takes it as it is (a tree walk, `then`,
// `readLinesWith`), so that a binary stays a Binary.
enum class LambdaSubject : std::uint8_t { AsItIs, AsCollection };

class LambdaBuiltinTable {
  public:
    struct Row {
        LambdaBuiltin handler = nullptr;
        LambdaSubject subject = LambdaSubject::AsItIs;
        // Given an empty array, the built-in answers without reading its
        // lambda or the scope, so a caller need not bind one for it.
        bool lambda_unread_when_empty = false;
        // Run instead of `handler` for an Array subject the caller lets go of.
        LambdaBuiltinTaking taking = nullptr;
    };
    void add(std::string_view name, LambdaBuiltin handler,
             LambdaSubject subject = LambdaSubject::AsItIs, bool lambda_unread_when_empty = false,
             LambdaBuiltinTaking taking = nullptr) {
        rows_[name] = Row{handler, subject, lambda_unread_when_empty, taking};
    }
    const Row* find(std::string_view name) const;

  private:
    std::unordered_map<std::string_view, Row> rows_;
};

class BinaryBuiltinTable {
  public:
    struct Row {
        BinaryBuiltin handler = nullptr;
        BinaryBuiltinInRun in_run = nullptr;
        // A text made of the operands' texts: counted as `++` counts its result.
        bool concatenates = false;
    };
    void add(std::string_view name, BinaryBuiltin handler) { rows_[name] = Row{handler, nullptr}; }
    void add_concatenation(std::string_view name, BinaryBuiltin handler) {
        rows_[name] = Row{handler, nullptr, true};
    }
    void add(std::string_view name, BinaryBuiltinInRun handler) {
        rows_[name] = Row{nullptr, handler};
    }
    const Row* find(std::string_view name) const;

  private:
    std::unordered_map<std::string_view, Row> rows_;
};

const LambdaBuiltinTable& lambda_builtin_table();
const BinaryBuiltinTable& binary_builtin_table();

// `left word right` for a word of the evaluator's lambda words: the left is
// evaluated first, the right is the lambda text.
EvalResult<Value> apply_lambda_builtin(std::string_view left, std::string_view word,
                                       std::string_view right, const Value& payload,
                                       const Scope& scope);
// The two-argument value built-in of that name; Unsupported (the name) when
// there is none. With the run's `budget`, its result counts toward the run's
// item cap (a lambda may call it once per item).
EvalResult<Value> call_binary_builtin(std::string_view name, const Value& left, const Value& right,
                                      EvalBudget* budget = nullptr);
// The same for a row already found.
EvalResult<Value> call_binary_row(const BinaryBuiltinTable::Row& row, const Value& left,
                                  const Value& right, EvalBudget* budget);
// Whether `row` is the row of `scan`, whose index a caller may take as
// scan_match_at gives it.
bool is_scan_row(const BinaryBuiltinTable::Row& row);

// `left word right` for a word of the infix value words, its operands seen as
// every built-in sees its arguments; `row` is the word's row when known.
EvalResult<Value> call_infix_value_word(std::string_view word, const BinaryBuiltinTable::Row* row,
                                        const Value& left, const Value& right,
                                        EvalBudget* budget);

// mergeWith(a, b) built in `a`'s own node, which the caller holds alone:
// false, with nothing changed, where a plain object is not built so.
bool merge_with_in_place(Value& a, const Value& b);
// mergeWith(left, right) as call_binary_row gives it, built in `left`'s
// node where merge_with_in_place builds it, and then counted as `++` grown
// in place counts: what it adds.
EvalResult<Value> merge_with_onto(Value left, const Value& right, EvalBudget* budget);

EvalResult<Value> call_index_of(const Value& collection, const Value& item);
EvalResult<Value> call_last_index_of(const Value& collection, const Value& item);
// {"l": items before the index, "r": the rest}; null for a non-array.
EvalResult<Value> call_split_at(const Value& array, const Value& index);

}  // namespace lorvex
