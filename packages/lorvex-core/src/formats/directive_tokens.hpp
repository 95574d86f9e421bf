// The words of an output directive: runs of characters between Unicode white space.
#pragma once

#include <string_view>
#include <vector>

#include "core/utf8.hpp"

namespace lorvex {

inline std::vector<std::string_view> split_directive_tokens(std::string_view text) {
    return split_whitespace_words(text);
}

// An option value without its surrounding double quotes (every one of them).
inline std::string_view strip_option_quotes(std::string_view value) {
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    return value;
}

}  // namespace lorvex
