// base.prefix#"local": an XML element selected by namespace and local name.
// The prefix is bound in the scope (by the header's "ns") to its URI.
#pragma once

#include <optional>
#include <string_view>

#include "core/scope.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

struct NamespacedSelector {
    std::string_view base;
    std::string_view prefix;
    std::string_view local;
};

std::optional<NamespacedSelector> split_namespaced_quoted_selector(std::string_view text);

EvalResult<Value> eval_namespace_selector(std::string_view base, std::string_view prefix,
                                          std::string_view local, const Value& payload,
                                          const Scope& scope);

}  // namespace lorvex
