// Number built-ins: arithmetic of one number, the array summaries, the
// random values, and `mod` / `pow`.
#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <random>

#include <openssl/rand.h>

#include "builtins/debug_text.hpp"
#include "builtins/library.hpp"
#include "ops/operators.hpp"

namespace lorvex {

namespace {

using UnaryMath = double (*)(double);

// A number argument through `coerce_to_f64`, mapped by `f`.
template <UnaryMath F>
EvalResult<Value> number_from_f64(CallContext& call) {
    // Coerces the first argument to a double and passes F's result, whatever it is, to
    // make_number_from_f64. abs, sin, cos, tan, atan and the degree and radian conversions all
    // take this path.
    LORVEX_TRY(double x, coerce_to_f64(call.arg(0)));
    return make_number_from_f64(F(x));
}

// The same, but a result that is not finite is null.
template <UnaryMath F>
EvalResult<Value> finite_number_or_null(CallContext& call) {
    // Unlike number_from_f64, this checks F's result. acos(2), log(0) or log(-1) give NaN or an
    // infinity, and the call answers null instead of a number.
    LORVEX_TRY(double x, coerce_to_f64(call.arg(0)));
    double y = F(x);
    if (!std::isfinite(y)) return Value::null();
    return make_number_from_f64(y);
}

// Used for ceil, floor and round. F's double goes through saturating_i64, so the result is always
// an integer Value; for example, ceil(2.1) is 3.
template <UnaryMath F>
EvalResult<Value> saturating_integer(CallContext& call) {
    LORVEX_TRY(double x, coerce_to_f64(call.arg(0)));
    return Value::integer(saturating_i64(F(x)));
}

double absolute(double x) {
    return std::fabs(x);
}
double sine(double x) {
    return std::sin(x);
}
double cosine(double x) {
    return std::cos(x);
}
double tangent(double x) {
    return std::tan(x);
}
double arc_tangent(double x) {
    return std::atan(x);
}
double arc_cosine(double x) {
    return std::acos(x);
}
double natural_log(double x) {
    return std::log(x);
}
double decimal_log(double x) {
    return std::log10(x);
}
double ceiling(double x) {
    return std::ceil(x);
}
double floor_of(double x) {
    return std::floor(x);
}
// Ties go to the even neighbour.
double round_half_even(double x) {
    // nearbyint follows the floating-point rounding mode in force, which by default rounds to
    // nearest: 2.5 gives 2, 3.5 gives 4, and 2.6 gives 3.
    return std::nearbyint(x);
}
double to_degrees(double x) {
    // The factor is 180/π, so toDegrees(π) is 180 up to rounding. to_radians multiplies by its
    // inverse, π/180.
    return x * 57.29577951308232;
}
double to_radians(double x) {
    return x * 0.017453292519943295;
}

EvalResult<Value> builtin_asin(CallContext& call) {
    LORVEX_TRY(double x, coerce_to_f64(call.arg(0)));
    // Unlike acos, a NaN from an argument outside [-1, 1] is not turned into null; it is handed to
    // make_number_or_nonfinite.
    return make_number_or_nonfinite(std::asin(x));
}

EvalResult<Value> builtin_sqrt(CallContext& call) {
    LORVEX_TRY(double x, coerce_to_f64(call.arg(0)));
    // A negative argument is refused with an invalid_json error carrying NaN instead of being
    // computed. Zero and -0 pass, since -0 < 0 is false.
    if (x < 0) return invalid_json("NaN");
    return make_number_from_f64(std::sqrt(x));
}

EvalResult<Value> builtin_isOdd(CallContext& call) {
    LORVEX_TRY(double x, coerce_to_f64(call.arg(0)));
    // The test is on saturating_i64(x), not on x itself. C++ % keeps the dividend's sign, so -3
    // gives -1, which is nonzero and counts as odd.
    return Value::boolean(saturating_i64(x) % 2 != 0);
}

EvalResult<Value> builtin_isEven(CallContext& call) {
    LORVEX_TRY(double x, coerce_to_f64(call.arg(0)));
    return Value::boolean(saturating_i64(x) % 2 == 0);
}

EvalResult<Value> builtin_isDecimal(CallContext& call) {
    if (call.arg(0).is_null()) return Value::boolean(false);
    LORVEX_TRY(double x, coerce_to_f64(call.arg(0)));
    // Null is false without coercion. A value counts as decimal when it lies more than 2^-52 from
    // its nearest whole number: 1.5 is 0.5 away and is decimal, 3 is not. An infinity makes the
    // difference NaN, so it is not decimal.
    return Value::boolean(std::fabs(x - std::round(x)) > std::ldexp(1.0, -52));
}

EvalResult<Value> builtin_isInteger(CallContext& call) {
    if (call.arg(0).is_null()) return Value::boolean(false);
    LORVEX_TRY(double x, coerce_to_f64(call.arg(0)));
    // An infinity or NaN makes x - trunc(x) NaN, so neither counts as an integer; -0 and 4.0 do.
    return Value::boolean(x - std::trunc(x) == 0.0);
}

// ---- Random values ----------------------------------------------------------

// One generator for the process, seeded once from the system's random
// source; the lock keeps draws from threads that call in apart.
double make_random_fraction() {
    // Function-local statics are initialised once even when threads race, so the seeding lambda
    // runs a single time. Its four random_device words go through a seed_seq, which spreads them
    // over the generator's whole state.
    static std::mutex lock;
    static std::mt19937_64 generator{[] {
        std::random_device source;
        std::seed_seq seed{source(), source(), source(), source()};
        return std::mt19937_64(seed);
    }()};
    std::lock_guard<std::mutex> hold(lock);
    // The top 53 bits as a fraction: uniform in [0, 1), never 1.
    return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

EvalResult<std::string> make_uuid_text() {
    std::array<unsigned char, 16> bytes{};
    // RAND_bytes answers 1 on success. On any other result the call fails instead of writing an id
    // from unfilled bytes.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return unsupported("uuid: no random source");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    // Hyphens go before bytes 4, 6, 8 and 10, giving groups of 8, 4, 4, 4 and 12 hex digits, 36
    // characters in all, each byte high nibble first.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

EvalResult<Value> builtin_random(CallContext&) {
    return make_number_from_f64(make_random_fraction());
}

EvalResult<Value> builtin_randomInt(CallContext& call) {
    LORVEX_TRY(double n, coerce_to_f64(call.arg(0)));
    // The fraction lies in [0, 1), so for n = 10 the draw lies in 0..9. When the product reaches
    // n, the clamp below takes ceil(n) - 1, the largest integer under n; for n = 2.5 that is 2.
    // Zero or negative n skips the clamp.
    std::int64_t drawn = saturating_i64(n * make_random_fraction());
    // The product may round up to n itself; the bound is never reached.
    if (n > 0 && static_cast<double>(drawn) >= n) drawn = saturating_i64(std::ceil(n)) - 1;
    return Value::integer(drawn);
}

EvalResult<Value> builtin_uuid(CallContext&) {
    LORVEX_TRY(std::string text, make_uuid_text());
    return Value::string(std::move(text));
}

// ---- Array summaries -----------------------------------------------------------------

std::unexpected<EvalError> shown_error(std::string_view head, const Value& v) {
    // The message names the built-in and shows the offending argument in its debug text, as when
    // sum is given a string.
    return unsupported(std::string(head) + "(" + to_debug_text(v) + ")");
}

EvalResult<Value> builtin_sum(CallContext& call) {
    const Value& v = call.arg(0);
    // Null sums to the integer 0. The items are summed by sum_of_numbers, unlike avg, which
    // coerces each item itself.
    if (v.is_null()) return Value::integer(0);
    if (!v.is_array()) return shown_error("sum", v);
    return sum_of_numbers(v.as_array());
}

EvalResult<Value> builtin_avg(CallContext& call) {
    const Value& v = call.arg(0);
    if (!v.is_array()) return shown_error("avg", v);
    const Array& items = v.as_array();
    // An empty array would divide zero by zero, so avg refuses it; min and max answer null for one
    // instead.
    if (items.empty()) return unsupported("avg expects a non-empty array");
    double total = 0;
    for (const Value& item : items) {
        LORVEX_TRY(double x, coerce_to_f64(item));
        total += x;
    }
    // Items are added as doubles in array order and divided by the count, so [1, 2, 4] gives 7 /
    // 3.
    return make_number_from_f64(total / static_cast<double>(items.size()));
}

// The extreme of items that are all whole numbers of at most 15 digits,
// which order as the machine integers they are; null for any other items.
const Value* whole_number_extreme(const Array& items, Ordering wanted) {
    const Value* chosen = nullptr;
    std::int64_t best = 0;
    for (const Value& item : items) {
        // A non-number, or a number short_whole_number cannot read, sends the whole array to the
        // ExtremeKeeper path; a single 1.5 among integers is enough.
        if (!item.is_number()) return nullptr;
        std::optional<std::int64_t> x = short_whole_number(item.text());
        if (!x) return nullptr;
        // The strict comparison keeps the first of equal extremes, so max of [3, 7, 7] returns the
        // first 7.
        if (!chosen || (wanted == Ordering::Greater ? *x > best : *x < best)) {
            chosen = &item;
            best = *x;
        }
    }
    return chosen;
}

// The first of several equal extremes wins.
EvalResult<Value> extreme(const Value& v, Ordering wanted) {
    if (v.is_null()) return Value::null();
    if (!v.is_array()) return shown_error("min/max", v);
    const Array& items = v.as_array();
    if (items.empty()) return Value::null();
    if (const Value* whole = whole_number_extreme(items, wanted)) return *whole;
    // Starts at the front item, so if keeper.offer never takes an item the front is returned. An
    // error from offer stops the scan and is returned.
    const Value* chosen = &items.front();
    ExtremeKeeper keeper(wanted);
    for (const Value& item : items) {
        LORVEX_TRY(bool taken, keeper.offer(item));
        if (taken) chosen = &item;
    }
    return *chosen;
}

EvalResult<Value> builtin_max(CallContext& call) {
    return extreme(call.arg(0), Ordering::Greater);
}
EvalResult<Value> builtin_min(CallContext& call) {
    return extreme(call.arg(0), Ordering::Less);
}

// ---- Two numbers -----------------------------------------------------------------------

EvalResult<Value> call_mod(const Value& a, const Value& b) {
    // Whole numbers below 2^53 divide exactly: the remainder is fmod's own,
    // and as a whole number it needs no smoothing.
    if (a.is_number() && b.is_number()) {
        std::optional<std::int64_t> x = short_whole_number(a.text());
        std::optional<std::int64_t> y = x ? short_whole_number(b.text()) : std::nullopt;
        // The y != 0 check keeps zero out of the integer division; a zero divisor falls through to
        // fmod, which gives NaN. C++ % truncates, so -7 mod 3 is -1, the same sign fmod gives.
        if (y && *y != 0) return Value::integer(*x % *y);
    }
    LORVEX_TRY(double x, coerce_to_f64(a));
    LORVEX_TRY(double y, coerce_to_f64(b));
    double h = std::fmod(x, y);
    // Only a finite remainder is smoothed, so the NaN from a zero divisor or an infinite dividend
    // passes through unchanged.
    if (std::isfinite(h)) {
        // Drops binary noise below the twelfth decimal: 0.3 mod 0.1 is 0.1.
        double o = std::round(h * 1e12) / 1e12;
        if (std::fabs(h - o) < 1e-12) h = o;
    }
    return make_number_from_f64(h);
}

EvalResult<Value> call_pow(const Value& a, const Value& b) {
    LORVEX_TRY(double x, coerce_to_f64(a));
    LORVEX_TRY(double y, coerce_to_f64(b));
    // There are no special cases: pow's own results for 0^-1, or for a negative base with a
    // fractional exponent, reach make_number_from_f64 as they are.
    return make_number_from_f64(std::pow(x, y));
}

}  // namespace

void register_number_builtins(BuiltinTable& table) {
    // Each entry gives a name, its accepted argument counts and its handler. The template
    // instances fix the math function and the result policy, so acos and logn answer null for a
    // non-finite result where sin does not.
    table.add("abs", {1}, number_from_f64<absolute>);
    table.add("sin", {1}, number_from_f64<sine>);
    table.add("cos", {1}, number_from_f64<cosine>);
    table.add("tan", {1}, number_from_f64<tangent>);
    table.add("atan", {1}, number_from_f64<arc_tangent>);
    table.add("asin", {1}, builtin_asin);
    table.add("acos", {1}, finite_number_or_null<arc_cosine>);
    table.add("logn", {1}, finite_number_or_null<natural_log>);
    table.add("log10", {1}, finite_number_or_null<decimal_log>);
    table.add("sqrt", {1}, builtin_sqrt);
    table.add("ceil", {1}, saturating_integer<ceiling>);
    table.add("floor", {1}, saturating_integer<floor_of>);
    table.add("round", {1}, saturating_integer<round_half_even>);
    table.add("toDegrees", {1}, number_from_f64<to_degrees>);
    table.add("toRadians", {1}, number_from_f64<to_radians>);
    table.add("isOdd", {1}, builtin_isOdd);
    table.add("isEven", {1}, builtin_isEven);
    table.add("isDecimal", {1}, builtin_isDecimal);
    table.add("isInteger", {1}, builtin_isInteger);
    table.add("random", {0}, builtin_random);
    table.add("randomInt", {1}, builtin_randomInt);
    table.add("uuid", {0}, builtin_uuid);
    table.add("sum", {1}, builtin_sum);
    table.add("avg", {1}, builtin_avg);
    table.add("max", {1}, builtin_max);
    table.add("min", {1}, builtin_min);
    // mod and pow are also registered under the same names in register_number_binary_builtins,
    // where call_mod and call_pow do the computing.
    table.add("mod", {2}, builtin_binary_call);
    table.add("pow", {2}, builtin_binary_call);
}

void register_number_binary_builtins(BinaryBuiltinTable& table) {
    table.add("mod", call_mod);
    table.add("pow", call_pow);
}

}  // namespace lorvex
