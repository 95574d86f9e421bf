#include "types/type_test.hpp"

#include <array>
#include <string>

#include "core/evaluator.hpp"
#include "core/literals.hpp"
#include "core/periods.hpp"
#include "core/stack_guard.hpp"
#include "core/syntax.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"
#include "ops/type_aliases.hpp"
#include "time/temporal.hpp"

namespace lorvex {

namespace {

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || c == '_';
}

// The entries of a brace constraint "{key: 'text', ...}": only quoted values count.
ObjectMap read_constraint_map(std::string_view inner) {
    ObjectMap map;
    for (std::string_view piece : split_top_level(inner, ',')) {
        auto colon = split_once_top_level_char(piece, ':');
        if (!colon) continue;
        std::string_view key = trim(colon->before);
        auto literal = parse_string_literal(trim(colon->after));
        if (!literal || !*literal) continue;
        map.insert(std::string(key), Value::string(std::move(**literal)));
    }
    return map;
}

bool metadata_satisfies(const Value& value, std::string_view type) {
    std::size_t open = type.find('{');
    std::size_t close = type.rfind('}');
    // A "}" before the first "{" has no sound reading: the text asks for
    // metadata that no value can hold.
    if (close < open) return false;
    ObjectMap constraint = read_constraint_map(type.substr(open + 1, close - open - 1));
    const Value* metadata = value.is_object() ? value.get(kMetadataKey) : nullptr;
    if (!metadata || !metadata->is_object()) return false;
    return metadata->as_object() == constraint;
}

// `value` is the script face of the value tested; `computed_date` says the
// value is a date or time held as one (a clock's, a computation's, a
// coercion's, the host's), which no text test accepts though its face is a String.
bool kind_accepts(std::string_view name, const Value& value, bool computed_date) {
    if (name == "Any") return true;
    if (name == "Key" || name == "String" || name == "CDATA")
        return value.is_string() && !computed_date;
    if (name == "Date") return value.is_string() && is_iso_date_text(value.as_string());
    // The other temporal types are the ones typeOf names.
    if (name == "DateTime" || name == "LocalDateTime" || name == "Time" || name == "LocalTime" ||
        name == "TimeZone")
        return value.is_string() && temporal_type_name(value.as_string()) == name;
    if (name == "Null") return value.is_null();
    if (name == "Array") return value.is_array();
    // A binary, a period and a non-finite number are what typeOf names them.
    if (name == "Number") return value.is_number() || read_nonfinite(value);
    if (name == "Binary") return value.is_object() && value.has(kBinaryKey);
    if (name == "Period") return read_period_value(value).has_value();
    // A function is the other object typeOf names otherwise.
    if (name == "Function") return is_function_value(value);
    if (name == "Object")
        return value.is_object() && !value.has(kBinaryKey) && !read_period_value(value) &&
               !read_nonfinite(value) && !is_function_value(value);
    if (name == "Boolean") return value.is_bool();
    if (name == "DataFormatDescriptor") {
        ObjectPairsView pairs(value);
        return pairs.find("name") && pairs.find("defaultMimeType");
    }
    return false;
}

constexpr std::array<std::string_view, 1> kUnionOperator = {"|"};

// Each alternative expands and rescans its own text, and aliases that expand
// to unions of aliases double the alternatives at every level, so one test
// may visit only so many alternatives and scan only so much type text.
constexpr std::size_t kMaxTypeTestSteps = 100'000;
constexpr std::size_t kMaxTypeTestText = std::size_t{64} << 20;
constexpr std::string_view kTypeTestTooLarge = "type test expands too far";

struct TypeTestWork {
    std::size_t steps = 0;
    std::size_t text = 0;
};

EvalResult<bool> test_type(const Value& value, std::string_view type, const Scope& scope,
                           TypeTestWork& work) {
    StackGuard guard(scope.budget(), kMaxEvalDepth);
    if (!guard) return unsupported(std::string(kTooDeepMessage));
    LORVEX_TRY(std::string expanded, expand_type_alias(type, scope));
    work.text += expanded.size();
    if (++work.steps > kMaxTypeTestSteps || work.text > kMaxTypeTestText)
        return unsupported(std::string(kTypeTestTooLarge));
    if (auto alternatives = split_last_top_level_operator(expanded, kUnionOperator)) {
        LORVEX_TRY(bool left, test_type(value, alternatives->left, scope, work));
        if (left) return true;
        return test_type(value, alternatives->right, scope, work);
    }
    if (expanded.find('{') != std::string::npos && expanded.find('}') != std::string::npos &&
        !metadata_satisfies(value, expanded))
        return false;
    const Value& tested = script_face(value);
    std::string_view name = trim(std::string_view(expanded));
    std::size_t length = 0;
    while (length < name.size() && is_name_char(name[length])) ++length;
    const Value& inner = look_through_metadata(value);
    bool computed_date = inner.is_computed_date() || read_temporal_marker_text(inner) != nullptr;
    return kind_accepts(name.substr(0, length), tested, computed_date);
}

}  // namespace

bool is_iso_date_text(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!is_ascii_digit(text[i])) return false;
    return true;
}

EvalResult<bool> is_value_of_type(const Value& value, std::string_view type, const Scope& scope) {
    TypeTestWork work;
    return test_type(value, type, scope, work);
}

}  // namespace lorvex
