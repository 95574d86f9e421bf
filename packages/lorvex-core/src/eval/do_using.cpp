/*
 * Evaluates the two forms that bind names for one expression, `do` blocks and `using`. A
 * well-formed `do` block is split once per run into an optional header and a body, kept as ranges
 * within its text in the run cache. Every evaluation then applies the header to a copy of the
 * caller's scope before evaluating the body. `using` evaluates its comma-separated bindings left
 * to right into a copy of the scope, then evaluates its body there.
 */
#include "eval/do_using.hpp"

#include <string>

#include "core/evaluator.hpp"
#include "core/script.hpp"
#include "core/syntax.hpp"
#include "core/utf8.hpp"
#include "eval/declarations.hpp"
#include "eval/run_cache.hpp"

namespace lorvex {

namespace {

std::string with_text(std::string_view message, std::string_view text) {
    std::string out(message);
    out += text;
    return out;
}

}  // namespace

EvalResult<Value> eval_do_block(std::string_view text, const Value& payload, const Scope& scope) {
    // A block in a function body is met at every call: where a well-formed
    // one splits is read once per run.
    TextMemo<DoBlockSplit>& memo = run_cache(scope.budget()).do_blocks;
    // A hit holds offsets, not views, so the stored ranges are read against this evaluation's
    // text; only splits that passed every check below are ever stored.
    if (const DoBlockSplit* known = memo.find(text)) {
        if (!known->has_header) return eval_expression(known->body.in(text), payload, scope);
        // Declarations go into a copy, so the caller's scope is left as it was.
        Scope local = scope;
        LORVEX_CHECK(apply_header_declarations(known->header.in(text), payload, local));
        return eval_expression(known->body.in(text), payload, local);
    }
    // The place is the first text a block cannot take: what stands for its
    // braces, the "{" nothing closes, or what follows the "}".
    auto invalid = [&](std::string_view at) {
        return parse_error_at(with_text("invalid do block ", text), at);
    };
    if (!text.starts_with("do")) return invalid(text);
    std::string_view rest = trim_start(text.substr(2));
    if (!rest.starts_with('{')) return invalid(rest);
    // The offset of the "{" within the whole text: for "do  {x}" (size 7) rest is "{x}" (size 3),
    // so open is 4.
    std::size_t open = text.size() - rest.size();
    auto close = find_matching_bracket(text, open, '{', '}');
    if (!close) return parse_error_at("unterminated do block", rest);
    // Text after the closing brace, as in "do {1} 2", is refused at the "2".
    if (std::string_view after = trim(text.substr(*close + 1)); !after.empty())
        return invalid(after);
    std::string_view inner = text.substr(open + 1, *close - open - 1);
    auto separator = find_header_separator(inner);
    DoBlockSplit split;
    // With no separator the whole trimmed inside is the body and no header pass runs.
    if (!separator) {
        split.body = text_range_in(text, trim(inner));
    } else {
        split.has_header = true;
        split.header = text_range_in(text, trim(inner.substr(0, separator->first)));
        split.body = text_range_in(text, trim(inner.substr(separator->second)));
    }
    memo.store(text, split);
    if (!split.has_header) return eval_expression(split.body.in(text), payload, scope);
    Scope local = scope;
    LORVEX_CHECK(apply_header_declarations(split.header.in(text), payload, local));
    return eval_expression(split.body.in(text), payload, local);
}

EvalResult<Value> eval_using(std::string_view text, const Value& payload, const Scope& scope) {
    if (text.size() < 5 || !text.starts_with("using"))
        return parse_error_at(with_text("invalid using expression ", text), text);
    std::string_view rest = trim_start(text.substr(5));
    if (!rest.starts_with('('))
        return parse_error_at(with_text("invalid using expression ", text), rest);
    std::size_t open = text.size() - rest.size();
    auto close = find_matching_bracket(text, open, '(', ')');
    if (!close) return parse_error_at("unterminated using bindings", rest);
    std::string_view body = trim(text.substr(*close + 1));
    if (body.empty())
        return parse_error_at("using expression missing body", text.substr(text.size()));
    Scope local = scope;
    for (std::string_view raw : split_top_level(text.substr(open + 1, *close - open - 1), ',')) {
        std::string_view piece = trim(raw);
        // Empty pieces are skipped, so a trailing comma as in "using (a = 1,) a" is accepted.
        if (piece.empty()) continue;
        auto split = split_once_top_level_char(piece, '=');
        if (!split) return parse_error_at(with_text("using binding missing '=' in ", piece), piece);
        std::string_view name_part = split->before;
        // Any ":" and the text after it in the name part are dropped here; only what precedes it
        // must be an identifier.
        std::string_view name =
            trim(name_part.substr(0, std::min(name_part.find(':'), name_part.size())));
        if (!is_identifier(name))
            return parse_error_at(with_text("invalid using binding name ", name), name);
        // Each value is evaluated in the scope built so far, so "using (a = 1, b = a + 1) b" gives
        // 2, and a repeated name shadows the earlier binding.
        LORVEX_TRY(Value value, eval_expression(trim(split->after), payload, local));
        local = local.bind(std::string(name), std::move(value));
    }
    return eval_expression(body, payload, local);
}

}  // namespace lorvex
