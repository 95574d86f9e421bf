// `subject match { case ... -> ..., else -> ... }`: the first case whose
// pattern fits the subject decides. Cases are found by scanning the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scope.hpp"
#include "core/syntax.hpp"
#include "eval/run_cache.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// The subject text and the case-block text (between the braces), or none.
std::optional<TextSplit> split_match_expression(std::string_view text);

EvalResult<Value> eval_match(std::string_view subject, std::string_view cases, const Value& payload,
                             const Scope& scope);

// The case a match picks: its body and the scope the body is evaluated in
// (the caller's for "else"); none when no case fits (the match is null).
struct MatchChoice {
    Value subject;
    Scope scope;
    std::string_view body;
};
EvalResult<std::optional<MatchChoice>> choose_match_case(std::string_view subject,
                                                         std::string_view cases,
                                                         const Value& payload, const Scope& scope);

// How a case block reads, as the run remembers it.
const std::vector<MatchCasePlan>* match_case_plans(std::string_view cases, EvalBudget& budget,
                                                   std::vector<MatchCasePlan>& local);
// Whether a literal case's value fits the subject.
bool literal_case_fits(const Value& literal, const Value& subject);
// The error of a case that is neither "case ..." nor "else".
std::string invalid_case(std::string_view text);

// Binds `name` in the case scope; a Parse error when it is no identifier.
EvalResult<void> bind_match_variable(std::string_view name, const Value& value, Scope& scope);

}  // namespace lorvex
