// The lambda-taking array built-ins: mapping, filtering, folding, grouping,
// ordering, splitting and scanning, in call form and as infix words.
#pragma once

#include <cstddef>

#include "lorvex/value.hpp"

namespace lorvex {

class BuiltinTable;
class LambdaBuiltinTable;

// {"l": the items before `at`, "r": the rest}.
Value make_split_pair(const Array& items, std::size_t at);

void register_array_builtins(BuiltinTable& table);
void register_array_builtins(LambdaBuiltinTable& table);

}  // namespace lorvex
