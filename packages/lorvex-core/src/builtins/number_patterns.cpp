// Decimal patterns are ICU's: its formatter reads the standard pattern syntax
// and writes each locale's symbols, and it rounds the exact decimal value, so
// a number is never rounded through a double on its way to the text.
#include "builtins/number_patterns.hpp"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/localpointer.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/utf8.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

// ICU keeps at most this many digits in each count of a pattern and silently
// falls back to its default when asked for more; such a pattern is refused
// here instead of being written differently from what it says.
constexpr int kMaxPatternDigits = 999;

// A number whose leading digit lies further from the point than this would be
// written with that many digits by a pattern without an exponent.
constexpr std::int64_t kMaxDigitPlaces = std::int64_t{1} << 20;

// ICU writes the text before a pattern's digits into the result a character
// at a time, each moving what is already there: quadratic in that text, so a
// few megabytes of it ran for hours. Real prefixes are a few characters.
constexpr std::size_t kMaxPrefixBytes = 1024;

std::string invalid_pattern(std::string_view pattern) {
    return "invalid number pattern '" + std::string(pattern) + "'";
}

std::string invalid_locale(std::optional<std::string_view> locale) {
    return "invalid locale '" + std::string(locale.value_or("")) + "'";
}

// Whether the positive subpattern (the negative one lends only its affixes)
// asks for more minimum integer, fraction, significant or exponent digits
// than ICU keeps.
bool asks_too_many_digits(std::string_view pattern) {
    enum Part { kInteger, kFraction, kExponent };
    Part part = kInteger;
    std::array<int, 4> counts{};  // the three parts, then significant digits
    bool quoted = false;
    bool digits_seen = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (c == ';') break;
        if (c == '*') {
            ++i;  // the padding character is a literal
            continue;
        }
        bool zero_to_nine = c >= '0' && c <= '9';
        if (c == '.' && part == kInteger) {
            part = kFraction;
        } else if (c == 'E' && digits_seen) {
            part = kExponent;
        } else if (c == '@') {
            digits_seen = true;
            ++counts[3];
        } else if (zero_to_nine || (c == '#' && part == kFraction)) {
            digits_seen = true;
            ++counts[part];
        } else if (c == '#') {
            digits_seen = true;
        }
    }
    return std::ranges::any_of(counts, [](int n) { return n > kMaxPatternDigits; });
}

// Whether the text before the digits of either subpattern, quotes and all,
// is longer than kMaxPrefixBytes.
bool prefix_too_long(std::string_view pattern) {
    std::size_t length = 0;
    bool quoted = false;
    bool in_prefix = true;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '\'') {
            quoted = !quoted;
        } else if (!quoted && c == ';') {
            in_prefix = true;
            length = 0;
            continue;
        } else if (!quoted && in_prefix &&
                   std::string_view("#0123456789@.,").find(c) != std::string_view::npos) {
            in_prefix = false;
        } else if (!quoted && c == '*') {
            ++i;  // the padding character is no text of the prefix
            continue;
        }
        if (in_prefix && ++length > kMaxPrefixBytes) return true;
    }
    return false;
}

// The power of ten of the number's leading digit (0 for zero); none when the
// text is not a plain decimal number.
std::optional<std::int64_t> leading_power(std::string_view text) {
    if (text.starts_with('-') || text.starts_with('+')) text.remove_prefix(1);
    std::int64_t integer_digits = 0;
    std::int64_t digits = 0;
    std::int64_t first_nonzero = -1;
    bool point = false;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.') {
            if (point) return std::nullopt;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        if (!point) ++integer_digits;
        if (c != '0' && first_nonzero < 0) first_nonzero = digits;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    std::int64_t exponent = 0;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
        ++i;
        bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        if (i == text.size()) return std::nullopt;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), kMaxDigitPlaces * 4);
        }
        if (negative) exponent = -exponent;
    }
    if (first_nonzero < 0) return 0;
    return integer_digits - 1 - first_nonzero + exponent;
}

std::optional<icu::Locale> read_locale(std::optional<std::string_view> text) {
    if (!text) return icu::Locale::getEnglish();
    std::string tag(*text);
    std::ranges::replace(tag, '_', '-');
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status) || locale.isBogus()) return std::nullopt;
    return locale;
}

struct NamedMode {
    std::string_view name;
    RoundingMode mode;
    icu::DecimalFormat::ERoundingMode icu;
};

constexpr NamedMode kRoundingModes[] = {
    {"up", RoundingMode::Up, icu::DecimalFormat::kRoundUp},
    {"down", RoundingMode::Down, icu::DecimalFormat::kRoundDown},
    {"ceiling", RoundingMode::Ceiling, icu::DecimalFormat::kRoundCeiling},
    {"floor", RoundingMode::Floor, icu::DecimalFormat::kRoundFloor},
    {"half_up", RoundingMode::HalfUp, icu::DecimalFormat::kRoundHalfUp},
    {"half_down", RoundingMode::HalfDown, icu::DecimalFormat::kRoundHalfDown},
    {"half_even", RoundingMode::HalfEven, icu::DecimalFormat::kRoundHalfEven},
    {"unnecessary", RoundingMode::Unnecessary, icu::DecimalFormat::kRoundUnnecessary},
};

icu::DecimalFormat::ERoundingMode icu_rounding(RoundingMode mode) {
    for (const NamedMode& named : kRoundingModes)
        if (named.mode == mode) return named.icu;
    return icu::DecimalFormat::kRoundHalfUp;
}

struct Formatter {
    icu::number::LocalizedNumberFormatter icu;
    bool scientific = false;
    bool significant = false;
};

EvalResult<Formatter> make_formatter(std::string_view pattern,
                                     std::optional<std::string_view> locale_text,
                                     RoundingMode rounding) {
    std::optional<icu::Locale> locale = read_locale(locale_text);
    if (!locale) return unsupported(invalid_locale(locale_text));
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalPointer<icu::DecimalFormatSymbols> symbols(
        new icu::DecimalFormatSymbols(*locale, status), status);
    if (U_FAILURE(status)) return unsupported(invalid_locale(locale_text));
    icu::UnicodeString icu_pattern = icu::UnicodeString::fromUTF8(
        icu::StringPiece(pattern.data(), static_cast<std::int32_t>(pattern.size())));
    icu::DecimalFormat format(icu_pattern, symbols.orphan(), status);
    if (U_FAILURE(status)) return unsupported(invalid_pattern(pattern));
    format.setRoundingMode(icu_rounding(rounding));
    const icu::number::LocalizedNumberFormatter* base = format.toNumberFormatter(status);
    if (U_FAILURE(status) || !base) return unsupported(invalid_pattern(pattern));
    // A value that rounds to zero is written as zero, without a minus sign.
    return Formatter{base->sign(UNUM_SIGN_NEGATIVE), format.isScientificNotation() != 0,
                     format.areSignificantDigitsUsed() != 0};
}

}  // namespace

// Building a formatter costs some microseconds, far more than writing one
// number; a lambda that writes every item with the same pattern reuses it.
// The slots belong to one run and hold nothing a caller can see.
class NumberFormatCache {
  public:
    const Formatter* find(std::string_view pattern, std::optional<std::string_view> locale,
                          RoundingMode rounding) const {
        for (const Slot& slot : slots_)
            if (slot.formatter && slot.pattern == pattern && slot.locale == locale &&
                slot.rounding == rounding)
                return &*slot.formatter;
        return nullptr;
    }

    // Null for a pattern or locale too long to be worth keeping.
    const Formatter* keep(std::string_view pattern, std::optional<std::string_view> locale,
                          RoundingMode rounding, Formatter made) {
        if (pattern.size() + locale.value_or("").size() > kMaxKeptBytes) return nullptr;
        Slot& slot = slots_[next_];
        next_ = (next_ + 1) % slots_.size();
        slot.pattern.assign(pattern);
        slot.locale = locale ? std::optional<std::string>(*locale) : std::nullopt;
        slot.rounding = rounding;
        slot.formatter.emplace(std::move(made));
        return &*slot.formatter;
    }

  private:
    static constexpr std::size_t kMaxKeptBytes = 1024;
    struct Slot {
        std::string pattern;
        std::optional<std::string> locale;
        RoundingMode rounding = RoundingMode::HalfUp;
        std::optional<Formatter> formatter;
    };
    std::array<Slot, 8> slots_;
    std::size_t next_ = 0;
};

namespace {

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

double nonfinite_double(std::string_view word) {
    if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
    return word.starts_with('-') ? -std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::infinity();
}

}  // namespace

std::optional<RoundingMode> read_rounding_mode(std::string_view name) {
    for (const NamedMode& named : kRoundingModes)
        if (equals_ascii_ignoring_case(name, named.name)) return named.mode;
    return std::nullopt;
}

// "0", "#,##0" and either with "." and zeros after it: the patterns money
// and counts are written with. With English symbols and half-up rounding
// they write a plain decimal text ("-1234.565") by its digits alone, as ICU
// does: grouped by three, rounded half away from zero at the fraction's
// length, a zero without a sign. Any other text or pattern is ICU's.
static std::optional<std::string> write_plain_pattern(std::string_view pattern,
                                                      std::string_view text) {
    bool grouped = pattern.starts_with("#,##0");
    std::string_view rest = pattern.substr(grouped ? 5 : 0);
    if (!grouped) {
        if (!rest.starts_with('0')) return std::nullopt;
        rest.remove_prefix(1);
    }
    std::size_t places = 0;
    if (!rest.empty()) {
        if (rest.front() != '.' || rest.size() < 2 || rest.size() > 16) return std::nullopt;
        for (char c : rest.substr(1))
            if (c != '0') return std::nullopt;
        places = rest.size() - 1;
    }
    bool negative = text.starts_with('-');
    std::string_view digits = text.substr(negative ? 1 : 0);
    std::size_t point = digits.find('.');
    std::string_view whole = digits.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    if (whole.empty() || whole.size() > 40 || (whole.size() > 1 && whole.front() == '0') ||
        (point != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    for (char c : whole)
        if (c < '0' || c > '9') return std::nullopt;
    for (char c : fraction)
        if (c < '0' || c > '9') return std::nullopt;
    // The kept digits, then one carried in from the first dropped; written
    // in place, as a number is written per item. One byte in front takes a
    // carry past the first digit.
    char kept_room[1 + 40 + 16];
    char* kept = kept_room + 1;
    std::size_t kept_size = whole.size();
    std::memcpy(kept, whole.data(), whole.size());
    for (std::size_t i = 0; i < places; ++i) kept[kept_size++] = i < fraction.size() ? fraction[i] : '0';
    if (places < fraction.size() && fraction[places] >= '5') {
        std::size_t i = kept_size;
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0) {
            *--kept = '1';
            ++kept_size;
        } else {
            ++kept[i - 1];
        }
    }
    bool zero = std::all_of(kept, kept + kept_size, [](char c) { return c == '0'; });
    std::size_t whole_size = kept_size - places;
    // Sign, digits, a separator per three and the point.
    char out[1 + 57 + 19 + 1];
    std::size_t at = 0;
    if (negative && !zero) out[at++] = '-';
    for (std::size_t i = 0; i < whole_size; ++i) {
        if (grouped && i > 0 && (whole_size - i) % 3 == 0) out[at++] = ',';
        out[at++] = kept[i];
    }
    if (places > 0) {
        out[at++] = '.';
        std::memcpy(out + at, kept + whole_size, places);
        at += places;
    }
    return std::string(out, at);
}

EvalResult<std::string> format_number_pattern(const Value& number, std::string_view pattern,
                                              std::optional<std::string_view> locale,
                                              RoundingMode rounding, EvalBudget* budget) {
    NumberFormatCache* cache = nullptr;
    if (budget) {
        if (!budget->number_formats) budget->number_formats = std::make_shared<NumberFormatCache>();
        cache = budget->number_formats.get();
    }
    std::optional<Formatter> own;
    // A pattern kept passed the checks when it was first met: one met per
    // item is read once.
    const Formatter* formatter = cache ? cache->find(pattern, locale, rounding) : nullptr;
    if (!formatter) {
        if (asks_too_many_digits(pattern))
            return unsupported("number pattern '" + std::string(pattern) + "' asks for more than " +
                               std::to_string(kMaxPatternDigits) + " digits");
        if (prefix_too_long(pattern))
            return unsupported("number pattern text before the digits exceeds " +
                               std::to_string(kMaxPrefixBytes) + " bytes");
        LORVEX_TRY(Formatter made, make_formatter(pattern, locale, rounding));
        if (cache) formatter = cache->keep(pattern, locale, rounding, made);
        if (!formatter) formatter = &own.emplace(std::move(made));
    }
    auto rounding_needed = [&] {
        return unsupported("rounding needed to write " + to_diagnostic_text(number) +
                           " with the pattern '" + std::string(pattern) +
                           "' and the rounding mode UNNECESSARY");
    };
    auto write_double = [&](double x) -> EvalResult<std::string> {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString out = formatter->icu.formatDouble(x, status).toString(status);
        if (status == U_FORMAT_INEXACT_ERROR) return rounding_needed();
        if (U_FAILURE(status))
            return unsupported("cannot write the number " + to_diagnostic_text(number) +
                               " with the pattern '" + std::string(pattern) + "'");
        return to_utf8(out);
    };
    if (auto word = read_nonfinite(number)) return write_double(nonfinite_double(*word));
    std::string_view text = number.number_text();
    // Without an exponent the digits run from the leading one to the point;
    // a small number rounds to zero unless significant digits write it out.
    std::optional<std::int64_t> power = leading_power(text);
    bool too_far = power && !formatter->scientific &&
                   (*power > kMaxDigitPlaces || (formatter->significant && *power < -kMaxDigitPlaces));
    if (too_far || text.size() > static_cast<std::size_t>(kMaxDigitPlaces))
        return unsupported("number written by the pattern '" + std::string(pattern) +
                           "' exceeds the output limit");
    if (!locale && rounding == RoundingMode::HalfUp)
        if (auto plain = write_plain_pattern(pattern, text)) return std::move(*plain);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out =
        formatter->icu
            .formatDecimal(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
                           status)
            .toString(status);
    if (U_SUCCESS(status)) return to_utf8(out);
    if (status == U_FORMAT_INEXACT_ERROR) return rounding_needed();
    // A number text ICU does not read (none that the readers make) goes
    // through its double.
    return write_double(number_to_f64(text).value_or(std::numeric_limits<double>::quiet_NaN()));
}

}  // namespace lorvex
