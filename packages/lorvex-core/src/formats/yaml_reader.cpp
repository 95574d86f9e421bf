// The YAML reader: the system's own reader of a small block subset, line by
// line. It has no anchors or aliases, so nothing expands; nesting follows the
// indentation and is bounded by kMaxYamlDepth.
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/utf8.hpp"
#include "formats/yaml.hpp"

namespace lorvex {

namespace {

struct YamlLine {
    std::string_view text;   // trimmed
    std::size_t indent = 0;  // leading U+0020 only
};

bool is_sequence_line(const YamlLine& line) {
    return line.text.size() >= 2 && line.text.starts_with("- ");
}

std::vector<YamlLine> split_yaml_lines(std::string_view text) {
    std::vector<YamlLine> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(start, end - start);
        std::string_view trimmed = trim(raw);
        if (!trimmed.empty()) {
            std::size_t indent = 0;
            while (indent < raw.size() && raw[indent] == ' ') ++indent;
            lines.push_back({trimmed, indent});
        }
        start = end + 1;
    }
    return lines;
}

std::unexpected<EvalError> yaml_error(std::string_view message) {
    return parse_error(std::string(message));
}

EvalResult<Value> parse_yaml_scalar(std::string_view t) {
    if (t.starts_with('[') && !t.ends_with(']')) return yaml_error("invalid YAML sequence");
    if (t == "~" || t == "null") return Value::null();
    if (t == "true") return Value::boolean(true);
    if (t == "false") return Value::boolean(false);
    if (std::optional<std::int64_t> n = number_to_i64(t)) return Value::integer(*n);
    if (std::optional<double> x = parse_float_text(t)) {
        if (std::isfinite(*x)) return make_number_from_f64(*x);
        return Value::string(t);
    }
    while (t.starts_with('"')) t.remove_prefix(1);
    while (t.ends_with('"')) t.remove_suffix(1);
    while (t.starts_with('\'')) t.remove_prefix(1);
    while (t.ends_with('\'')) t.remove_suffix(1);
    return Value::string(t);
}

class YamlParser {
  public:
    explicit YamlParser(std::vector<YamlLine> lines) : lines_(std::move(lines)) {}

    EvalResult<Value> parse() {
        if (lines_.empty()) return Value::null();
        LORVEX_TRY(Value value, parse_block(lines_[0].indent, 0));
        if (index_ != lines_.size()) return yaml_error("invalid YAML indentation");
        return value;
    }

  private:
    bool more_at_least(std::size_t indent) const {
        return index_ < lines_.size() && lines_[index_].indent >= indent;
    }

    std::unexpected<EvalError> too_deep() const {
        return yaml_error("YAML nesting deeper than " + std::to_string(kMaxYamlDepth) + " levels");
    }

    EvalResult<Value> parse_block(std::size_t indent, std::size_t depth) {
        const YamlLine& line = lines_[index_];
        if (line.indent == indent && is_sequence_line(line)) return parse_sequence(indent, depth);
        LORVEX_TRY(ObjectMap map, parse_mapping(indent, depth));
        return Value::object(std::move(map));
    }

    EvalResult<Value> parse_sequence(std::size_t indent, std::size_t depth) {
        if (depth >= kMaxYamlDepth) return too_deep();
        Array items;
        while (more_at_least(indent)) {
            const YamlLine& line = lines_[index_];
            if (line.indent > indent || !is_sequence_line(line))
                return yaml_error("invalid YAML sequence");
            std::string_view item = line.text;
            while (item.starts_with("- ")) item.remove_prefix(2);
            item = trim(item);
            ++index_;
            std::size_t colon = item.find(':');
            if (colon == std::string_view::npos) {
                LORVEX_TRY(Value scalar, parse_yaml_scalar(item));
                items.push_back(std::move(scalar));
                continue;
            }
            // An item with a colon opens a mapping whose first value is a scalar.
            ObjectMap map;
            std::string_view value_text = trim(item.substr(colon + 1));
            Value first = Value::string("");
            if (!value_text.empty()) {
                LORVEX_TRY(first, parse_yaml_scalar(value_text));
            }
            map.insert(std::string(trim(item.substr(0, colon))), std::move(first));
            if (index_ < lines_.size() && lines_[index_].indent > indent) {
                LORVEX_TRY(ObjectMap rest, parse_mapping(lines_[index_].indent, depth + 1));
                for (const auto& [key, value] : rest) map.insert(key, value);
            }
            items.push_back(Value::object(std::move(map)));
        }
        return Value::array(std::move(items));
    }

    EvalResult<ObjectMap> parse_mapping(std::size_t indent, std::size_t depth) {
        if (depth >= kMaxYamlDepth) return too_deep();
        ObjectMap map;
        while (more_at_least(indent)) {
            const YamlLine& line = lines_[index_];
            if (line.indent > indent) return yaml_error("invalid YAML indentation");
            if (is_sequence_line(line)) break;
            std::size_t colon = line.text.find(':');
            if (colon == std::string_view::npos) return yaml_error("invalid YAML mapping");
            std::string_view key = trim(line.text.substr(0, colon));
            if (key.empty()) return yaml_error("invalid YAML key");
            std::string_view value_text = trim(line.text.substr(colon + 1));
            ++index_;
            Value value;
            if (!value_text.empty()) {
                LORVEX_TRY(value, parse_yaml_scalar(value_text));
            } else if (index_ < lines_.size() && lines_[index_].indent > indent) {
                LORVEX_TRY(value, parse_block(lines_[index_].indent, depth + 1));
            }
            map.insert(std::string(key), std::move(value));
        }
        return map;
    }

    std::vector<YamlLine> lines_;
    std::size_t index_ = 0;
};

}  // namespace

EvalResult<Value> parse_yaml(std::string_view text) {
    return YamlParser(split_yaml_lines(text)).parse();
}

}  // namespace lorvex
