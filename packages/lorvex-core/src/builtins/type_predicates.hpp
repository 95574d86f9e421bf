// The dw::Core type predicates (isStringType and the rest) on type texts, and
// the classifier of type texts they share with the reflection built-ins.
#pragma once

#include <string>
#include <string_view>

#include "builtins/calls.hpp"
#include "core/scope.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// "Function", "Object", "Literal", or the text's leading identifier.
std::string classify_type_text(std::string_view type);
bool is_type_predicate_name(std::string_view name);
// False for every name that is no type predicate.
bool call_type_predicate(std::string_view name, std::string_view type, const Scope& scope);

// {"kind", "namespace", "selector"} for "field" (kind Object) or "attr"
// (kind Attribute).
EvalResult<Value> make_selector_descriptor(std::string_view name, const Value& ns,
                                           const Value& selector);
// The data format of a MIME-type record; null when none is known.
Value find_data_format_descriptor(const Value& mime);
// Whether a tree path's last step has this kind.
bool is_tree_path_of_kind(const Value& path, std::string_view kind);

// The descriptor built-ins: `field` and `attr` with two arguments,
// `findDataFormatDescriptorByMime`.
void register_type_descriptor_builtins(BuiltinTable& table);

}  // namespace lorvex
