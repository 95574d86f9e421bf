/*
 * Reads and evaluates `subject match { ... }` expressions. split_match_expression separates the
 * subject text from the brace block. plan_cases reads the block once into MatchCasePlans, which
 * hold text ranges rather than views, and match_case_plans keeps them in the run cache under the
 * block's text. choose_match_case evaluates the subject once and walks the plans in order: an
 * invalid head reached first is an error, `else` is always chosen, and a `case` is chosen when its
 * pattern and optional guard both pass in its own copy of the scope. eval_match then evaluates the
 * chosen body in that scope, or gives null when no case is chosen.
 */
#include "eval/match.hpp"

#include <string>
#include <vector>

#include "core/evaluator.hpp"
#include "core/syntax.hpp"
#include "core/utf8.hpp"
#include "eval/run_cache.hpp"
#include "ops/regex.hpp"
#include "types/type_test.hpp"

namespace lorvex {

std::string invalid_case(std::string_view text) {
    return "invalid match case " + std::string(text);
}

namespace {

// Strips trailing commas left by the comma that ended the case, e.g. `case 1 -> "a" ,` becomes
// `case 1 -> "a"`.
std::string_view trim_case_text(std::string_view text) {
    text = trim(text);
    while (text.ends_with(',')) text.remove_suffix(1);
    return trim(text);
}

// A word character at `at`: the word before it goes on.
bool continues_word(std::string_view text, std::size_t at) {
    // Bytes at or above 0x80 count as word characters, so a name that goes on in non-ASCII text
    // still continues the word.
    if (at >= text.size()) return false;
    char c = text[at];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// The case texts of a block: each begins at "case " or "else" and runs to the
// next such keyword or top-level comma.
std::vector<std::string_view> split_case_texts(std::string_view block) {
    // `start` holds kNoCase while no case is open. Text before the first keyword, and text after a
    // top-level comma up to the next keyword, is dropped.
    std::vector<std::string_view> cases;
    constexpr std::size_t kNoCase = std::string_view::npos;
    std::size_t start = kNoCase;
    auto end_case = [&](std::size_t at) {
        if (start == kNoCase) return;
        std::string_view text = trim_case_text(block.substr(start, at - start));
        if (!text.empty()) cases.push_back(text);
        start = kNoCase;
    };
    // Literals are skipped whole: a "," or "case" inside a string, regex or
    // date literal ends nothing.
    for (TopLevelScanner scan(block); !scan.done(); scan.advance()) {
        char c = scan.current();
        // Only `,` and the first letters of `case` and `else` can end or begin a case, and only at
        // top level.
        if ((c != ',' && c != 'c' && c != 'e') || !scan.at_top_level()) continue;
        std::size_t here = scan.position();
        if (c == ',') {
            end_case(here);
            continue;
        }
        // A keyword begins the block or follows a blank or a comma.
        bool at_boundary = here == 0 || block[here - 1] == ',' ||
                           trim_end(block.substr(0, here)).size() != here;
        if (!at_boundary) continue;
        // "else" is a whole word: `elseValue` and `elsewise(x)` are names.
        if (scan.continues_with("case ") ||
            (scan.continues_with("else") && !continues_word(block, here + 4))) {
            end_case(here);
            start = here;
        }
    }
    // Flushes the last open case, which no comma or keyword ended.
    end_case(block.size());
    return cases;
}

bool is_plain_binding_name(std::string_view text) {
    // `true`, `false` and `null` are excluded so those patterns compare as literals instead of
    // binding a name.
    return is_identifier(text) && text != "true" && text != "false" && text != "null";
}

// A case pattern read on its text alone: what it tests, and the name it binds.
void plan_pattern(std::string_view block, std::string_view pattern, MatchCasePlan& plan) {
    // Ranges are offsets into `block`, so a cached plan is turned back into text against whichever
    // block text it is used with.
    auto range = [&](std::string_view piece) { return text_range_in(block, piece); };
    using Pattern = MatchCasePlan::Pattern;
    if (pattern.starts_with("var ")) {
        plan.pattern = Pattern::Var;
        plan.name = range(trim(pattern.substr(4)));
        return;
    }
    if (pattern.starts_with("is ")) {
        plan.pattern = Pattern::Is;
        plan.operand = range(trim(pattern.substr(3)));
        return;
    }
    // `matches` is tried before `is`, and both need a plain name before the keyword; otherwise the
    // pattern falls through to the later forms.
    if (auto split = split_once_top_level_keyword(pattern, "matches");
        split && is_identifier(trim(split->before))) {
        plan.pattern = Pattern::Matches;
        plan.name = range(trim(split->before));
        plan.operand = range(split->after);
        return;
    }
    if (auto split = split_once_top_level_keyword(pattern, "is");
        split && is_identifier(trim(split->before))) {
        plan.pattern = Pattern::BindIs;
        plan.name = range(trim(split->before));
        plan.operand = range(trim(split->after));
        return;
    }
    // `name: expr` binds the name only when the subject equals the expression's value. The text
    // before the colon is tested as an identifier untrimmed.
    if (auto colon = split_once_top_level_char(pattern, ':');
        colon && is_identifier(colon->before)) {
        plan.pattern = Pattern::Equals;
        plan.name = range(colon->before);
        plan.operand = range(colon->after);
        return;
    }
    // Whatever remains is either a bare name that binds the subject or an expression compared with
    // the subject.
    plan.pattern = is_plain_binding_name(pattern) ? Pattern::Bind : Pattern::Literal;
    plan.operand = range(pattern);
}

// The cases of a block as its text alone decides them.
std::vector<MatchCasePlan> plan_cases(std::string_view block) {
    std::vector<MatchCasePlan> plans;
    for (std::string_view case_text : split_case_texts(block)) {
        case_text = trim(case_text);
        if (case_text.empty()) continue;
        // Every non-empty case text gets a plan. One without an arrow, or whose head is neither
        // `else` nor begins `case `, keeps the head emplace_back gave it.
        MatchCasePlan& plan = plans.emplace_back();
        plan.text = text_range_in(block, case_text);
        auto arrow = split_lambda_arrow(case_text);
        if (!arrow) continue;
        std::string_view head = trim(arrow->before);
        plan.body = text_range_in(block, trim(arrow->after));
        // A four-character head can only be `else`; shorter heads cannot hold `case ` plus a
        // pattern.
        if (head.size() == 4) {
            if (head == "else") plan.head = MatchCasePlan::Head::Else;
            continue;
        }
        if (head.size() < 4 || !head.starts_with("case ")) continue;
        plan.head = MatchCasePlan::Head::Case;
        std::string_view pattern = trim(head.substr(5));
        // `when` is looked for before `if`, and everything after the keyword becomes the guard
        // text.
        auto guard_split = split_once_top_level_keyword(pattern, "when");
        if (!guard_split) guard_split = split_once_top_level_keyword(pattern, "if");
        if (guard_split) {
            pattern = trim(guard_split->before);
            plan.has_guard = true;
            plan.guard = text_range_in(block, trim(guard_split->after));
        }
        plan_pattern(block, pattern, plan);
    }
    return plans;
}

// Tries one pattern; binds into `case_scope`. The pattern's own expressions
// and type tests see only the caller's scope.
EvalResult<bool> try_pattern(std::string_view block, const MatchCasePlan& plan,
                             const Value& subject, const Value& payload, const Scope& scope,
                             Scope& case_scope) {
    std::string_view name = plan.name.in(block);
    std::string_view operand = plan.operand.in(block);
    switch (plan.pattern) {
        // Var and Bind always succeed and bind the whole subject.
        case MatchCasePlan::Pattern::Var:
            LORVEX_CHECK(bind_match_variable(name, subject, case_scope));
            return true;
        case MatchCasePlan::Pattern::Is:
            return is_value_of_type(subject, operand, scope);
        case MatchCasePlan::Pattern::Matches: {
            LORVEX_TRY(Value regex_value, eval_expression(operand, payload, scope));
            // A null subject or null regex fails the case rather than failing the match.
            if (subject.is_null() || regex_value.is_null()) return false;
            LORVEX_TRY(std::string text, to_text_within_bound(subject));
            LORVEX_TRY(std::string pattern_text, to_text_within_bound(regex_value));
            std::string_view regex_text = strip_regex_slashes(pattern_text);
            // The whole text must match. Only then is the regex compiled again to take the first
            // match's group texts, which become the bound array.
            LORVEX_TRY(bool whole, is_regex_full_match(text, regex_text));
            if (!whole) return false;
            LORVEX_TRY(CompiledRegex regex, CompiledRegex::compile(regex_text));
            RegexMatchWalk walk(regex, text);
            LORVEX_TRY(std::optional<RegexMatch> first, walk.next());
            Array groups;
            if (first) groups = collect_group_texts(*first, text, 0, regex.group_count());
            LORVEX_CHECK(bind_match_variable(name, Value::array(std::move(groups)), case_scope));
            return true;
        }
        case MatchCasePlan::Pattern::BindIs:
            // The name is bound before the type test, but the binding lives only in this case's
            // scope copy, which choose_match_case discards when the case fails.
            LORVEX_CHECK(bind_match_variable(name, subject, case_scope));
            return is_value_of_type(subject, operand, scope);
        case MatchCasePlan::Pattern::Equals: {
            LORVEX_TRY(Value expected, eval_expression(operand, payload, scope));
            // Pattern values are evaluated in the caller's scope, never the case scope, so an
            // earlier binding in the same pattern is not visible to them.
            if (!(expected == subject)) return false;
            LORVEX_CHECK(bind_match_variable(name, subject, case_scope));
            return true;
        }
        case MatchCasePlan::Pattern::Bind:
            LORVEX_CHECK(bind_match_variable(operand, subject, case_scope));
            return true;
        case MatchCasePlan::Pattern::Literal:
            break;
    }
    LORVEX_TRY(Value literal, eval_expression(operand, payload, scope));
    return literal_case_fits(literal, subject);
}

}  // namespace

std::optional<TextSplit> split_match_expression(std::string_view text) {
    // A cheap substring check turns away most texts before the top-level keyword scan.
    if (text.find("match") == std::string_view::npos) return std::nullopt;
    auto split = split_once_top_level_keyword(text, "match");
    if (!split) return std::nullopt;
    std::string_view subject = trim(split->before);
    std::string_view right = trim(split->after);
    // The right side must be exactly one brace block. `x match {a} + 1` fails the end check, and
    // `x match {a} {b}` fails because the first block's closer is not the last character.
    if (!right.starts_with('{') || !right.ends_with('}')) return std::nullopt;
    auto close = find_matching_bracket(right, 0, '{', '}');
    if (!close || *close != right.size() - 1) return std::nullopt;
    return TextSplit{subject, trim(right.substr(1, right.size() - 2))};
}

EvalResult<void> bind_match_variable(std::string_view name, const Value& value, Scope& scope) {
    // A non-identifier name is a parse error placed at the name itself.
    if (!is_identifier(name))
        return parse_error_at("invalid match binding " + std::string(name), name);
    // bind returns a new scope, which replaces the one the caller passed.
    scope = scope.bind(std::string(name), value);
    return {};
}

const std::vector<MatchCasePlan>* match_case_plans(std::string_view cases, EvalBudget& budget,
                                                   std::vector<MatchCasePlan>& local) {
    // Plans are looked up in the run cache by the cases text and built with plan_cases when
    // absent. `local` is offered as storage for the result, so the caller keeps it alive while
    // using the returned pointer.
    return run_cache(budget).match_plans.remembered(cases, local,
                                                    [&] { return plan_cases(cases); });
}

bool literal_case_fits(const Value& literal, const Value& subject) {
    // A literal case is plain value equality with the subject.
    return literal == subject;
}

EvalResult<std::optional<MatchChoice>> choose_match_case(std::string_view subject_text,
                                                         std::string_view cases,
                                                         const Value& payload, const Scope& scope) {
    // The subject is evaluated once, before any case, so its side effects and cost are not
    // repeated per case.
    LORVEX_TRY(Value subject, eval_expression(subject_text, payload, scope));
    // The cases are read once per run: a match in a recursive function's
    // body is evaluated at every call.
    std::vector<MatchCasePlan> local;
    const std::vector<MatchCasePlan>* plans = match_case_plans(cases, scope.budget(), local);
    for (const MatchCasePlan& plan : *plans) {
        switch (plan.head) {
            case MatchCasePlan::Head::Invalid:
                // An invalid case is reported only if no earlier case was chosen; cases after a
                // chosen one are never checked.
                return parse_error_at(invalid_case(plan.text.in(cases)), plan.text.in(cases));
            case MatchCasePlan::Head::Else:
                // `else` is chosen as soon as it is reached, with the caller's scope and no
                // bindings; cases written after it are never tried.
                return MatchChoice{std::move(subject), scope, plan.body.in(cases)};
            case MatchCasePlan::Head::Case:
                break;
        }
        // Each case starts from a fresh copy, so bindings from a failed case never leak into the
        // next one.
        Scope case_scope = scope;
        LORVEX_TRY(bool matched, try_pattern(cases, plan, subject, payload, scope, case_scope));
        if (matched && plan.has_guard) {
            // The guard sees the case's bindings and passes when its value is truthy.
            LORVEX_TRY(Value pass, eval_expression(plan.guard.in(cases), payload, case_scope));
            matched = pass.truthy();
        }
        if (matched)
            return MatchChoice{std::move(subject), std::move(case_scope), plan.body.in(cases)};
    }
    // No case was chosen; eval_match turns this into null.
    return std::optional<MatchChoice>();
}

EvalResult<Value> eval_match(std::string_view subject_text, std::string_view cases,
                             const Value& payload, const Scope& scope) {
    LORVEX_TRY(std::optional<MatchChoice> chosen,
               choose_match_case(subject_text, cases, payload, scope));
    // A match with no chosen case evaluates to null rather than an error.
    if (!chosen) return Value::null();
    return eval_expression(chosen->body, payload, chosen->scope);
}

}  // namespace lorvex
