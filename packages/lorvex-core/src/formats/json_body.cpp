// The JSON fast path: a body's object and array constructors are written
// entry by entry, so only one leaf value exists at a time.
#include <algorithm>
#include <vector>

#include "core/entries.hpp"
#include "core/stack_guard.hpp"
#include "core/syntax.hpp"
#include "core/utf8.hpp"
#include "formats/json.hpp"
#include "formats/json_stream.hpp"

namespace lorvex {

namespace {

// Constructors nested deeper than this, or than the thread's stack allows,
// leave the body to the evaluator, which has its own bound.
constexpr std::size_t kMaxConstructorDepth = 256;

// An entry only evaluation reads right (a conditional entry, a spread, a key
// with attributes, which make its value an element): the body goes to
// evaluation.
std::unexpected<EvalError> not_streamed() {
    return unsupported("JSON fast path leaves this body to evaluation");
}

struct BodyRenderer {
    const JsonBodyEvaluator& evaluator;
    const JsonWriterOptions& options;

    static bool is_enclosed(std::string_view text, char open, char close) {
        if (text.size() < 2 || text.front() != open || text.back() != close) return false;
        auto end = find_matching_bracket(text, 0, open, close);
        return end && *end == text.size() - 1;
    }

    EvalResult<void> render(std::string& out, std::string_view body, std::size_t depth) const {
        if (depth > kMaxConstructorDepth || !stack_room_left())
            return unsupported("JSON fast path nesting too deep");
        std::string_view text = strip_outer_parens(trim(body));
        if (is_enclosed(text, '{', '}'))
            return render_object(out, text.substr(1, text.size() - 2), depth);
        if (is_enclosed(text, '[', ']'))
            return render_array(out, text.substr(1, text.size() - 2), depth);
        LORVEX_TRY(Value value, evaluator.eval_expression(text));
        return write_json_compact(out, value, options);
    }

    EvalResult<void> render_object(std::string& out, std::string_view inner,
                                   std::size_t depth) const {
        // Cut as the constructor cuts it: line breaks between key-value lines
        // end entries too.
        std::vector<std::string_view> pieces = split_object_entries(inner);
        // With sort_keys, each entry is kept as (key, finished text) until the end.
        std::vector<std::pair<std::string, std::string>> kept;
        out += '{';
        bool first = true;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            std::string_view entry = trim(pieces[i]);
            if (entry.empty()) {
                if (i + 1 == pieces.size()) break;
                // A blank entry is missing where its blanks end.
                return parse_error_at("empty object entry", pieces[i].substr(pieces[i].size()));
            }
            if (split_conditional_entry(entry)) return not_streamed();
            auto split = split_once_top_level_char(entry, ':');
            if (!split || split_key_attributes(split->before)) return not_streamed();
            std::string_view value_text = trim(split->after);
            if (value_text.empty())
                return parse_error_at("object entry missing value in " + std::string(entry),
                                      entry);
            LORVEX_TRY(std::string key, evaluator.eval_object_key(trim(split->before)));
            // A reserved key may make the object a marker (a binary, a
            // metadata wrapper): only the constructor knows what it builds.
            if (ObjectMap::is_reserved_key(std::string_view(key))) return not_streamed();
            std::string finished;
            std::string& target = options.sort_keys ? finished : out;
            if (!options.sort_keys && !first) out += ',';
            first = false;
            if (!append_json_string_literal(target, key, options.ensure_ascii))
                return invalid_json("JSON writer expects UTF-8 text");
            target += ':';
            LORVEX_CHECK(render(target, value_text, depth + 1));
            if (options.sort_keys) kept.emplace_back(std::move(key), std::move(finished));
        }
        if (options.sort_keys) {
            std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
                return std::string_view(a.first) < std::string_view(b.first);
            });
            for (std::size_t i = 0; i < kept.size(); ++i) {
                if (i) out += ',';
                out += kept[i].second;
            }
        }
        out += '}';
        return {};
    }

    EvalResult<void> render_array(std::string& out, std::string_view inner,
                                  std::size_t depth) const {
        out += '[';
        if (!trim(inner).empty()) {
            std::vector<std::string_view> pieces = split_top_level(inner, ',');
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                std::string_view item = trim(pieces[i]);
                if (item.empty()) {
                    if (i + 1 == pieces.size()) break;
                    return parse_error_at("empty array entry",
                                          pieces[i].substr(pieces[i].size()));
                }
                if (split_conditional_entry(item)) return not_streamed();
                if (i) out += ',';
                LORVEX_CHECK(render(out, item, depth + 1));
            }
        }
        out += ']';
        return {};
    }
};

}  // namespace

EvalResult<std::string> render_json_body(std::string_view body, const JsonBodyEvaluator& evaluator,
                                         const JsonWriterOptions& options, std::size_t size_hint) {
    // Which keys of a constructor repeat is known only once all are read;
    // with duplicateKeyAsArray the writer groups them, so evaluation writes.
    if (options.duplicate_key_as_array) return not_streamed();
    // Room set aside and never written costs address space, not memory.
    std::string out;
    out.reserve(size_hint);
    LORVEX_CHECK((BodyRenderer{evaluator, options}.render(out, body, 0)));
    return out;
}

}  // namespace lorvex
