// The header pass: records a script header's (or a `do` block's)
// declarations in a scope. Variables and namespace prefixes become bindings;
// import aliases, type aliases and functions go to the "__aliases", "__types"
// and "__functions" registries. Bodies, defaults and types stay text.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/scope.hpp"
#include "core/syntax.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// Joins the header's lines into declarations, then applies them in order;
// the first error ends the pass (declarations before it stay in the scope).
// The payload serves only `var` values.
EvalResult<void> apply_header_declarations(std::string_view header, const Value& payload,
                                           Scope& scope);

// What the line joiner carries from one line of a declaration to the next:
// the scan of the declaration's text so far, which the next line goes on.
struct DeclarationDepth {
    ScanState scan;
    std::size_t scanned = 0;  // bytes of the declaration's text already read
};

// Feeds the declaration's text, grown by a line since the last call, to the
// joiner and returns the bracket depth after it. Literals are skipped as
// every scanner skips them; a "//" outside them ends its line.
std::int64_t track_declaration_depth(DeclarationDepth& state, std::string_view declaration);

// The parameter records of the non-empty pieces, or the first parse error.
EvalResult<Array> collect_parsed_parameters(std::span<const std::string_view> pieces,
                                            EvalBudget* budget = nullptr);

}  // namespace lorvex
