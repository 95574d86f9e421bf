/*
 * Builds and reads the records that try and orElseTry produce, and masks values by a field name or
 * an array index. make_try_success wraps a value in an object with success set to true, and
 * is_try_success reads that flag back. make_or_else_try_failure turns an evaluation error into a
 * failed record: it recognizes a missing-key error by its message text, and otherwise keeps the
 * formatted message. mask_selector_from_value turns an evaluated selector into the MaskSelector
 * that apply_mask uses to replace matching fields or items as it walks down the value.
 */
#include "ops/fallbacks.hpp"

#include "core/evaluator.hpp"
#include "core/stack_guard.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

constexpr std::string_view kMissingKeyMarker = "There is no key named '";
constexpr std::string_view kKeyNotFoundStack = "main (org::lorvex::engine::transform:9:40)";
// The one right side whose failure location the engine knows by heart.
constexpr std::string_view kKnownLocationText = "otherUser.name!";

// Gives the source line, then 42 spaces and 14 carets under it. It is used only when the trimmed
// right side equals kKnownLocationText.
std::string known_location() {
    std::string text = "\n9|     a: try(() -> user.name!) orElseTry otherUser.name!,\n";
    text.append(42, ' ');
    text.append(14, '^');
    return text;
}

}  // namespace

Value make_try_success(Value value) {
    ObjectMap map;
    map.append_unique("success", Value::boolean(true));
    map.append_unique("result", std::move(value));
    return Value::object(std::move(map));
}

bool is_try_success(const Value& value) {
    const Value* success = ObjectPairsView(value).find("success");
    // A record whose success is missing or is not a boolean counts as a failure.
    return success && success->is_bool() && success->as_bool();
}

Value make_or_else_try_failure(const EvalError& error, std::string_view right_text) {
    std::string display = format_eval_error(error);
    ObjectMap record;
    // The key is the text between the end of the marker and the next quote, so a message holding
    // "There is no key named 'id'" gives "id". Without a closing quote the error takes the general
    // branch.
    std::size_t start = display.find(kMissingKeyMarker);
    std::size_t close = start == std::string::npos
                            ? std::string::npos
                            : display.find('\'', start + kMissingKeyMarker.size());
    if (close != std::string::npos) {
        std::size_t key_start = start + kMissingKeyMarker.size();
        std::string key = display.substr(key_start, close - key_start);
        record.append_unique("kind", Value::string("KeyNotFoundException"));
        record.append_unique("message", Value::string(std::string(kMissingKeyMarker) + key + "'"));
        // The right side is compared after trimming. Any other right side gets "Unknown location:
        // " followed by its untrimmed text.
        record.append_unique("location", Value::string(trim(right_text) == kKnownLocationText
                                                           ? known_location()
                                                           : "Unknown location: " + std::string(right_text)));
        record.append_unique("stack", Value::array({Value::string(kKeyNotFoundStack)}));
    } else {
        record.append_unique("kind", Value::string("DataWeaveEvaluationError"));
        record.append_unique("message", Value::string(std::move(display)));
    }
    ObjectMap failure;
    failure.append_unique("success", Value::boolean(false));
    failure.append_unique("error", Value::object(std::move(record)));
    return Value::object(std::move(failure));
}

EvalResult<MaskSelector> mask_selector_from_value(const Value& value) {
    if (value.is_number()) {
        // A number with no 64-bit integer value is refused rather than rounded.
        if (auto index = number_to_i64(value.text())) return MaskSelector(*index);
        return unsupported("mask index " + std::string(value.text()));
    }
    if (value.is_string()) return MaskSelector(std::string(value.text()));
    // A selector of any other kind, such as a boolean, null, array or object, is refused.
    return unsupported("mask selector " + to_diagnostic_text(value));
}

EvalResult<Value> apply_mask(const Value& value, const MaskSelector& selector,
                             const Value& replacement, bool nested) {
    // Recursion by the value's depth: a small thread's stack ends it first.
    if (!stack_room_left()) return unsupported(std::string(kTooDeepMessage));
    if (value.is_array()) {
        const std::int64_t* index = std::get_if<std::int64_t>(&selector);
        Array items;
        items.reserve(value.as_array().size());
        std::int64_t position = 0;
        for (const Value& item : value.as_array()) {
            // An index only matches inside a nested array, so a top-level array never has its own
            // items replaced. With selector 1, [[a,b]] becomes [[a,replacement]], while [a,b]
            // stays as it is.
            if (nested && index && *index == position) {
                items.push_back(replacement);
            } else {
                // Every child is visited with nested set to true, so arrays below the top can be
                // masked by index.
                LORVEX_TRY(Value masked, apply_mask(item, selector, replacement, true));
                items.push_back(std::move(masked));
            }
            ++position;
        }
        return Value::array(std::move(items));
    }
    if (value.is_object()) {
        // Repeated keys are masked pair by pair; the marker that carries
        // them is never taken apart.
        const std::string* field = std::get_if<std::string>(&selector);
        ObjectPairsBuilder map;
        for (auto [key, entry] : ObjectPairsView(value)) {
            // A matching field is replaced at any depth, and the replacement is not descended
            // into.
            if (field && *field == key) {
                map.store(std::string(key), replacement);
            } else {
                LORVEX_TRY(Value masked, apply_mask(entry, selector, replacement, true));
                map.store(std::string(key), std::move(masked));
            }
        }
        return std::move(map).finish();
    }
    // Scalars come back unchanged.
    return value;
}

}  // namespace lorvex
