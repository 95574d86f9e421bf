// Radix texts of arbitrary-precision integers, hexadecimal and Base64 of
// bytes, and the line built-ins over binary text.
#include "builtins/encodings.hpp"

#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "builtins/debug_text.hpp"
#include "builtins/library.hpp"
#include "core/utf8.hpp"
#include "core/utf8_strict.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

// Longer integer texts are refused: conversions stay well under a second and
// GMP, which aborts when memory runs out, never meets a runaway size.
constexpr std::size_t kMaxRadixTextBytes = std::size_t{1} << 20;

// Owns a GMP integer for the length of one conversion.
class BigInteger {
  public:
    // The integer is set up once and released in the destructor; copying is deleted so one mpz_t
    // is never cleared twice.
    BigInteger() { mpz_init(value_); }
    ~BigInteger() { mpz_clear(value_); }
    BigInteger(const BigInteger&) = delete;
    BigInteger& operator=(const BigInteger&) = delete;

    // An optional sign, then digits of the radix with "_" between them (not
    // first); nothing else.
    bool read(std::string_view text, int radix) {
        // The digits are rebuilt without underscores before GMP sees them, keeping a leading minus
        // and dropping a plus.
        std::string digits;
        if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
            if (text[0] == '-') digits += '-';
            text.remove_prefix(1);
        }
        // An empty body, such as a lone sign, or one that starts with "_" is refused.
        if (text.empty() || text[0] == '_') return false;
        bool any = false;
        for (char c : text) {
            if (c == '_') continue;
            // Letters in either case count from 10; any other character maps to 99, above every
            // radix, so it is refused by the check below.
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'z' ? c - 'a' + 10
                    : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                           : 99;
            if (d >= radix) return false;
            digits += c;
            any = true;
        }
        // mpz_set_str returns 0 only when it took the whole digit string in that radix.
        return any && mpz_set_str(value_, digits.c_str(), radix) == 0;
    }

    std::string write(int radix) const {
        // Two extra bytes leave room for a minus sign and the terminating NUL beside the digits
        // GMP may need.
        std::size_t size = mpz_sizeinbase(value_, radix) + 2;
        std::unique_ptr<char[]> buffer(new char[size]);
        mpz_get_str(buffer.get(), radix, value_);
        return std::string(buffer.get());
    }

  private:
    mpz_t value_;
};

// NaN becomes 0 and other values are truncated and clamped to the unsigned 32-bit range before the
// 2 to 36 check: 16.9 reads as 16, while -3 and 1e20 are refused.
EvalResult<int> read_radix(const Value& radix) {
    LORVEX_TRY(double x, coerce_to_f64(radix));
    double clamped = std::isnan(x) ? 0.0 : std::clamp(std::trunc(x), 0.0, 4294967295.0);
    auto n = static_cast<std::uint64_t>(clamped);
    if (n < 2 || n > 36) return unsupported("radix " + std::to_string(n));
    return static_cast<int>(n);
}

std::unexpected<EvalError> too_long(std::string_view name) {
    return unsupported(std::string(name) + " text exceeds " + std::to_string(kMaxRadixTextBytes) +
                       " characters");
}

}  // namespace

// Null passes through as null; otherwise the text is read as a decimal integer, so "255" with
// radix 16 gives "ff" and "-10" with radix 2 gives "-1010".
EvalResult<Value> to_radix_text(const Value& v, const Value& radix) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string text, to_text_within_bound(v));
    if (text.size() > kMaxRadixTextBytes) return too_long("toRadixNumber");
    BigInteger n;
    if (!n.read(text, 10)) return unsupported("toRadixNumber(" + text + ")");
    LORVEX_TRY(int base, read_radix(radix));
    return Value::string(n.write(base));
}

// The reverse of to_radix_text: "ff" in radix 16 gives the number 255, and "1_0" in radix 2 gives
// 2, since underscores between digits are skipped.
EvalResult<Value> from_radix_text(const Value& v, const Value& radix) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string text, to_text_within_bound(v));
    LORVEX_TRY(int base, read_radix(radix));
    if (text.size() > kMaxRadixTextBytes) return too_long("fromRadixNumber");
    BigInteger n;
    if (!n.read(text, base))
        return unsupported("fromRadixNumber(" + text + ", " + std::to_string(base) + ")");
    return Value::number(n.write(10));
}

// Only ASCII upper-casing is applied, with no trimming and no hyphen rewriting, so " utf-8" is
// refused while "utf-8" returns "UTF-8".
EvalResult<std::string> normalize_encoding_name(const Value& encoding) {
    LORVEX_TRY(std::string name, to_text_within_bound(encoding));
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (name == "UTF8" || name == "UTF-8" || name == "UTF32" || name == "UTF-32") return name;
    return unsupported("binary encoding " + name);
}

EvalResult<std::string> decode_binary_text(const Value& v, const Value& encoding) {
    LORVEX_TRY(std::string name, normalize_encoding_name(encoding));
    LORVEX_TRY(std::string bytes, to_binary_bytes(v));
    // UTF-8 names decode lossily; every UTF-32 name falls through to the four-byte reading below.
    if (name == "UTF8" || name == "UTF-8") return decode_utf8_lossy(bytes);
    if (bytes.empty()) return std::string();
    // A byte count that is not a multiple of four cannot be UTF-32, so it is read as UTF-8
    // instead.
    if (bytes.size() % 4 != 0) return decode_utf8_lossy(bytes);
    std::string out;
    bool appended = false;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        char32_t code = 0;
        // Each unit is read big-endian: bytes 00 00 00 41 give code point 0x41, "A".
        for (std::size_t k = 0; k < 4; ++k)
            code = (code << 8) | static_cast<unsigned char>(bytes[i + k]);
        // Units above the Unicode range or inside the surrogate range are skipped rather than
        // failing the call.
        if (code >= 0x110000 || (code >= 0xD800 && code <= 0xDFFF)) continue;
        append_utf8(out, code);
        appended = true;
    }
    // If no unit was usable, the bytes are read as UTF-8 after all, so the result is never
    // silently empty for non-empty input.
    if (!appended) return decode_utf8_lossy(bytes);
    return out;
}

namespace {

EvalResult<Value> call_to_hex(const Value& v) {
    // A value without the binary key is treated as an integer in hex, so "255" gives "ff" in
    // lowercase, while binary bytes below use uppercase pairs.
    if (!v.has(kBinaryKey)) return to_radix_text(v, Value::integer(16));
    LORVEX_TRY(std::string bytes, to_binary_bytes(v));
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return Value::string(std::move(out));
}

// Every three bytes become four characters; a final group of one or two bytes is zero-filled and
// ends in "==" or "=": the single byte "M" gives "TQ==".
EvalResult<Value> call_to_base64(const Value& v) {
    LORVEX_TRY(std::string bytes, to_binary_bytes(v));
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return Value::string(std::move(out));
}

// Splits at each "\n" and drops one "\r" before it: "a\r\nb\n" gives ["a", "b"], with no empty
// last line, while "a\n\nb" keeps the empty middle line.
EvalResult<Value> call_read_lines_with(const Value& v, const Value& encoding) {
    LORVEX_TRY(std::string text, decode_binary_text(v, encoding));
    Array lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(Value::string(rest));
            break;
        }
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(Value::string(line));
        rest.remove_prefix(end + 1);
    }
    return Value::array(std::move(lines));
}

EvalResult<Value> call_write_lines_with(const Value& v, const Value& encoding) {
    // The encoding name is only checked for validity; the lines are joined as text without being
    // encoded by it.
    LORVEX_CHECK(normalize_encoding_name(encoding));
    if (!v.is_array()) return unsupported("writeLinesWith(" + to_debug_text(v) + ")");
    std::string out;
    for (const Value& item : v.as_array()) {
        LORVEX_TRY(std::string line, to_text_within_bound(item));
        out += line;
        out += '\n';
        // The size is checked after each line, so an oversized result stops the loop before more
        // items are converted.
        if (out.size() > kMaxValueTextBytes) return too_long("writeLinesWith");
    }
    return Value::string(std::move(out));
}

EvalResult<Value> builtin_toHex(CallContext& call) {
    return call_to_hex(call.arg(0));
}
EvalResult<Value> builtin_fromHex(CallContext& call) {
    return from_radix_text(call.arg(0), Value::integer(16));
}
EvalResult<Value> builtin_toBinary(CallContext& call) {
    return to_radix_text(call.arg(0), Value::integer(2));
}
EvalResult<Value> builtin_fromBinary(CallContext& call) {
    return from_radix_text(call.arg(0), Value::integer(2));
}
EvalResult<Value> builtin_toBase64(CallContext& call) {
    return call_to_base64(call.arg(0));
}

}  // namespace

void register_encoding_builtins(BuiltinTable& table) {
    table.add("toHex", {1}, builtin_toHex);
    table.add("fromHex", {1}, builtin_fromHex);
    table.add("toBinary", {1}, builtin_toBinary);
    table.add("fromBinary", {1}, builtin_fromBinary);
    table.add("toBase64", {1}, builtin_toBase64);
    // These two-argument names are routed through builtin_binary_call; their functions are added
    // under the same names by register_encoding_binary_builtins.
    for (std::string_view name :
         {"toRadixNumber", "fromRadixNumber", "readLinesWith", "writeLinesWith"})
        table.add(name, {2}, builtin_binary_call);
}

void register_encoding_binary_builtins(BinaryBuiltinTable& table) {
    table.add("toRadixNumber", to_radix_text);
    table.add("fromRadixNumber", from_radix_text);
    table.add("readLinesWith", call_read_lines_with);
    table.add("writeLinesWith", call_write_lines_with);
}

}  // namespace lorvex
