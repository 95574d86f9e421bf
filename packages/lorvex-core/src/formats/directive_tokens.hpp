// The words of an output directive: runs of characters between Unicode white
// space, a quoted option value whole, white space and all (`separator=" "`).
#pragma once

#include <string_view>
#include <vector>

#include "core/script.hpp"
#include "core/utf8.hpp"

namespace lorvex {

inline std::vector<std::string_view> split_directive_tokens(std::string_view text) {
    return split_words(text, [text](std::size_t pos, std::size_t start) -> std::optional<std::size_t> {
        char c = text[pos];
        if ((c != '"' && c != '\'') || (pos != start && text[pos - 1] != '=')) return std::nullopt;
        return find_directive_quoted_value_end(text, pos);
    });
}

// An option value without its surrounding double quotes (every one of them).
inline std::string_view strip_option_quotes(std::string_view value) {
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    return value;
}

}  // namespace lorvex
