// The words of an output directive: runs of characters between Unicode white
// space, a quoted option value whole, white space and all (`separator=" "`).
#pragma once

#include <string_view>
#include <vector>

#include "core/script.hpp"
#include "core/utf8.hpp"

namespace lorvex {

inline std::vector<std::string_view> split_directive_tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (std::size_t n = whitespace_length_at(text, pos)) {
            pos += n;
            continue;
        }
        std::size_t start = pos;
        while (pos < text.size() && whitespace_length_at(text, pos) == 0) {
            char c = text[pos];
            if ((c == '"' || c == '\'') && (pos == start || text[pos - 1] == '='))
                if (auto end = find_directive_quoted_value_end(text, pos)) {
                    pos = *end;
                    continue;
                }
            ++pos;
        }
        tokens.push_back(text.substr(start, pos - start));
    }
    return tokens;
}

// An option value without its surrounding double quotes (every one of them).
inline std::string_view strip_option_quotes(std::string_view value) {
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    return value;
}

}  // namespace lorvex
