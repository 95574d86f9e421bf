#include "ops/type_aliases.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/syntax.hpp"
#include "core/utf8.hpp"

namespace lorvex {

namespace {

bool is_type_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The body with every whole word that names a parameter replaced by its
// argument; "Tx" is not the parameter "T".
std::string substitute_type_params(
    std::string_view body, const std::unordered_map<std::string_view, std::string_view>& mapped) {
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size();) {
        if (!is_type_word_char(body[i])) {
            out += body[i++];
            continue;
        }
        std::size_t end = i;
        while (end < body.size() && is_type_word_char(body[end])) ++end;
        std::string_view word = body.substr(i, end - i);
        auto it = mapped.find(word);
        out += it == mapped.end() ? word : it->second;
        i = end;
    }
    return out;
}

// A generic alias applied to its arguments; none when the text does not have
// that shape, so the plain form is tried instead.
std::optional<std::string> expand_generic_step(std::string_view text, const Value& types) {
    std::size_t open = text.find('<');
    if (open == std::string_view::npos || !is_identifier(trim(text.substr(0, open))))
        return std::nullopt;
    auto close = find_matching_bracket(text, open, '<', '>');
    if (!close) return std::nullopt;
    std::string_view name = trim(text.substr(0, open));
    std::vector<std::string> args =
        collect_trimmed_items(split_top_level(text.substr(open + 1, *close - open - 1), ','));
    std::string_view suffix = trim(text.substr(*close + 1));
    const Value* entry = types.get(name);
    const Value* body = entry && entry->is_object() ? entry->get("body") : nullptr;
    if (!body || !body->is_string()) return std::string(text);
    const Value* params = entry->get("params");
    std::unordered_map<std::string_view, std::string_view> mapped;
    if (params && params->is_array()) {
        const Array& names = params->as_array();
        for (std::size_t i = 0; i < std::min(names.size(), args.size()); ++i)
            if (names[i].is_string()) mapped.emplace(names[i].text(), args[i]);
    }
    return apply_type_suffix(substitute_type_params(body->text(), mapped), suffix);
}

// One expansion step of the alias at the start of the text.
std::string expand_step(std::string_view text, const Value& types) {
    if (auto generic = expand_generic_step(text, types)) return std::move(*generic);
    std::size_t end = 0;
    while (end < text.size() && is_type_word_char(text[end])) ++end;
    const Value* entry = types.get(text.substr(0, end));
    if (!entry || !entry->is_string()) return std::string(text);
    return apply_type_suffix(entry->text(), trim(text.substr(end)));
}

// The type that a ".a.b" path leads to inside an object type, or none.
std::optional<std::string_view> follow_field_path(std::string_view body, std::string_view path) {
    std::string_view current = trim(body);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t dot = std::min(path.find('.', start), path.size());
        std::string_view segment = trim(path.substr(start, dot - start));
        start = dot + 1;
        current = trim(current);
        if (current.size() < 2 || current.front() != '{' || current.back() != '}')
            return std::nullopt;
        bool found = false;
        for (std::string_view piece : split_top_level(current.substr(1, current.size() - 2), ',')) {
            auto field = split_once_top_level_char(piece, ':');
            if (!field) return std::nullopt;
            if (trim(field->before) == segment) {
                current = trim(field->after);
                found = true;
                break;
            }
        }
        if (!found) return std::nullopt;
    }
    return current;
}

// The length of the ".a.b" steps at the start of a suffix: each a "." and a
// word, blanks around the word allowed; 0 when none begins it.
std::size_t field_path_length(std::string_view suffix) {
    auto skip_blanks = [&](std::size_t at) {
        return suffix.size() - trim_start(suffix.substr(std::min(at, suffix.size()))).size();
    };
    std::size_t end = 0;
    while (end < suffix.size() && suffix[end] == '.') {
        std::size_t at = skip_blanks(end + 1);
        std::size_t word = at;
        while (at < suffix.size() && is_type_word_char(suffix[at])) ++at;
        if (at == word) break;
        end = skip_blanks(at);
    }
    return end;
}

}  // namespace

std::vector<std::string> collect_trimmed_items(std::span<const std::string_view> pieces) {
    std::vector<std::string> items;
    for (std::string_view piece : pieces)
        if (std::string_view item = trim(piece); !item.empty()) items.emplace_back(item);
    return items;
}

std::string apply_type_suffix(std::string_view body, std::string_view suffix) {
    if (suffix.empty()) return std::string(body);
    if (suffix.front() != '.') return std::string(body) + " " + std::string(suffix);
    // Options or alternatives may follow the path's last field
    // (`User.age {unit: "years"}`); they go on after the field's type.
    std::size_t path_end = field_path_length(suffix);
    std::string_view rest = trim(suffix.substr(path_end));
    if (rest.empty() || path_end == 0) {
        if (auto field = follow_field_path(body, suffix.substr(1))) return std::string(*field);
    } else if (auto field = follow_field_path(body, suffix.substr(1, path_end - 1))) {
        return std::string(*field) + " " + std::string(rest);
    }
    return std::string(body) + std::string(suffix);
}

EvalResult<std::string> expand_type_alias(std::string_view text, const Scope& scope) {
    std::string current(text);
    const Value* types = scope.find(kTypesKey);
    if (!types || !types->is_object()) return current;
    // Each step either leaves the text as it is (the fixpoint) or rewrites
    // its leading alias; a cycle or a growing alias never reaches a fixpoint.
    for (int step = 0;; ++step) {
        std::string next = expand_step(current, *types);
        if (next == current) return current;
        if (step >= kMaxTypeAliasSteps || next.size() > kMaxTypeTextBytes)
            return unsupported("type alias expands without end " + std::string(trim(text)));
        current = std::move(next);
    }
}

}  // namespace lorvex
