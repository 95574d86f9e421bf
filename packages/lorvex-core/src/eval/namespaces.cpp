/*
 * Splits text of the form base.prefix#"local" into its three parts, then evaluates it: the
 * prefix's bound URI and the local name form the key "{uri}name", which is selected from the
 * evaluated base.
 */
#include "eval/namespaces.hpp"

#include <string>

#include "core/evaluator.hpp"
#include "eval/selectors.hpp"

namespace lorvex {

// rfind takes the last #" mark, so the local name is whatever follows it.
std::optional<NamespacedSelector> split_namespaced_quoted_selector(std::string_view text) {
    std::size_t mark = text.rfind("#\"");
    if (mark == std::string_view::npos || !text.ends_with('"')) return std::nullopt;
    // The final quote must not be the opening mark's own.
    if (text.size() < mark + 3) return std::nullopt;
    // Drops the two mark characters and the closing quote: for a.ns#"item", mark is 4 and local is
    // "item".
    std::string_view local = text.substr(mark + 2, text.size() - mark - 3);
    if (local.empty()) return std::nullopt;
    // The prefix starts after the last dot before the mark; a dot at 0 would leave the base empty.
    std::size_t dot = text.rfind('.', mark);
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string_view prefix = text.substr(dot + 1, mark - dot - 1);
    // Only letters, digits and underscores pass; an empty prefix passes this loop too.
    for (char c : prefix)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return std::nullopt;
    return NamespacedSelector{text.substr(0, dot), prefix, local};
}

EvalResult<Value> eval_namespace_selector(std::string_view base, std::string_view prefix,
                                          std::string_view local, const Value& payload,
                                          const Scope& scope) {
    const Value* bound = scope.find(prefix);
    // An unbound prefix is reported as unsupported before the base is evaluated.
    if (!bound) return unsupported("namespace selector " + std::string(prefix));
    LORVEX_TRY(std::string uri, to_text_within_bound(*bound));
    std::string name(local);
    // A local name written as $(expr) is evaluated, and its text becomes the name.
    if (local.size() >= 3 && local.starts_with("$(") && local.ends_with(')')) {
        LORVEX_TRY(Value computed,
                   eval_expression(local.substr(2, local.size() - 3), payload, scope));
        LORVEX_TRY(name, to_text_within_bound(computed));
    }
    LORVEX_TRY(Value base_value, eval_expression(base, payload, scope));
    SelectorSegment step;
    step.kind = SelectorSegment::Kind::Key;
    step.name = "{" + uri + "}" + name;
    return apply_selector_segment(base_value, step, true, &scope.budget());
}

}  // namespace lorvex
