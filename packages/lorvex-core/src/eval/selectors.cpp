// Reading selector paths into steps and applying them, from the payload, a
// variable or a value.
#include "eval/selectors.hpp"

#include "eval/run_cache.hpp"

#include "core/syntax.hpp"
#include "core/utf8.hpp"

namespace lorvex {

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_name_char(char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
}

// Prefixes the whole path text to a message head, so errors show the full path rather than only
// the failing step.
std::string path_message(std::string_view head, std::string_view path) {
    std::string message(head);
    message += path;
    return message;
}

// Reads one path text; every error names the whole path.
class PathReader {
  public:
    explicit PathReader(std::string_view path) : path_(path) {}

    // Consumes the path left to right, one step per pass. ".." is tested before "." so that it is
    // not read as an empty key, and a bare name is accepted only at position 0. For example,
    // "a.b[-1]" becomes Key a, Key b, Index -1.
    EvalResult<std::vector<SelectorSegment>> read() {
        while (p_ < path_.size()) {
            if (path_[p_] == '[') {
                LORVEX_CHECK(read_index_step());
            } else if (path_.substr(p_).starts_with("..")) {
                p_ += 2;
                // A path ending in ".." gives a nameless descendant step, and nothing can follow
                // it.
                if (p_ == path_.size()) {
                    SelectorSegment step;
                    step.kind = SelectorSegment::Kind::Descendant;
                    step.has_name = false;
                    steps_.push_back(std::move(step));
                    break;
                }
                LORVEX_CHECK(read_descendant_step());
            } else if (path_.substr(p_).starts_with("?.") || path_[p_] == '.') {
                // The start of the separator is remembered so that the error quotes the text from
                // the separator on.
                std::size_t dot = p_;
                p_ += path_[p_] == '?' ? 2 : 1;
                // A trailing "." or "?." with no name after it is a parse error.
                if (p_ == path_.size())
                    return parse_error_at(path_message("empty path segment ", path_),
                                          path_.substr(dot));
                LORVEX_TRY(bool done, read_key_step());
                // The key step has ended the path, for example a final bare "@".
                if (done) break;
            } else if (p_ == 0) {
                LORVEX_TRY(bool done, read_key_step());
                if (done) break;
            } else {
                // Any other character between steps, such as a second "!" in "a!!", makes the path
                // unsupported.
                return bad_path();
            }
        }
        // The steps are moved out, so each reader is read once.
        return std::move(steps_);
    }

  private:
    // A malformed step is reported as unsupported, while unterminated quotes and brackets are
    // parse errors.
    std::unexpected<EvalError> bad_path() const {
        return unsupported(path_message("path ", path_));
    }

    bool at(char c) const { return p_ < path_.size() && path_[p_] == c; }

    // Takes the text up to the first "]", trims it and reads it as a 64-bit integer, so "[ -1 ]"
    // gives -1. Text that is not a number makes the path unsupported.
    EvalResult<bool> read_index_step() {
        std::size_t close = path_.find(']', p_ + 1);
        if (close == std::string_view::npos)
            return parse_error_at(path_message("unterminated path index ", path_),
                                  path_.substr(p_));
        auto index = number_to_i64(trim(path_.substr(p_ + 1, close - p_ - 1)));
        if (!index) return bad_path();
        SelectorSegment step;
        step.kind = SelectorSegment::Kind::Index;
        step.index = *index;
        steps_.push_back(std::move(step));
        p_ = close + 1;
        return true;
    }

    // quoted lets a metadata step tell ^name apart from ^"name".
    struct Name {
        std::string text;
        bool quoted = false;
    };

    // A quoted name is kept exactly as written between its quotes; an
    // unquoted one is an identifier, optionally after one "*".
    EvalResult<Name> read_name(bool star_allowed) {
        // A backslash skips the character after it, so an escaped quote does not end the name. The
        // text is stored with its backslashes still in place.
        if (at('"') || at('\'')) {
            char quote = path_[p_];
            std::size_t i = p_ + 1;
            while (i < path_.size() && path_[i] != quote) i += path_[i] == '\\' ? 2 : 1;
            if (i >= path_.size())
                return parse_error_at(path_message("unterminated path segment ", path_),
                                      path_.substr(p_));
            Name name{std::string(path_.substr(p_ + 1, i - p_ - 1)), true};
            p_ = i + 1;
            return name;
        }
        // An unquoted name runs up to the next ".", "?", "!" or "[", or to the end of the path.
        // With ".*items!" the text is "*items", and only "items" is checked.
        std::size_t end = path_.find_first_of(".?![", p_);
        if (end == std::string_view::npos) end = path_.size();
        std::string_view text = path_.substr(p_, end - p_);
        std::string_view bare = star_allowed && text.starts_with('*') ? text.substr(1) : text;
        for (char c : bare)
            if (!is_name_char(c)) return bad_path();
        // The name must pass both the character check and is_identifier.
        if (!is_identifier(bare)) return bad_path();
        p_ = end;
        // The stored text keeps the leading "*", which select_key and the budget charge look at.
        return Name{std::string(text), false};
    }

    // Reads at most one modifier. A "?" followed by "." is left in place as the next "?."
    // separator, so "a?.b" is a separator while "a?" is an exists test.
    void read_modifier(SelectorSegment& step) {
        if (at('!')) {
            step.assert = true;
            ++p_;
        } else if (at('?') && !(p_ + 1 < path_.size() && path_[p_ + 1] == '.')) {
            step.exists = true;
            ++p_;
        }
    }

    // Answers true when the step ends the path.
    EvalResult<bool> read_key_step() {
        // The prefix is "&" for key-value or "^" for metadata, never both. After it comes an
        // optional "@" or "@." for an attribute, and then the name. "*" is allowed only when the
        // step is not key-value.
        bool key_value = false, metadata = false, attribute = false;
        if (at('&')) {
            key_value = true;
            ++p_;
        } else if (at('^')) {
            metadata = true;
            ++p_;
        }
        if (path_.substr(p_).starts_with("@.")) {
            attribute = true;
            p_ += 2;
        } else if (at('@')) {
            attribute = true;
            ++p_;
        }
        // A path ending in "@" or "@." gives a final step named "@". Any "^" or "&" read before it
        // is not kept.
        if (attribute && p_ == path_.size()) {
            SelectorSegment step;
            step.name = "@";
            steps_.push_back(std::move(step));
            return true;
        }
        // "#" is a step of its own and may carry a modifier. After "&" it goes to read_name
        // instead.
        if (!key_value && at('#')) {
            ++p_;
            SelectorSegment step;
            step.name = "#";
            read_modifier(step);
            steps_.push_back(std::move(step));
            return false;
        }
        LORVEX_TRY(Name name, read_name(!key_value));
        SelectorSegment step;
        read_modifier(step);
        // Only an unquoted name after "^" becomes a metadata step, with any leading "*" removed. A
        // quoted one falls through to a key step.
        if (metadata && !name.quoted) {
            SelectorSegment meta;
            meta.kind = SelectorSegment::Kind::Metadata;
            meta.name = name.text.starts_with('*') ? name.text.substr(1) : name.text;
            steps_.push_back(std::move(meta));
            return false;
        }
        step.kind = key_value ? SelectorSegment::Kind::KeyValue : SelectorSegment::Kind::Key;
        // The attribute marker is put back on the name, so ".@id" and ".@.id" both give the key
        // "@id".
        step.name = attribute ? "@" + name.text : std::move(name.text);
        steps_.push_back(std::move(step));
        return false;
    }

    // "..*name" sets multi and "..&name" sets key_value. The name itself may not start with "*",
    // so "..**x" is rejected.
    EvalResult<bool> read_descendant_step() {
        SelectorSegment step;
        step.kind = SelectorSegment::Kind::Descendant;
        if (at('*')) {
            step.multi = true;
            ++p_;
        } else if (at('&')) {
            step.key_value = true;
            ++p_;
        }
        LORVEX_TRY(Name name, read_name(false));
        step.name = std::move(name.text);
        read_modifier(step);
        steps_.push_back(std::move(step));
        return false;
    }

    // path_ is a view that the reader does not own; parse_selector_path reads it while the text is
    // still alive.
    std::string_view path_;
    std::size_t p_ = 0;
    std::vector<SelectorSegment> steps_;
};

// The pair list under the object-pairs key, whatever its items.
const Value* pair_list_of(const Value& v) {
    return v.get(kObjectPairsKey);
}

// True only for an array with at least one item.
bool holds_items(const Value* list) {
    return list && list->is_array() && !list->as_array().empty();
}

// Each step is applied to the previous step's result, in order. Simplification applies only to the
// last step, and only when simplify_last is set.
EvalResult<Value> walk_steps(Value current, const std::vector<SelectorSegment>& steps,
                             bool simplify_last, EvalBudget* budget) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        bool simplify = i + 1 == steps.size() && simplify_last;
        LORVEX_TRY(Value next, apply_selector_segment(current, steps[i], simplify, budget));
        current = std::move(next);
    }
    return current;
}

// A path parsed once per run is walked from its stored steps.
EvalResult<Value> walk_path(Value current, std::string_view path, bool simplify_last,
                            EvalBudget* budget) {
    // With a budget, the parsed steps are cached per run under the path text. If the store returns
    // no slot, the path is parsed again and walked from that local copy. Without a budget, the
    // path is parsed on every call.
    if (budget) {
        RunCache* cache = &run_cache(*budget);
        const std::vector<SelectorSegment>* steps = cache->selector_paths.find(path);
        if (!steps) {
            LORVEX_TRY(std::vector<SelectorSegment> parsed, parse_selector_path(path));
            steps = cache->selector_paths.store(path, std::move(parsed));
            if (!steps) {
                LORVEX_TRY(std::vector<SelectorSegment> again, parse_selector_path(path));
                return walk_steps(std::move(current), again, simplify_last, budget);
            }
        }
        return walk_steps(std::move(current), *steps, simplify_last, budget);
    }
    LORVEX_TRY(std::vector<SelectorSegment> steps, parse_selector_path(path));
    return walk_steps(std::move(current), steps, simplify_last, budget);
}

}  // namespace

EvalResult<std::vector<SelectorSegment>> parse_selector_path(std::string_view path) {
    return PathReader(path).read();
}

EvalResult<Value> apply_selector_modifiers(Value value, std::string_view step_name, bool exists,
                                           bool assert) {
    // exists takes precedence over assert and always gives a boolean. Null is false, an empty
    // array is false, a value with a pair list is true only when that list is a non-empty array,
    // and anything else is true, even a false value.
    if (exists) {
        if (value.is_null()) return Value::boolean(false);
        if (value.is_array()) return Value::boolean(!value.as_array().empty());
        if (const Value* list = pair_list_of(value)) return Value::boolean(holds_items(list));
        return Value::boolean(true);
    }
    if (assert) {
        const Value* list = pair_list_of(value);
        // A value is missing when it is null, an empty array, or holds a pair list that is empty
        // or is not an array.
        bool missing = value.is_null() || (value.is_array() && value.as_array().empty()) ||
                       (list && !holds_items(list));
        if (missing) {
            std::string_view name = step_name;
            while (name.starts_with('@')) name.remove_prefix(1);
            return unsupported("There is no key named '" + std::string(name) + "'");
        }
    }
    return value;
}

EvalResult<Value> apply_selector_segment(const Value& value, const SelectorSegment& segment,
                                         bool simplify, EvalBudget* budget) {
    using Kind = SelectorSegment::Kind;
    switch (segment.kind) {
        case Kind::Key: {
            LORVEX_TRY(Value found, select_key(value, segment.name));
            // "*" gathers from every item of nested arrays.
            if (budget && segment.name.starts_with('*')) LORVEX_CHECK(charge_built(*budget, found));
            if (simplify) found = to_xml_simple_value(found);
            return apply_selector_modifiers(std::move(found), segment.name, segment.exists,
                                            segment.assert);
        }
        case Kind::KeyValue: {
            KeyValueList pairs;
            LORVEX_CHECK(collect_key_value_pairs(value, segment.name, pairs));
            // When there are no pairs the result is null, so "?" gives false and "!" fails.
            Value found = pairs.empty() ? Value::null() : make_object_pairs(std::move(pairs));
            return apply_selector_modifiers(std::move(found), segment.name, segment.exists,
                                            segment.assert);
        }
        case Kind::Descendant: {
            Array found;
            if (segment.key_value) {
                // A key-value descendant search needs a name.
                if (!segment.has_name) return unsupported("descendant key selector");
                LORVEX_CHECK(collect_descendant_key_values(value, segment.name, found, budget));
            } else {
                LORVEX_CHECK(collect_descendants(
                    value,
                    segment.has_name ? std::optional<std::string_view>(segment.name) : std::nullopt,
                    segment.multi, found, budget));
            }
            // A nameless descendant step is called "selector" in the "!" message.
            std::string_view name = segment.has_name ? std::string_view(segment.name) : "selector";
            // The result is always an array, so "?" tests whether any match was found.
            return apply_selector_modifiers(Value::array(std::move(found)), name, segment.exists,
                                            segment.assert);
        }
        case Kind::Metadata: {
            // A missing entry, or metadata that is not an object, gives null. Modifiers are not
            // applied to this step.
            const Value* metadata = value.get(kMetadataKey);
            if (metadata && metadata->is_object())
                if (const Value* entry = metadata->get(segment.name)) return *entry;
            return Value::null();
        }
        case Kind::Index: {
            if (!value.is_array()) return Value::null();
            const Array& items = value.as_array();
            std::int64_t size = static_cast<std::int64_t>(items.size());
            // A negative index counts back from the end: with 3 items, -1 gives item 2, and -4
            // gives -1, which is out of range, so the result is null.
            std::int64_t i = segment.index < 0 ? segment.index + size : segment.index;
            if (i < 0 || i >= size) return Value::null();
            return items[static_cast<std::size_t>(i)];
        }
    }
    return Value::null();
}

bool is_payload_path_text(std::string_view text) {
    return text == "payload" || text.starts_with("payload.") || text.starts_with("payload?.");
}

EvalResult<Value> select_payload_path(std::string_view text, const Value& payload,
                                      bool simplify_last, EvalBudget* budget) {
    // A text that is exactly "payload", or that does not start with it, gives the whole payload.
    // Otherwise the 7 characters of "payload" are removed, so "payload.a.b" walks ".a.b".
    if (text == "payload" || !text.starts_with("payload")) return payload;
    return walk_path(payload, text.substr(7), simplify_last, budget);
}

std::optional<EvalResult<Value>> select_scope_path(std::string_view text, const Scope& scope,
                                                   bool simplify_last) {
    // The text is split into a root name and a path. "$.a" gives "$" and ".a", "$$?.a" gives "$$"
    // and "?.a", and "x?.y" is cut at the "?." to give "x" and "?.y". Text with no "." is the root
    // on its own.
    std::string_view root = text;
    std::string_view path;
    if (text == "$" || text == "$$") {
        // the bound value itself
    } else if (text.starts_with("$.") || text.starts_with("$?.")) {
        root = text.substr(0, 1);
        path = text.substr(1);
    } else if (text.starts_with("$$.") || text.starts_with("$$?.")) {
        root = text.substr(0, 2);
        path = text.substr(2);
    } else if (std::size_t dot = text.find('.'); dot != std::string_view::npos) {
        std::size_t cut = std::min(dot, text.find("?."));
        root = text.substr(0, cut);
        path = text.substr(cut);
    }
    const Value* bound = scope.find(root);
    // An unbound root gives none rather than an error, so the caller can try other meanings of the
    // text.
    if (!bound) return std::nullopt;
    if (path.empty()) return EvalResult<Value>(*bound);
    // The walk uses the scope's budget, so the cached parse and the budget charges both apply.
    return walk_path(*bound, path, simplify_last, &scope.budget());
}

}  // namespace lorvex
