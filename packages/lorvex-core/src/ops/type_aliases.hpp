// Type aliases: header `type` declarations are kept as text in the scope's
// "__types" registry and expanded into plain type text wherever a type text is
// read (`is`, `as`, the type functions). Nothing is compiled.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/scope.hpp"
#include "lorvex/result.hpp"

namespace lorvex {

// Expansion steps allowed before an alias is taken to expand without end
// (aliases naming each other in a cycle, or growing at each step).
inline constexpr int kMaxTypeAliasSteps = 1000;
// Longest type text an expansion may build.
inline constexpr std::size_t kMaxTypeTextBytes = 1 << 20;

// Replaces a leading alias name by its body (substituting the arguments of a
// generic alias, following a ".field" path into an object type) until a step
// leaves the text unchanged. Unsupported when that does not happen within the
// bounds above; never fails otherwise.
EvalResult<std::string> expand_type_alias(std::string_view text, const Scope& scope);

// The alias body combined with what followed the alias name: a union or other
// suffix after one blank, or a ".a.b" path into the body's object type.
std::string apply_type_suffix(std::string_view body, std::string_view suffix);

// The pieces trimmed, empty ones dropped.
std::vector<std::string> collect_trimmed_items(std::span<const std::string_view> pieces);

}  // namespace lorvex
