// Top-level text scanners. The engine never tokenises: every form is found by
// scanning text for split points outside string, regex and date-time
// literals, at bracket depth 0 and outside type arguments. Scanners are pure,
// never allocate values and never fail; positions are byte offsets.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lorvex {

struct TextSplit {
    std::string_view before;
    std::string_view after;
};

struct OperatorSplit {
    std::string_view left;
    std::string_view op;
    std::string_view right;
};

struct IfElseSplit {
    std::string_view condition;
    std::string_view then_branch;
    std::string_view else_branch;
};

struct CallArguments {
    std::string_view callee;
    std::vector<std::string_view> arguments;
};

bool is_top_level(std::string_view text, std::size_t position);
bool is_regex_start(std::string_view text, std::size_t position);
bool is_temporal_start(std::string_view text, std::size_t position);
bool is_type_args_start(std::string_view text, std::size_t position);
bool is_after_operand(std::string_view text, std::size_t position);
bool is_identifier(std::string_view text);

std::vector<std::string_view> split_top_level(std::string_view text, char separator);
std::optional<TextSplit> split_once_top_level_char(std::string_view text, char separator);
std::optional<TextSplit> split_once_top_level_keyword(std::string_view text, std::string_view keyword);
std::optional<TextSplit> split_lambda_arrow(std::string_view text);
std::optional<OperatorSplit> split_last_top_level_operator(std::string_view text,
                                                           std::span<const std::string_view> operators);
std::optional<OperatorSplit> split_last_top_level_word_operator(std::string_view text,
                                                                std::span<const std::string_view> words,
                                                                bool allow_paren);
std::optional<OperatorSplit> split_concat_operator(std::string_view text);
std::optional<std::size_t> find_matching_bracket(std::string_view text, std::size_t start, char open,
                                                 char close);
std::string_view strip_outer_parens(std::string_view text);
std::optional<TextSplit> split_index_access(std::string_view text);
std::optional<IfElseSplit> split_if_else(std::string_view text);
std::optional<CallArguments> split_function_call(std::string_view text);
std::optional<TextSplit> split_trailing_selector(std::string_view text);

}  // namespace lorvex
