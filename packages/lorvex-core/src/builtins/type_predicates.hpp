// The dw::Core type predicates (isStringType and the rest) on type texts, and
// the classifier of type texts they share with the reflection built-ins.
#pragma once

#include <string>
#include <string_view>

#include "core/scope.hpp"

namespace lorvex {

// "Function", "Object", "Literal", or the text's leading identifier.
std::string classify_type_text(std::string_view type);
bool is_type_predicate_name(std::string_view name);
// False for every name that is no type predicate.
bool call_type_predicate(std::string_view name, std::string_view type, const Scope& scope);

}  // namespace lorvex
