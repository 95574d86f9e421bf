// The writer options of a JSON output directive.
#include <string>
#include <utility>
#include <vector>

#include "formats/directive_tokens.hpp"
#include "formats/json.hpp"

namespace lorvex {

namespace {

// Serves both for malformed tokens and for unknown keys, so both read as an unsupported output
// option naming the offending text.
std::unexpected<EvalError> option_error(std::string_view token) {
    return unsupported("JSON output option " + std::string(token));
}

using OptionPair = std::pair<std::string_view, std::string_view>;

// Every key=value pair, before any is checked: a malformed token anywhere is
// reported ahead of an unknown key.
EvalResult<std::vector<OptionPair>> collect_option_pairs(
    const std::vector<std::string_view>& tokens) {
    std::vector<OptionPair> pairs;
    // Starts at 1 because token 0 is the MIME token, which parse_json_writer_options checks before
    // calling here.
    std::size_t i = 1;
    while (i < tokens.size()) {
        std::string_view token = tokens[i];
        bool has_next = i + 1 < tokens.size();
        // The phrases "with binary" and "with json" are stepped over as two words and yield no
        // pair; "with" followed by anything else falls through and is treated as a key.
        if (token == "with" && has_next && (tokens[i + 1] == "binary" || tokens[i + 1] == "json")) {
            i += 2;
            continue;
        }
        std::size_t eq = token.find('=');
        if (eq != std::string_view::npos) {
            // Three spellings give a pair: "indent=2" in one token, "indent=" then "2" as two
            // tokens, and "indent" "=" "2" as three; the index advances by the tokens used (1, 2
            // or 3).
            if (eq + 1 < token.size()) {
                pairs.emplace_back(token.substr(0, eq), token.substr(eq + 1));
                i += 1;
            } else {
                // A trailing "key=" with nothing after it has no value to take.
                if (!has_next) return option_error(token);
                pairs.emplace_back(token.substr(0, eq), tokens[i + 1]);
                i += 2;
            }
            continue;
        }
        if (i + 2 < tokens.size() && tokens[i + 1] == "=") {
            pairs.emplace_back(token, tokens[i + 2]);
            i += 3;
            continue;
        }
        // A bare word that fits none of the spellings ends the scan with an error, before any key
        // is checked.
        return option_error(token);
    }
    return pairs;
}

}  // namespace

EvalResult<bool> parse_bool_option(std::string_view value, std::string_view key) {
    // Only these four spellings are accepted; "TRUE", "1" or "yes" are errors.
    if (value == "true" || value == "True") return true;
    if (value == "false" || value == "False") return false;
    return unsupported("Boolean output option " + std::string(key) + "=" + std::string(value));
}

EvalResult<JsonWriterOptions> parse_json_writer_options(std::string_view directive) {
    std::vector<std::string_view> tokens = split_directive_tokens(directive);
    JsonWriterOptions options;
    // A directive led by any other MIME token, or an empty one, gets the defaults without its
    // options being read.
    if (tokens.empty() || (tokens[0] != "json" && tokens[0] != "application/json")) return options;
    LORVEX_TRY(std::vector<OptionPair> pairs, collect_option_pairs(tokens));
    // Pairs are applied in order, so a repeated key ends with its last value.
    for (const auto& [key, raw_value] : pairs) {
        // Quotes are stripped only now, so indent="2" reads as 2.
        std::string_view value = strip_option_quotes(raw_value);
        if (key == "indent") {
            // indent=false returns to compact output even after an earlier indent.
            if (value == "false") {
                options.indent.reset();
                continue;
            }
            auto indent = number_to_u64(value);
            if (!indent) return unsupported("JSON indent " + std::string(value));
            // A count of spaces per level this large would only exhaust memory.
            if (*indent > kMaxJsonIndent)
                return unsupported("JSON indent " + std::string(value) + " exceeds the limit of " +
                                   std::to_string(kMaxJsonIndent));
            // At most kMaxJsonIndent by this point, so the narrowing keeps the value.
            options.indent = static_cast<std::size_t>(*indent);
        } else if (key == "sort_keys") {
            LORVEX_TRY(options.sort_keys, parse_bool_option(value, key));
        } else if (key == "ensure_ascii") {
            LORVEX_TRY(options.ensure_ascii, parse_bool_option(value, key));
        } else if (key == "duplicateKeyAsArray") {
            LORVEX_TRY(options.duplicate_key_as_array, parse_bool_option(value, key));
        } else {
            // Reached only after every token was well formed, so a malformed token elsewhere is
            // reported first.
            return option_error(key);
        }
    }
    return options;
}

}  // namespace lorvex
