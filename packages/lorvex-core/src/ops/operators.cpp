#include "ops/operators.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/text_groups.hpp"
#include "core/periods.hpp"
#include "core/temporal_equality.hpp"
#include "core/text_search.hpp"
#include "time/arithmetic.hpp"
#include "time/calendar.hpp"
#include "time/concat.hpp"
#include "time/temporal.hpp"

namespace lorvex {

namespace {

std::string message_with(std::string_view format_head, const Value& a) {
    return std::string(format_head) + to_diagnostic_text(a);
}

// Hash set of the equality key texts of a removal list: equal values share
// one (a date however spelt, a duration however split), so a miss proves
// inequality and only hits need the exact equality test. Each text keeps one item per distinct value, so repeated
// items cost no more than one. Keeps array difference linear.
class RemovalSet {
public:
    explicit RemovalSet(const Array& items) : items_(items) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::vector<std::size_t>& same_text = index_.at(hash_text(items[i]));
            if (!holds(same_text, items[i])) same_text.push_back(i);
        }
    }
    bool contains(const Value& v) {
        const std::vector<std::size_t>* same_text = index_.find(hash_text(v));
        return same_text && holds(*same_text, v);
    }

private:
    bool holds(const std::vector<std::size_t>& same_text, const Value& v) const {
        for (std::size_t i : same_text)
            if (items_[i] == v) return true;
        return false;
    }

    // A value whose text passes the bound shares the empty text, which no
    // canonical text is; the equality test still decides.
    static std::string hash_text(const Value& v) {
        std::string text = to_equality_key_text_within_bound(v).value_or(std::string());
        // Past the bound the run fails at its next step.
        (void)charge_key_text(v, text.size());
        return text;
    }

    const Array& items_;
    // A flat index: a removal list of a million items is common.
    TextGroups<std::vector<std::size_t>> index_;
};

Array filter_not_in_other(const Array& left, const Array& removal) {
    Array kept;
    if (removal.size() <= 4) {
        for (const Value& item : left) {
            bool removed = false;
            for (const Value& r : removal)
                if (item == r) {
                    removed = true;
                    break;
                }
            if (!removed) kept.push_back(item);
        }
        return kept;
    }
    RemovalSet set(removal);
    for (const Value& item : left)
        if (!set.contains(item)) kept.push_back(item);
    return kept;
}

std::string remove_occurrences(std::string_view text, std::string_view needle) {
    if (needle.empty()) return std::string(text);
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = find_text(text, needle, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        pos = hit + needle.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string too_large_concatenation() {
    return "concatenation result exceeds " + std::to_string(kMaxConcatItems) + " items or " +
           std::to_string(kMaxConcatTextBytes) + " bytes";
}

// "P", an optional sign, digits and "D": a whole number of days.
std::optional<std::int64_t> read_day_period_text(std::string_view text) {
    if (text.size() < 3 || text.front() != 'P' || text.back() != 'D') return std::nullopt;
    std::string_view body = text.substr(1, text.size() - 2);
    bool has_sign = !body.empty() && (body[0] == '+' || body[0] == '-');
    std::string_view digits = has_sign ? body.substr(1) : body;
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    return number_to_i64(body);
}

}  // namespace

EvalResult<double> coerce_operand_to_f64(const Value& v) {
    switch (v.kind()) {
        case ValueKind::Boolean:
        case ValueKind::Number:
        case ValueKind::String:
            return coerce_to_f64(v);
        default:
            if (const Value& inner = look_through_metadata(v); &inner != &v)
                return coerce_operand_to_f64(inner);
            // A non-finite number is a Number: the error of one without a finite double.
            if (read_nonfinite(v)) return coerce_to_f64(v);
            return unsupported(message_with("expected number, got ", v));
    }
}

std::optional<Value> add_day_period_to_date_text(const Value& date, const Value& period) {
    if (!date.is_string() || !period.is_string()) return std::nullopt;
    auto ymd = parse_ymd_prefix(date.text());
    if (!ymd) return std::nullopt;
    auto days = read_day_period_text(period.text());
    if (!days) return std::nullopt;
    return Value::string(format_civil_date(add_days_to_civil_date(ymd->year, ymd->month, ymd->day, *days)));
}

std::vector<ObjectPair> concat_object_pairs(const Value& left, const Value& right) {
    // Read as scripts see them: repeated XML elements spread into their pairs.
    std::vector<ObjectPair> pairs;
    for (const Value* side : {&left, &right})
        for (auto [key, value] : ObjectPairsView(*side)) pairs.emplace_back(key, value);
    return pairs;
}

EvalResult<Value> apply_difference_operator(const Value& left_stored, const Value& right_stored) {
    // A period or binary loses text as a String does, a non-finite number is
    // refused as a Number is; neither is an object with keys to remove.
    const Value left = ordering_face(left_stored);
    const Value& right = right_stored;
    switch (left.kind()) {
        case ValueKind::Null:
            return Value::null();
        case ValueKind::String: {
            LORVEX_TRY(std::string removed, to_text_within_bound(right));
            return Value::string(remove_occurrences(left.text(), removed));
        }
        case ValueKind::Array: {
            if (right.is_array()) return Value::array(filter_not_in_other(left.as_array(), right.as_array()));
            return Value::array(filter_not_in_other(left.as_array(), Array{right}));
        }
        case ValueKind::Object: {
            // A function's parts are no keys to remove.
            if (is_function_value(left)) return unsupported(message_with("object difference of ", left));
            std::vector<std::string> keys;
            if (Value face = ordering_face(right); !face.is_object() && right.is_object()) {
                if (!face.is_string())
                    return unsupported(message_with("object difference with ", face));
                keys.emplace_back(face.text());
            } else if (right.is_object()) {
                for (auto entry : ObjectPairsView(right)) keys.emplace_back(entry.key);
            } else if (right.is_array()) {
                for (const Value& item : right.as_array()) {
                    LORVEX_TRY(std::string key, to_text_within_bound(item));
                    keys.push_back(std::move(key));
                }
            } else if (right.is_string()) {
                keys.emplace_back(right.text());
            } else {
                return unsupported(message_with("object difference with ", right));
            }
            const ObjectMap& map = left.as_object();
            if (!map.may_hold_reserved_keys() && !map.may_hold_xml_lists()) {
                // No key repeats and none is a marker's: the kept entries go
                // over as they are, their keys shared, and an object that
                // loses nothing is itself.
                if (keys.size() == 1 && map.size() >= 12) {
                    // One key from a large object: copied with its index,
                    // which the removal keeps, so the result needs no new one.
                    if (!map.contains(keys[0])) return left;
                    ObjectMap kept = map.copy_with_index();
                    kept.erase(keys[0]);
                    return Value::object(std::move(kept));
                }
                std::unordered_set<std::string_view> many;
                if (keys.size() > 8) many.insert(keys.begin(), keys.end());
                auto is_removed = [&](std::string_view key) {
                    return keys.size() > 8 ? many.contains(key)
                                           : std::find(keys.begin(), keys.end(), key) != keys.end();
                };
                ObjectMap::Entries kept;
                kept.reserve(map.size());
                for (const ObjectMap::Entry& entry : map)
                    if (!is_removed(entry.first.view())) kept.push_back(entry);
                if (kept.size() == map.size()) return left;
                return Value::object(ObjectMap::from_unique_entries(std::move(kept)));
            }
            std::unordered_set<std::string_view> removed(keys.begin(), keys.end());
            ObjectPairsBuilder kept;
            for (auto [key, value] : ObjectPairsView(left))
                if (!removed.contains(key)) kept.store(std::string(key), value);
            return std::move(kept).finish();
        }
        default:
            return unsupported("difference between " + to_diagnostic_text(left) + " and " +
                               to_diagnostic_text(right));
    }
}

std::optional<std::int64_t> short_whole_number(std::string_view text) {
    const char* at = text.data();
    const char* end = at + text.size();
    bool negative = at != end && *at == '-';
    at += negative ? 1 : 0;
    if (at == end || end - at > 15) return std::nullopt;
    std::int64_t n = 0;
    for (; at != end; ++at) {
        auto digit = static_cast<unsigned>(*at) - '0';
        if (digit > 9) return std::nullopt;
        n = n * 10 + digit;
    }
    return negative ? -n : n;
}

namespace {

// Counts the items a large concatenation builds toward the run's cap, when
// the caller hands over the run's budget. Small results are not counted: a
// loop that copies a growing accumulator (`[x] ++ acc`) builds many of them
// and frees each at once, and would otherwise meet the cap at a few thousand
// items; large results kept per item are what the cap is for.
EvalResult<void> charge(EvalBudget* budget, std::uint64_t items) {
    return charge_concatenation(budget, items);
}

// A computed date or time, or a period, is no text: taking a Number or a
// String from it is an error naming both kinds, not a text difference. A
// date literal is a String and keeps that meaning.
std::optional<EvalResult<Value>> refuse_text_difference_of_temporal(const Value& left,
                                                                    const Value& right_face) {
    if (!(right_face.is_number() || right_face.is_string())) return std::nullopt;
    std::string kind;
    if (read_period_value(left)) {
        kind = "Period";
    } else if (const Value* text = read_temporal_marker_text(left)) {
        kind = std::string(temporal_type_name(text->text()).value_or("Date"));
    } else if (left.is_string() && left.is_computed_date()) {
        kind = std::string(temporal_type_name(left.as_string()).value_or("Date"));
    } else {
        return std::nullopt;
    }
    return unsupported("difference between " + kind + " and " +
                       (right_face.is_number() ? "Number" : "String"));
}

}  // namespace

EvalResult<void> charge_concatenation(EvalBudget* budget, std::uint64_t items) {
    constexpr std::uint64_t kCountedFrom = 65536;
    if (!budget || items < kCountedFrom) return {};
    return charge_built(*budget, items);
}

std::optional<Value> count_difference_as_number(const Value& left_stored, const Value& right_stored,
                                                std::string_view unit) {
    // The steps of apply_additive_operator's "-" up to the dates' difference.
    if (left_stored.is_number() && right_stored.is_number()) return std::nullopt;
    const Value& left = look_through_metadata(left_stored);
    const Value& right = look_through_metadata(right_stored);
    // A date marker laid out in place is no period and names its own date:
    // both read at once, as the period and date readers would read them.
    auto placed = [](const Value& v) -> std::optional<TemporalView> {
        if (!v.is_object() || !v.as_object().may_hold_reserved_keys()) return std::nullopt;
        auto entries = placed_temporal_entries(v.as_object());
        if (!entries || !entries->first->is_string() || !entries->second->is_string())
            return std::nullopt;
        return TemporalView{entries->first->text(), entries->second->text()};
    };
    std::optional<TemporalView> left_temporal = placed(left);
    std::optional<TemporalView> right_temporal = left_temporal ? placed(right) : std::nullopt;
    if (!right_temporal) {
        if (read_period_value(left) || read_period_value(right)) return std::nullopt;
        left_temporal = classify_temporal_view(left);
        right_temporal = left_temporal ? classify_temporal_view(right) : std::nullopt;
        if (!right_temporal) return std::nullopt;
    }
    auto count = count_difference_in_unit(left_temporal->text, right_temporal->text, unit);
    if (!count || !*count) return std::nullopt;
    return std::move(**count);
}

EvalResult<Value> apply_additive_operator(const Value& left_stored, std::string_view op,
                                          const Value& right_stored, EvalBudget* budget) {
    // Dates, times and periods come before every other meaning.
    if ((op == "+" || op == "-") && left_stored.is_number() && right_stored.is_number()) {
        const Value& left = left_stored;
        const Value& right = right_stored;
        // Whole numbers of at most 15 digits are exact doubles, and so is
        // their sum: adding them as integers gives the very same text.
        std::optional<std::int64_t> l = short_whole_number(left.text());
        std::optional<std::int64_t> r = l ? short_whole_number(right.text()) : std::nullopt;
        if (r) return Value::integer(op == "+" ? *l + *r : *l - *r);
    }
    // Date arithmetic reads markers itself (an unknown kind is its error);
    // every other meaning sees the operands as a script does.
    const Value& left_temporal = look_through_metadata(left_stored);
    const Value& right_temporal = look_through_metadata(right_stored);
    if (op == "+" || op == "-")
        if (auto temporal = apply_temporal_plus_minus(left_temporal, op, right_temporal))
            return std::move(*temporal);
    if (op == "++")
        if (auto joined = concat_temporals(left_temporal, right_temporal)) return std::move(*joined);
    const Value& left = script_face(left_stored);
    const Value& right = script_face(right_stored);
    if (op == "+") {
        if (left.is_array()) {
            LORVEX_CHECK(charge(budget, left.as_array().size() + 1));
            Array items = left.as_array();
            items.push_back(right);
            return Value::array(std::move(items));
        }
        if (auto shifted = add_day_period_to_date_text(left, right)) return std::move(*shifted);
        if (auto shifted = add_day_period_to_date_text(right, left)) return std::move(*shifted);
        LORVEX_TRY(double l, coerce_operand_to_f64(left));
        LORVEX_TRY(double r, coerce_operand_to_f64(right));
        return make_number_from_f64(l + r);
    }
    if (op == "-") {
        if (auto refused = refuse_text_difference_of_temporal(left_temporal, right))
            return std::move(*refused);
        if (!left.is_number() && !read_nonfinite(left))
            return apply_difference_operator(left, right);
        LORVEX_TRY(double l, coerce_operand_to_f64(left));
        LORVEX_TRY(double r, coerce_operand_to_f64(right));
        return make_number_from_f64(l - r);
    }
    if (op == "++") {
        if (left.is_array() && right.is_array()) {
            if (left.as_array().size() + right.as_array().size() > kMaxConcatItems)
                return unsupported(too_large_concatenation());
            LORVEX_CHECK(charge(budget, left.as_array().size() + right.as_array().size()));
            Array items = left.as_array();
            items.insert(items.end(), right.as_array().begin(), right.as_array().end());
            return Value::array(std::move(items));
        }
        if (is_script_object(left) && is_script_object(right)) {
            if (!ObjectPairsView(left).is_marker() && !ObjectPairsView(right).is_marker()) {
                LORVEX_CHECK(charge(budget, left.as_object().size() + right.as_object().size()));
                Value merged = left;
                ObjectMap& map = merged.mutable_object();
                for (const auto& [key, value] : right.as_object()) map.insert(key, value);
                return merged;
            }
            // Sized and counted before a pair is made, as the result would be.
            std::size_t size = ObjectPairsView(left).size() + ObjectPairsView(right).size();
            if (size > kMaxConcatItems) return unsupported(too_large_concatenation());
            LORVEX_CHECK(charge(budget, size));
            Value merged = left;
            if (append_object_pairs(merged, right)) return merged;
            return make_object_pairs(concat_object_pairs(left, right));
        }
        // Two texts as they are (a String's or Number's text is its own):
        // joined without copies on the way.
        if ((left.is_string() || left.is_number()) && (right.is_string() || right.is_number())) {
            std::size_t bytes = left.text().size() + right.text().size();
            if (bytes > kMaxConcatTextBytes) return unsupported(too_large_concatenation());
            LORVEX_CHECK(charge(budget, text_items(bytes)));
            return Value::joined_string(left.text(), right.text());
        }
        LORVEX_TRY(std::string l, to_text_within_bound(left));
        LORVEX_TRY(std::string r, to_text_within_bound(right));
        if (l.size() + r.size() > kMaxConcatTextBytes) return unsupported(too_large_concatenation());
        LORVEX_CHECK(charge(budget, text_items(l.size() + r.size())));
        return Value::string(std::move(l) + r);
    }
    if (op == "--") return apply_difference_operator(left, right);
    return unsupported(std::string(op));
}

EvalResult<Value> append_onto(Value left, const Value& right, EvalBudget* budget) {
    // A value under metadata is appended as "+" appends it: by its face.
    if (!left.is_array() || &script_face(right) != &right)
        return apply_additive_operator(left, "+", right, budget);
    LORVEX_CHECK(charge(budget, 1));
    left.mutable_array().push_back(right);
    return left;
}

EvalResult<Value> concat_onto(Value left, const Value& right, EvalBudget* budget) {
    if (&script_face(left) != &left || &script_face(right) != &right || concat_temporals(left, right))
        return apply_additive_operator(left, "++", right, budget);
    // Grown in place, the left operand's items are not built again.
    if (left.is_array() && right.is_array()) {
        if (left.as_array().size() + right.as_array().size() > kMaxConcatItems)
            return unsupported(too_large_concatenation());
        LORVEX_CHECK(charge(budget, right.as_array().size()));
        const Array& tail = right.as_array();
        Array& items = left.mutable_array();
        items.insert(items.end(), tail.begin(), tail.end());
        return left;
    }
    if (is_script_object(left) && is_script_object(right)) {
        const ObjectPairsView left_pairs(left);
        const ObjectPairsView right_pairs(right);
        if (!left_pairs.is_marker() && !right_pairs.is_marker()) {
            LORVEX_CHECK(charge(budget, right.as_object().size()));
            ObjectMap& map = left.mutable_object();
            for (const auto& [key, value] : right.as_object()) map.insert(key, value);
            return left;
        }
        // Repeated keys grow in place too: the pairs are appended, not copied.
        // Counted once it is done: otherwise the operator below counts them.
        const std::size_t added = right_pairs.size();
        if (left_pairs.size() + added > kMaxConcatItems) return unsupported(too_large_concatenation());
        if (append_object_pairs(left, right)) {
            LORVEX_CHECK(charge(budget, added));
            return left;
        }
    }
    // A text held alone grows into its spare room; what it adds is counted
    // as the bytes it brings past the last whole item.
    if (left.is_string() && (right.is_string() || right.is_number())) {
        const std::size_t before = left.text().size();
        const std::size_t bytes = before + right.text().size();
        if (bytes > kMaxConcatTextBytes) return unsupported(too_large_concatenation());
        if (left.append_text_in_place(right.text())) {
            if (budget) LORVEX_CHECK(charge_built(*budget, text_items(bytes) - text_items(before)));
            return left;
        }
        // Held elsewhere too: a copy that keeps room, so that the next join
        // grows it in place; counted as the operator counts a new text.
        constexpr std::size_t kGrowableFrom = 256;
        if (bytes >= kGrowableFrom) {
            LORVEX_CHECK(charge(budget, text_items(bytes)));
            Value joined = Value::string(std::string_view());
            joined.append_text_in_place(left.text());
            joined.append_text_in_place(right.text());
            return joined;
        }
        // A short text held elsewhere joins into a new one, as the operator
        // joins two texts; what the two are was decided above.
        LORVEX_CHECK(charge(budget, text_items(bytes)));
        return Value::joined_string(left.text(), right.text());
    }
    // Any other value joins a text as its own text (`"1[2]" ++ [3]`): that
    // text grows the one held alone, as a String would.
    if (left.is_string() && left.node_identity() && !left.node_is_shared()) {
        LORVEX_TRY(std::string tail, to_text_within_bound(right));
        const std::size_t before = left.text().size();
        const std::size_t bytes = before + tail.size();
        if (bytes > kMaxConcatTextBytes) return unsupported(too_large_concatenation());
        if (left.append_text_in_place(tail)) {
            if (budget) LORVEX_CHECK(charge_built(*budget, text_items(bytes) - text_items(before)));
            return left;
        }
    }
    return apply_additive_operator(left, "++", right, budget);
}

EvalResult<Value> apply_multiplicative_operator(const Value& left_stored, std::string_view op,
                                                const Value& right_stored) {
    const Value& left = script_face(left_stored);
    const Value& right = script_face(right_stored);
    if (op != "*" && op != "/") return unsupported(std::string(op));
    if (op == "*" && left.is_number() && right.is_number()) {
        // Below 2^53 the product of two exact doubles is exact: the integer
        // product is the very number the double one would give.
        std::optional<std::int64_t> l = short_whole_number(left.text());
        std::optional<std::int64_t> r = l ? short_whole_number(right.text()) : std::nullopt;
        constexpr __int128 kExact = __int128{1} << 53;
        if (r) {
            __int128 product = static_cast<__int128>(*l) * *r;
            if (product < kExact && product > -kExact)
                return Value::integer(static_cast<std::int64_t>(product));
        }
    }
    LORVEX_TRY(double l, coerce_operand_to_f64(left));
    LORVEX_TRY(double r, coerce_operand_to_f64(right));
    return make_number_from_f64(op == "*" ? l * r : l / r);
}

namespace {

template <class T>
Ordering order_of(const T& x, const T& y) {
    return x < y ? Ordering::Less : (y < x ? Ordering::Greater : Ordering::Equal);
}

}  // namespace

std::optional<TemporalOrderKey> ordering_key(const Value& stored, const Value& face) {
    if (!face.is_string()) return std::nullopt;
    if (&face != &stored && stored.is_object())
        if (auto length = duration_order_key(stored)) return length;
    return temporal_order_key(face.text());
}

Value ordering_face(const Value& stored) {
    const Value& face = script_face(stored);
    if (!face.is_object()) return face;
    if (auto word = read_nonfinite(face)) return Value::number(*word);
    if (std::optional<Value> scalar = scalar_marker_face(face)) return std::move(*scalar);
    return face;
}

Ordering order_strings(std::string_view a, std::string_view b) {
    return order_strings(a, temporal_order_key(a), b, temporal_order_key(b));
}

EvalResult<Ordering> compare_values(const Value& a_stored, const Value& b_stored) {
    Value a = ordering_face(a_stored);
    Value b = ordering_face(b_stored);
    if (a.kind() == b.kind()) {
        switch (a.kind()) {
            case ValueKind::Null:
                return Ordering::Equal;
            case ValueKind::Boolean:
                return order_of(a.as_bool(), b.as_bool());
            case ValueKind::Number: {
                auto x = number_to_f64(a.text());
                auto y = number_to_f64(b.text());
                if (!x || !y) return order_of(x.has_value(), y.has_value());
                return order_of(*x, *y);
            }
            case ValueKind::String:
                return order_strings(a.text(), ordering_key(a_stored, a), b.text(),
                                     ordering_key(b_stored, b));
            default:
                break;
        }
    }
    LORVEX_TRY(std::string a_text, to_canonical_text_within_bound(a));
    LORVEX_TRY(std::string b_text, to_canonical_text_within_bound(b));
    return order_of(a_text, b_text);
}

EvalResult<Ordering> order_values(const Value& left_stored, const Value& right_stored) {
    // A period orders as its text, a duration by its length.
    auto face_of = [](const Value& stored) {
        const Value& face = script_face(stored);
        return face.is_object() && face.has(kPeriodKey) ? ordering_face(stored) : face;
    };
    const Value left = face_of(left_stored);
    const Value right = face_of(right_stored);
    if (left.is_string() && right.is_string())
        return order_strings(left.text(), ordering_key(left_stored, left), right.text(),
                             ordering_key(right_stored, right));
    // A non-finite number compares as a Number without a finite double does.
    bool left_number = left.is_number() || read_nonfinite(left);
    bool right_number = right.is_number() || read_nonfinite(right);
    if (left_number && right_number) {
        LORVEX_TRY(double a, coerce_operand_to_f64(left));
        LORVEX_TRY(double b, coerce_operand_to_f64(right));
        return a < b ? Ordering::Less : (a > b ? Ordering::Greater : Ordering::Equal);
    }
    return unsupported("comparison between " + to_diagnostic_text(left) + " and " +
                       to_diagnostic_text(right));
}

EvalResult<bool> ExtremeKeeper::offer(const Value& candidate) {
    Value face = ordering_face(candidate);
    if (!kept_) {
        kept_ = candidate;
        kept_temporal_ = ordering_key(candidate, face);
        return true;
    }
    Value kept_face = ordering_face(*kept_);
    // Strings keep the kept one's date read once; other scalars of one kind
    // compare natively; every other pair by canonical text.
    if (face.is_string() && kept_face.is_string()) {
        std::optional<TemporalOrderKey> key = ordering_key(candidate, face);
        if (order_strings(face.text(), key, kept_face.text(), kept_temporal_) != wanted_)
            return false;
        kept_ = candidate;
        kept_temporal_ = key;
        kept_text_.reset();
        return true;
    }
    bool by_text = face.kind() != kept_face.kind() || face.is_array() || face.is_object();
    if (!by_text) {
        LORVEX_TRY(Ordering order, compare_values(face, kept_face));
        if (order != wanted_) return false;
        kept_ = candidate;
        kept_temporal_.reset();
        kept_text_.reset();
        return true;
    }
    LORVEX_TRY(std::string text, to_canonical_text_within_bound(face));
    LORVEX_CHECK(charge_key_text(candidate, text.size()));
    if (!kept_text_) {
        LORVEX_TRY(std::string kept_text, to_canonical_text_within_bound(kept_face));
        LORVEX_CHECK(charge_key_text(*kept_, kept_text.size()));
        kept_text_ = std::move(kept_text);
    }
    Ordering order = order_of(text, *kept_text_);
    if (order != wanted_) return false;
    kept_ = candidate;
    kept_temporal_ = ordering_key(candidate, face);
    kept_text_ = std::move(text);
    return true;
}

EvalResult<Value> sum_of_numbers(const Array& items) {
    double total = 0;
    bool integral = true;
    for (const Value& item : items) {
        LORVEX_TRY(double x, coerce_to_f64(item));
        integral = integral && x - std::trunc(x) == 0.0;
        total += x;
    }
    if (integral) return Value::integer(saturating_i64(total));
    return make_number_from_f64(total);
}

EvalResult<Value> compare_by_operator(const Value& left, std::string_view op, const Value& right) {
    if (op == "==") return Value::boolean(left == right);
    if (op == "!=") return Value::boolean(!(left == right));
    if (op != "<" && op != ">" && op != "<=" && op != ">=") return unsupported(std::string(op));
    LORVEX_TRY(Ordering order, order_values(left, right));
    if (op == "<") return Value::boolean(order == Ordering::Less);
    if (op == ">") return Value::boolean(order == Ordering::Greater);
    if (op == "<=") return Value::boolean(order != Ordering::Greater);
    return Value::boolean(order != Ordering::Less);
}

namespace {

std::uint64_t range_span(std::int64_t start, std::int64_t end) {
    return end >= start ? static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start)
                        : static_cast<std::uint64_t>(start) - static_cast<std::uint64_t>(end);
}

}  // namespace

EvalResult<Value> make_range(const Value& from, const Value& to, EvalBudget* budget) {
    LORVEX_TRY(double a, coerce_operand_to_f64(script_face(from)));
    LORVEX_TRY(double b, coerce_operand_to_f64(script_face(to)));
    std::int64_t start = saturating_i64(a);
    std::int64_t end = saturating_i64(b);
    if (budget) {
        std::uint64_t span = range_span(start, end);
        if (span < kMaxRangeItems && !charge_items(*budget, span + 1))
            return fail(run_items_error(*budget));
    }
    Array items;
    // Counted above, so its size is within the run's bound.
    if (budget && range_span(start, end) < kMaxRangeItems)
        items.reserve(static_cast<std::size_t>(range_span(start, end)) + 1);
    // A range's numbers are many and small: their nodes are carved from blocks.
    detail::NodeArena arena;
    bool stopped = false;
    LORVEX_CHECK(for_each_in_range(start, end, "range", [&](std::int64_t i) {
        if (stopped || (budget && !keep_running(*budget))) {
            stopped = true;
            return;
        }
        items.push_back(Value::integer(i, arena));
    }));
    if (stopped) return unsupported(std::string(kInterruptedMessage));
    return Value::array(std::move(items));
}

}  // namespace lorvex
