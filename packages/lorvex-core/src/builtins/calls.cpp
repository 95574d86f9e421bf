/*
 * Resolves named calls and infix words against three built-in tables: one keyed by name and
 * argument count, one for infix words that take a lambda, and one for binary value words. Each
 * table is built once by a registration function and reached through a function-local static.
 * call_builtin tries a lambda bound in scope first, then the resolved built-in row, then user
 * functions. It evaluates only the non-source arguments, stripping marker wrappers unless the row
 * keeps metadata. NamedFunctionLambda turns a bare function name passed where a lambda is expected
 * into call text that binds $, $$ and $$$.
 */
#include "builtins/calls.hpp"

#include <iterator>

#include "builtins/date_builtins.hpp"
#include "builtins/library.hpp"
#include "builtins/type_predicates.hpp"
#include "collections/arrays.hpp"
#include "collections/joins.hpp"
#include "collections/lambdas.hpp"
#include "collections/objects.hpp"
#include "collections/slicing.hpp"
#include "collections/strings.hpp"
#include "collections/trees.hpp"
#include "core/evaluator.hpp"
#include "core/text_search.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"
#include "builtins/read_write.hpp"
#include "builtins/functions.hpp"
#include "ops/operators.hpp"
#include "time/temporal.hpp"
#include "builtins/reflection.hpp"

namespace lorvex {

// ---- Tables -----------------------------------------------------------------------

ArgCounts::ArgCounts(std::initializer_list<int> counts) {
    // Each count sets one bit, so {1, 3} gives the mask 0b1010 (10); find later tests the call's
    // argument count against this mask.
    for (int n : counts) mask |= std::uint32_t{1} << n;
}

SourceArgs::SourceArgs(std::initializer_list<int> positions) {
    // Positions in this mask are skipped by call_builtin's evaluation loop, so the handler
    // receives those arguments only as source text.
    for (int i : positions) mask |= std::uint32_t{1} << i;
}

SourceArgs SourceArgs::all() {
    SourceArgs sources;
    // All bits are set, so call_builtin evaluates none of the first 32 arguments.
    sources.mask = ~std::uint32_t{0};
    return sources;
}

void BuiltinTable::add(std::string_view name, ArgCounts counts, BuiltinHandler handler,
                       SourceArgs sources, BuiltinAccepts accepts) {
    // Rows for one name accumulate in registration order. Because find returns the first row whose
    // counts include the call's count, the earlier registration wins where counts overlap.
    rows_[name].push_back({name, counts.mask, sources.mask, handler, accepts});
}

void BuiltinTable::keep_metadata(std::string_view name) {
    // Marks only the rows already registered under the name, so it must run after the matching add
    // calls.
    for (BuiltinRow& row : rows_[name]) row.keeps_metadata = true;
}

const BuiltinRow* BuiltinTable::find(std::string_view name, std::size_t count) const {
    auto it = rows_.find(name);
    // A count of 32 or more has no bit in the mask, so it matches no row instead of shifting past
    // the mask's width.
    if (it == rows_.end() || count >= 32) return nullptr;
    for (const BuiltinRow& row : it->second)
        if (row.counts & (std::uint32_t{1} << count)) return &row;
    return nullptr;
}

const LambdaBuiltinTable::Row* LambdaBuiltinTable::find(std::string_view name) const {
    auto it = rows_.find(name);
    return it == rows_.end() ? nullptr : &it->second;
}

const BinaryBuiltinTable::Row* BinaryBuiltinTable::find(std::string_view name) const {
    auto it = rows_.find(name);
    return it == rows_.end() ? nullptr : &it->second;
}

// Evaluates argument i from its source text in the call's payload and scope, which lets handlers
// evaluate source arguments that call_builtin left unevaluated.
EvalResult<Value> CallContext::eval_arg(std::size_t i) const {
    return eval_expression(call_.arguments[i], payload_, scope_);
}

// ---- Built-ins the core dispatches itself --------------------------------------------

namespace {

std::unexpected<EvalError> index_of_error(std::string_view name, const Value& collection,
                                          const Value& item) {
    return unsupported(std::string(name) + "(" + to_diagnostic_text(collection) + ", " +
                       to_diagnostic_text(item) + ")");
}

// Returns the zero-based position of the first match, or of the last when last is set, and -1 when
// nothing matches. For text, the byte offset is converted to a code-point count: searching "héllo"
// for "l" finds byte 3, the prefix "hé" is 2 characters long, so the result is 2.
EvalResult<Value> index_of(const Value& collection, const Value& item, bool last) {
    std::string_view name = last ? "lastIndexOf" : "indexOf";
    // A period or binary is searched as its text.
    if (std::optional<Value> face = scalar_marker_face(collection))
        return index_of(*face, item, last);
    // A null collection is treated as empty rather than as an error.
    if (collection.is_null()) return Value::integer(-1);
    if (collection.is_array()) {
        const Array& items = collection.as_array();
        for (std::size_t k = 0; k < items.size(); ++k) {
            // When last is set, k counts from the end: for 4 items, k = 0 visits index 3 first.
            std::size_t i = last ? items.size() - 1 - k : k;
            if (items[i] == item) return Value::integer(static_cast<std::int64_t>(i));
        }
        return Value::integer(-1);
    }
    if (collection.is_string()) {
        // A null needle is never found in text, so the search is skipped.
        if (item.is_null()) return Value::integer(-1);
        std::string_view text = collection.text();
        // Conversion of the needle to text can fail; LORVEX_TRY returns that error unchanged.
        LORVEX_TRY(std::string needle, to_text_within_bound(item));
        std::size_t at = last ? rfind_text(text, needle) : find_text(text, needle);
        if (at == std::string_view::npos) return Value::integer(-1);
        return Value::integer(static_cast<std::int64_t>(utf8_length(text.substr(0, at))));
    }
    // Any other collection type produces an unsupported error naming the call and both values'
    // diagnostic texts.
    return index_of_error(name, collection, item);
}

EvalResult<Value> builtin_to(CallContext& call) {
    // Building the range is charged against the scope's evaluation budget.
    return make_range(call.arg(0), call.arg(1), &call.scope().budget());
}
EvalResult<Value> builtin_index_of(CallContext& call) {
    return call_index_of(call.arg(0), call.arg(1));
}
EvalResult<Value> builtin_last_index_of(CallContext& call) {
    return call_last_index_of(call.arg(0), call.arg(1));
}

void register_core_builtins(BuiltinTable& table) {
    table.add("to", {2}, builtin_to);
    table.add("indexOf", {2}, builtin_index_of);
    table.add("lastIndexOf", {2}, builtin_last_index_of);
}

// Registration order matters because find returns the first row matching a count, so modules
// registered earlier win on overlapping names and counts.
BuiltinTable make_builtin_table() {
    BuiltinTable table;
    register_core_builtins(table);
    register_date_builtins(table);
    register_number_builtins(table);
    register_text_builtins(table);
    register_value_builtins(table);
    register_encoding_builtins(table);
    register_digest_builtins(table);
    register_mime_builtins(table);
    register_url_builtins(table);
    register_runtime_builtins(table);
    register_canned_builtins(table);
    register_formatting_builtins(table);
    register_number_parsing_builtins(table);
    register_array_builtins(table);
    register_object_builtins(table);
    register_read_write_builtins(table);
    register_string_builtins(table);
    register_join_builtins(table);
    register_slicing_builtins(table);
    register_type_descriptor_builtins(table);
    return table;
}

// ---- Infix lambda words that the dispatcher performs itself ----------------------------

EvalResult<Value> infix_then(const Value& subject, std::string_view lambda, const Value& payload,
                             const Scope& scope) {
    // then passes null through without running its lambda; onNull below does the opposite.
    if (subject.is_null()) return Value::null();
    return apply_then_or_on_null(subject, lambda, payload, scope);
}

EvalResult<Value> infix_on_null(const Value& subject, std::string_view lambda, const Value& payload,
                                const Scope& scope) {
    if (!subject.is_null()) return subject;
    return apply_then_or_on_null(subject, lambda, payload, scope);
}

// wait ignores its right operand and yields the subject unchanged.
EvalResult<Value> infix_wait(const Value& subject, std::string_view, const Value&, const Scope&) {
    return subject;
}

EvalResult<Value> infix_fail_if(const Value& subject, std::string_view condition,
                                const Value& payload, const Scope& scope) {
    // The condition is evaluated with $ bound to the subject. A falsy verdict passes the subject
    // through, and a truthy one becomes an unsupported error named failIf.
    LORVEX_TRY(Value verdict, eval_expression(condition, payload, scope.bind("$", subject)));
    if (!verdict.truthy()) return subject;
    return unsupported("failIf");
}

// Words whose right operand is a value, not a lambda.
template <const char* Name>
EvalResult<Value> infix_value_word(const Value& subject, std::string_view right,
                                   const Value& payload, const Scope& scope) {
    // The right side is evaluated as an ordinary expression, then dispatched through the binary
    // table under the template's word, so one instantiation exists per word.
    LORVEX_TRY(Value value, eval_expression(right, payload, scope));
    return call_binary_builtin(Name, subject, value, &scope.budget());
}

// These arrays have static storage so they can serve as template arguments; is_infix_value_word
// compares against the same texts.
constexpr char kScan[] = "scan";
constexpr char kReadLinesWith[] = "readLinesWith";
constexpr char kWriteLinesWith[] = "writeLinesWith";

LambdaBuiltinTable make_lambda_builtin_table() {
    LambdaBuiltinTable table;
    table.add("then", infix_then);
    table.add("onNull", infix_on_null);
    table.add("wait", infix_wait);
    table.add("failIf", infix_fail_if);
    table.add("scan", infix_value_word<kScan>);
    table.add("readLinesWith", infix_value_word<kReadLinesWith>);
    table.add("writeLinesWith", infix_value_word<kWriteLinesWith>);
    register_array_builtins(table);
    register_object_builtins(table);
    register_tree_builtins(table);
    register_string_builtins(table);
    return table;
}

// Binary rows take two evaluated operands; call_binary_row applies them and charges the budget.
BinaryBuiltinTable make_binary_builtin_table() {
    BinaryBuiltinTable table;
    register_number_binary_builtins(table);
    register_text_binary_builtins(table);
    register_value_binary_builtins(table);
    register_encoding_binary_builtins(table);
    register_digest_binary_builtins(table);
    register_mime_binary_builtins(table);
    register_string_builtins(table);
    register_slicing_builtins(table);
    register_formatting_binary_builtins(table);
    register_number_parsing_binary_builtins(table);
    return table;
}

}  // namespace

// The function-local static builds the table on first use, and C++ guarantees that initialization
// runs once even with concurrent callers; the other two accessors work the same way.
const BuiltinTable& builtin_table() {
    static const BuiltinTable table = make_builtin_table();
    return table;
}

const LambdaBuiltinTable& lambda_builtin_table() {
    static const LambdaBuiltinTable table = make_lambda_builtin_table();
    return table;
}

const BinaryBuiltinTable& binary_builtin_table() {
    static const BinaryBuiltinTable table = make_binary_builtin_table();
    return table;
}

EvalResult<Value> call_index_of(const Value& collection, const Value& item) {
    return index_of(collection, item, false);
}

EvalResult<Value> call_last_index_of(const Value& collection, const Value& item) {
    return index_of(collection, item, true);
}

// Period and binary markers are replaced by their scalar face so lambda built-ins see plain
// values; other values are returned as they are.
Value lambda_subject(const Value& subject) {
    if (std::optional<Value> face = scalar_marker_face(subject)) return std::move(*face);
    return subject;
}

EvalResult<Value> call_binary_builtin(std::string_view name, const Value& left,
                                      const Value& right, EvalBudget* budget) {
    const BinaryBuiltinTable::Row* row = binary_builtin_table().find(name);
    if (!row) return unsupported(std::string(name));
    return call_binary_row(*row, left, right, budget);
}

EvalResult<Value> merge_with_onto(Value left, const Value& right, EvalBudget* budget) {
    // The row is looked up once and cached, so "mergeWith" must be registered in the binary table
    // before the first call.
    static const BinaryBuiltinTable::Row& row = *binary_builtin_table().find("mergeWith");
    // When the in-place merge succeeds, left is changed directly and only right's built items are
    // charged; otherwise the general row computes a new value and charges that result.
    if (!merge_with_in_place(left, right)) return call_binary_row(row, left, right, budget);
    if (budget) LORVEX_CHECK(charge_concatenation(budget, built_items(right)));
    return left;
}

EvalResult<Value> call_infix_value_word(std::string_view word, const BinaryBuiltinTable::Row* row,
                                        const Value& left, const Value& right,
                                        EvalBudget* budget) {
    // These three words skip the row and go to dedicated calls that take the script faces of both
    // operands.
    if (word == "lastIndexOf") return call_last_index_of(script_face(left), script_face(right));
    if (word == "indexOf") return call_index_of(script_face(left), script_face(right));
    if (word == "splitAt") return call_split_at(script_face(left), script_face(right));
    if (row) return call_binary_row(*row, left, right, budget);
    return call_binary_builtin(word, left, right, budget);
}

EvalResult<Value> call_binary_row(const BinaryBuiltinTable::Row& row, const Value& left,
                                  const Value& right, EvalBudget* budget) {
    // in_run handlers receive the budget, while plain handlers do not; both see script faces.
    LORVEX_TRY(Value result, row.in_run ? row.in_run(script_face(left), script_face(right), budget)
                                        : row.handler(script_face(left), script_face(right)));
    // Concatenating rows are charged by the result's built items and others by the whole result; a
    // null budget skips charging.
    if (budget)
        LORVEX_CHECK(row.concatenates ? charge_concatenation(budget, built_items(result))
                                      : charge_built(*budget, result));
    return result;
}

EvalResult<Value> apply_lambda_builtin(std::string_view left, std::string_view word,
                                       std::string_view right, const Value& payload,
                                       const Scope& scope) {
    LORVEX_TRY(Value subject, eval_expression(left, payload, scope));
    if (const LambdaBuiltinTable::Row* row = lambda_builtin_table().find(word)) {
        NamedFunctionLambda lambda(right, word, scope);
        // face is a reference, so an equal address means the subject has no distinct script face.
        const Value& face = script_face(subject);
        // An Array is its own collection subject; this call holds it last.
        if (row->taking && &face == &subject && subject.is_array())
            return row->taking(std::move(subject), lambda.text(), payload, scope);
        // Rows that take their subject as a collection further unwrap period or binary markers
        // through lambda_subject.
        if (row->subject == LambdaSubject::AsCollection)
            return row->handler(lambda_subject(face), lambda.text(), payload, scope);
        return row->handler(face, lambda.text(), payload, scope);
    }
    return unsupported(std::string(left) + " " + std::string(word) + " " + std::string(right));
}

// ---- Functions passed by name --------------------------------------------------------

namespace {

// A name as a call names its callee: identifiers joined by "::".
bool is_callee_name(std::string_view text) {
    // Splits on "::" and checks each piece: for "ns::f", cut is 2 and "ns" passes, then text
    // becomes "f", find returns npos, and the whole remainder is checked.
    if (text.empty()) return false;
    while (true) {
        std::size_t cut = text.find("::");
        if (!is_identifier(text.substr(0, cut))) return false;
        if (cut == std::string_view::npos) return true;
        text = text.substr(cut + 2);
    }
}

// The argument counts a parameter list accepts, one bit per count.
std::uint32_t counts_of_params(const Value& params) {
    if (!params.is_array()) return 0;
    const Array& declared = params.as_array();
    std::uint32_t counts = 0;
    // Sets a bit for every count from the required parameters up to all declared ones. One
    // required parameter out of three gives bits 1–3, which is 0b1110 (14).
    for (std::size_t n = count_required_params(declared); n <= declared.size() && n < 32; ++n)
        counts |= std::uint32_t{1} << n;
    return counts;
}

// The counts a call by this (resolved) name accepts: built-in rows and
// header function overloads; none when it names no function.
std::uint32_t counts_of_callee(std::string_view name, const Scope& scope) {
    std::uint32_t counts = 0;
    // Probing each count from 0 to 31 through find collects every count some built-in row accepts.
    if (builtin_table().contains(name))
        for (std::size_t n = 0; n < 32; ++n)
            if (builtin_table().find(name, n)) counts |= std::uint32_t{1} << n;
    // Type reflection and type predicate names take exactly one argument.
    if (is_type_reflection_name(name) || is_type_predicate_name(name)) counts |= 1u << 1;
    // Header functions live in scope under kFunctionsKey as arrays of overload objects; each
    // overload's params contribute their counts.
    if (const Value* functions = scope.find(kFunctionsKey); functions && functions->is_object())
        if (const Value* overloads = functions->get(name); overloads && overloads->is_array())
            for (const Value& overload : overloads->as_array())
                if (const Value* params = overload.is_object() ? overload.get("params") : nullptr)
                    counts |= counts_of_params(*params);
    return counts;
}

// The default text of a parameter list's second parameter.
std::optional<std::string_view> accumulator_default(const Value& params) {
    // The default is returned as source text, not evaluated; it needs a second parameter object
    // with a string "default".
    if (!params.is_array() || params.as_array().size() < 2) return std::nullopt;
    const Value& second = params.as_array()[1];
    const Value* text = second.is_object() ? second.get("default") : nullptr;
    if (!text || !text->is_string()) return std::nullopt;
    return text->text();
}

// The same for the header function's first overload that takes two arguments.
std::optional<std::string_view> header_accumulator_default(std::string_view name,
                                                           const Scope& scope) {
    const Value* functions = scope.find(kFunctionsKey);
    const Value* overloads =
        functions && functions->is_object() ? functions->get(name) : nullptr;
    if (!overloads || !overloads->is_array()) return std::nullopt;
    for (const Value& overload : overloads->as_array()) {
        const Value* params = overload.is_object() ? overload.get("params") : nullptr;
        // The first overload that accepts two arguments decides, even if it declares no default.
        if (params && counts_of_params(*params) & (1u << 2)) return accumulator_default(*params);
    }
    return std::nullopt;
}

}  // namespace

bool NamedFunctionLambda::keeps_text(std::string_view text, std::string_view builtin) {
    // Returning true keeps the text as written. Built-ins that pass no arguments to their lambda
    // never rewrite it.
    if (lambda_arguments_passed(builtin) == 0) return true;
    // Only parentheses and blanks are cut around a name: a lambda literal,
    // met at every call, holds some other sign and is no name.
    for (char c : trim(text)) {
        auto u = static_cast<unsigned char>(c);
        bool kept = u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '(' || c == ')' ||
                    (u >= 0x09 && u <= 0x0D) || c == ' ';
        if (!kept) return true;
    }
    return false;
}

NamedFunctionLambda::NamedFunctionLambda(std::string_view text, std::string_view builtin,
                                         const Scope& scope)
    : text_(text) {
    if (keeps_text(text, builtin)) return;
    const std::size_t passed = lambda_arguments_passed(builtin);
    std::string_view name = trim(text);
    // Strips enclosing parentheses repeatedly, turning "((f))" into "f". The size check stops the
    // loop when strip_outer_parens removed fewer than two characters, meaning the parentheses did
    // not wrap the whole name.
    for (std::string_view inner = name; inner.starts_with('(');) {
        inner = trim(strip_outer_parens(inner));
        if (inner.size() + 2 > name.size()) break;
        name = inner;
    }
    // Keyword names and text that is not a callee name stay unchanged.
    if (!is_callee_name(name) || is_keyword_name(name)) return;
    const Value* bound = scope.find(name);
    std::uint32_t counts = 0;
    const bool fold = builtin == "reduce";
    std::optional<std::string_view> seed;
    // A lambda bound in scope supplies its own parameter counts and, for reduce, its accumulator
    // default.
    if (bound && bound->is_object() && bound->has(kLambdaKey)) {
        if (const Value* params = bound->get("params")) {
            counts = counts_of_params(*params);
            if (fold) seed = accumulator_default(*params);
        }
    } else if (bound && !bound->has(kFunctionRefKey)) {
        return;  // a value: the lambda is that value
    } else {
        // Otherwise the name is resolved, possibly through a function reference, and its counts
        // come from built-in rows and header overloads.
        std::optional<std::string> target = resolve_callee_name(name, bound, scope);
        std::string_view callee = target ? std::string_view(*target) : name;
        counts = counts_of_callee(callee, scope);
        if (fold) seed = header_accumulator_default(callee, scope);
    }
    // A name accepting no argument count is not rewritten.
    if (counts == 0) return;
    // The most arguments the function takes, up to what the built-in binds.
    std::size_t take = passed;
    while (take > 0 && !(counts & (std::uint32_t{1} << take))) --take;
    // Picks the highest accepted count not above passed. With passed 2 and counts {1, 3}, take
    // falls from 2 to 1, giving "f($)". With only {3}, take reaches 0, bit 0 is clear, and take
    // returns to 2.
    if (!(counts & (std::uint32_t{1} << take))) take = passed;
    static constexpr std::string_view kBound[] = {"$", "$$", "$$$"};
    std::string call;
    // reduce reads its first accumulator from its lambda's second parameter.
    if (seed && take == 2) {
        call = "($, $$ = ";
        call += *seed;
        call += ") -> ";
    }
    call += name;
    call += '(';
    // The loop is also capped at kBound's three entries, matching the largest count
    // lambda_arguments_passed returns.
    for (std::size_t i = 0; i < take && i < std::size(kBound); ++i) {
        if (i) call += ", ";
        call += kBound[i];
    }
    call += ')';
    call_ = std::move(call);
}

bool is_infix_value_word(std::string_view word) {
    return word == kScan || word == kReadLinesWith || word == kWriteLinesWith;
}

// Tells how many values each built-in hands its lambda, which bounds how many arguments a
// rewritten named function receives.
std::size_t lambda_arguments_passed(std::string_view builtin) {
    // (value, key, index)
    if (builtin == "mapObject" || builtin == "filterObject" || builtin == "pluck") return 3;
    // The value words take no lambda; `then`, `onNull` and `failIf` pass their subject.
    if (is_infix_value_word(builtin) || builtin == "wait") return 0;
    if (builtin == "then" || builtin == "onNull" || builtin == "failIf") return 1;
    // Each key lambda of a join is handed its item.
    if (builtin == "join" || builtin == "leftJoin" || builtin == "outerJoin") return 1;
    // (item, index), (item, accumulator), (value, key), (character, index), (value, path)
    return 2;
}

// ---- Resolution ----------------------------------------------------------------------

EvalResult<Value> call_builtin(const CallArguments& call, const Value& payload, const Scope& scope,
                               CallFacts* facts) {
    std::string_view name = call.callee;
    const Value* bound = scope.find(name);
    // A name bound in scope is tried as a lambda first; when call_lambda yields nothing, lookup
    // continues with built-ins.
    if (bound)
        if (auto result = call_lambda(*bound, call, payload, scope)) return std::move(*result);
    std::optional<std::string> target = resolve_callee_name(name, bound, scope);
    CallFacts found;
    // The caller's cached facts describe the original name, so a call resolved to another target
    // neither reads nor stores them.
    if (target) {
        name = *target;
        facts = nullptr;
    }
    // Facts are computed when none are cached and stored in the caller's facts, so later calls at
    // the same site reuse them.
    if (!facts || !facts->known) {
        found.known = true;
        found.type_reflection = is_type_reflection_name(name);
        found.type_predicate = is_type_predicate_name(name);
        found.row = builtin_table().find(name, call.arguments.size());
        if (facts) *facts = found;
    }
    const CallFacts& known = facts ? *facts : found;
    // Built-ins that take a type: their one argument is read as type text.
    if (call.arguments.size() == 1) {
        if (known.type_reflection) return eval_type_reflection(name, call.arguments[0], scope);
        // A predicate applies only when the argument names a known type; otherwise the call falls
        // through to ordinary lookup.
        if (known.type_predicate && is_known_type_name(call.arguments[0], scope)) {
            LORVEX_TRY(std::string type, eval_type_function(call.arguments[0], scope));
            return Value::boolean(call_type_predicate(name, type, scope));
        }
    }
    CallContext context(name, call, payload, scope);
    const BuiltinRow* row = known.row;
    // A row's accepts check can decline the call, which then goes to user functions.
    if (row && (!row->accepts || row->accepts(context))) {
        // values_ is indexed by argument position; source positions stay default-constructed.
        context.values_.resize(call.arguments.size());
        for (std::size_t i = 0; i < call.arguments.size(); ++i) {
            if (i < 32 && (row->source_args & (std::uint32_t{1} << i))) continue;
            LORVEX_TRY(Value value, eval_expression(call.arguments[i], payload, scope));
            // Unless the row keeps metadata, a value with a distinct script face is replaced by
            // that face, dropping its marker wrapping.
            if (const Value& face = script_face(value); !row->keeps_metadata && &face != &value)
                value = Value(face);
            context.values_[i] = std::move(value);
        }
        return row->handler(context);
    }
    // With no accepted built-in row, the resolved name is called as a user-defined function.
    return call_user_function(name, call, payload, scope);
}

}  // namespace lorvex
