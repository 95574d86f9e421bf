#include "numbers.hpp"

#include <gmp.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

#include "lorvex/value.hpp"

namespace lorvex {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

class Mpz {
public:
    Mpz() { mpz_init(value_); }
    ~Mpz() { mpz_clear(value_); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    mpz_ptr get() { return value_; }

private:
    mpz_t value_;
};

// Through the magnitude's bytes: int(text) refuses texts past the
// interpreter's digit limit, int.from_bytes has no such limit.
py::Ref big_int_from_digits(std::string_view digits, bool negative) {
    Mpz magnitude;
    if (mpz_set_str(magnitude.get(), std::string(digits).c_str(), 10) != 0) {
        py::raise_text(PyExc_ValueError, "invalid integer text");
        return {};
    }
    std::string bytes((mpz_sizeinbase(magnitude.get(), 2) + 7) / 8, '\0');
    std::size_t written = 0;
    mpz_export(bytes.data(), &written, 1, 1, 1, 0, magnitude.get());
    bytes.resize(written);
    py::Ref data = py::Ref::steal(
        PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
    if (!data) return {};
    py::Ref result = py::Ref::steal(PyObject_CallMethod(
        reinterpret_cast<PyObject*>(&PyLong_Type), "from_bytes", "Os", data.get(), "big"));
    if (!result || !negative) return result;
    return py::Ref::steal(PyNumber_Negative(result.get()));
}

py::Ref loads_number_text(std::string_view text) {
    py::Ref loads = py::import_attribute("json", "loads");
    if (!loads) return {};
    py::Ref str = py::new_str(text);
    if (!str) return {};
    return py::Ref::steal(PyObject_CallFunctionObjArgs(loads.get(), str.get(), nullptr));
}

// The double a JSON number text reads as, when its digits and exponent are
// small enough that one exact product or quotient of two doubles gives it:
// at most 15 significant digits (far below 2^53) and a power of ten
// from 10^-22 to 10^22, both exact as doubles, so the one rounding is the
// reading's own. Others take the general reading.
std::optional<double> short_decimal_value(std::string_view text) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int kMostDigits = 15;
    constexpr int kMostPower = 22;
    std::size_t i = 0, n = text.size();
    bool negative = i < n && text[i] == '-';
    if (negative) ++i;
    std::uint64_t digits = 0;
    int counted = 0;  // significant digits read, leading zeros left out
    int scale = 0;    // digits after the point
    bool any = false;
    auto take = [&](char c) {
        any = true;
        if (digits == 0 && c == '0') return true;
        if (++counted > kMostDigits) return false;
        digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
        return true;
    };
    for (; i < n && is_digit(text[i]); ++i)
        if (!take(text[i])) return std::nullopt;
    if (i < n && text[i] == '.') {
        for (++i; i < n && is_digit(text[i]); ++i, ++scale)
            if (!take(text[i])) return std::nullopt;
    }
    if (!any) return std::nullopt;
    int exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool down = i < n && text[i] == '-';
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (i == n) return std::nullopt;
        for (; i < n && is_digit(text[i]); ++i) {
            exponent = exponent * 10 + (text[i] - '0');
            if (exponent > 1000) return std::nullopt;
        }
        if (down) exponent = -exponent;
    }
    if (i != n) return std::nullopt;
    int power = exponent - scale;
    if (power < -kMostPower || power > kMostPower) return std::nullopt;
    auto value = static_cast<double>(digits);  // exact: below 2^53
    value = power < 0 ? value / kPowers[-power] : value * kPowers[power];
    return negative ? -value : value;
}

}  // namespace

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, and whether it is an integer.
bool is_json_number(std::string_view text, bool& integer) {
    std::size_t i = 0, n = text.size();
    if (i < n && text[i] == '-') ++i;
    if (i == n || !is_digit(text[i])) return false;
    if (text[i] == '0') ++i;
    else
        while (i < n && is_digit(text[i])) ++i;
    integer = true;
    if (i < n && text[i] == '.') {
        integer = false;
        if (++i == n || !is_digit(text[i])) return false;
        while (i < n && is_digit(text[i])) ++i;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        integer = false;
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (i == n || !is_digit(text[i])) return false;
        while (i < n && is_digit(text[i])) ++i;
    }
    return i == n;
}

py::Ref number_text_to_python(std::string_view text) {
    // Most numbers are short integers: read in one pass, as below.
    if (!text.empty() && text.size() <= 18) {
        bool negative = text.front() == '-';
        std::size_t i = negative ? 1 : 0;
        long long magnitude = 0;
        bool plain = i < text.size() && (text[i] != '0' || text.size() == i + 1);
        for (; plain && i < text.size(); ++i) {
            if (!is_digit(text[i])) plain = false;
            else magnitude = magnitude * 10 + (text[i] - '0');
        }
        if (plain) return py::Ref::steal(PyLong_FromLongLong(negative ? -magnitude : magnitude));
    }
    bool integer = false;
    if (!is_json_number(text, integer)) return loads_number_text(text);
    if (integer) {
        bool negative = text.front() == '-';
        std::string_view digits = text.substr(negative ? 1 : 0);
        if (digits.size() <= 18) {
            long long magnitude = 0;
            std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
            return py::Ref::steal(PyLong_FromLongLong(negative ? -magnitude : magnitude));
        }
        return big_int_from_digits(digits, negative);
    }
    if (std::optional<double> exact = short_decimal_value(text))
        return py::Ref::steal(PyFloat_FromDouble(*exact));
    double x = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
    if (ec == std::errc() && end == text.data() + text.size())
        return py::Ref::steal(PyFloat_FromDouble(x));
    // Past the double range: float() gives the infinity or zero that json.loads does.
    py::Ref str = py::new_str(text);
    if (!str) return {};
    return py::Ref::steal(PyFloat_FromString(str.get()));
}

bool append_int_text(std::string& out, PyObject* integer) {
    int overflow = 0;
    long long small = PyLong_AsLongLongAndOverflow(integer, &overflow);
    if (small == -1 && PyErr_Occurred()) return false;
    if (!overflow) {
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, small);
        out.append(buffer, end);
        return true;
    }
    // int.to_bytes of the int itself (int's own methods, so a subclass
    // cannot change what is read), in two's complement.
    PyObject* int_type = reinterpret_cast<PyObject*>(&PyLong_Type);
    py::Ref bits =
        py::Ref::steal(PyObject_CallMethod(int_type, "bit_length", "O", integer));
    if (!bits) return false;
    Py_ssize_t length = PyLong_AsSsize_t(bits.get());
    if (length == -1 && PyErr_Occurred()) return false;
    length = length / 8 + 1;
    py::Ref to_bytes = py::Ref::steal(PyObject_GetAttrString(int_type, "to_bytes"));
    py::Ref size = py::Ref::steal(PyLong_FromSsize_t(length));
    py::Ref order = py::new_str("big");
    py::Ref kwargs = py::Ref::steal(PyDict_New());
    if (!to_bytes || !size || !order || !kwargs ||
        PyDict_SetItemString(kwargs.get(), "signed", Py_True) != 0)
        return false;
    py::Ref args = py::Ref::steal(PyTuple_Pack(3, integer, size.get(), order.get()));
    if (!args) return false;
    py::Ref bytes = py::Ref::steal(PyObject_Call(to_bytes.get(), args.get(), kwargs.get()));
    if (!bytes) return false;
    char* data = nullptr;
    Py_ssize_t count = 0;
    if (PyBytes_AsStringAndSize(bytes.get(), &data, &count) != 0) return false;
    std::string magnitude(data, static_cast<std::size_t>(count));
    bool negative = count > 0 && (static_cast<unsigned char>(magnitude[0]) & 0x80);
    if (negative) {
        // Two's complement back to the magnitude: invert, then add one.
        for (char& c : magnitude) c = static_cast<char>(~static_cast<unsigned char>(c));
        for (std::size_t i = magnitude.size(); i-- > 0;)
            if (++reinterpret_cast<unsigned char&>(magnitude[i]) != 0) break;
    }
    Mpz value;
    mpz_import(value.get(), magnitude.size(), 1, 1, 1, 0, magnitude.data());
    std::string digits(mpz_sizeinbase(value.get(), 10) + 2, '\0');
    mpz_get_str(digits.data(), 10, value.get());
    digits.resize(std::char_traits<char>::length(digits.c_str()));
    if (negative) out += '-';
    out += digits;
    return true;
}

// repr's text of a float in the plain layout when it has at most 15
// significant digits. No two decimals of 15 digits or fewer read as the
// same double, so the one found is the shortest that reads back as x.
static bool append_short_decimal(std::string& out, double x) {
    constexpr double kLimit = 1e15;  // 15 digits
    double magnitude = std::fabs(x);
    double scale = 1;
    for (int fraction = 0; fraction <= 19; ++fraction, scale *= 10) {
        // Within 0.2 of the decimal's digits, if there is one with this many
        // fraction digits: its digits and the product are far below 2^53.
        double digits = std::nearbyint(magnitude * scale);
        if (digits >= kLimit) return false;
        // An exact division of two exact integers rounds as reading the decimal does.
        if (digits / scale != magnitude) continue;
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer,
                                       static_cast<std::int64_t>(digits));
        if (ec != std::errc()) return false;
        std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
        if (std::signbit(x)) out += '-';
        auto whole = static_cast<std::ptrdiff_t>(text.size()) - fraction;
        if (whole <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-whole), '0');
            out += text;
        } else {
            out += text.substr(0, static_cast<std::size_t>(whole));
            out += '.';
            if (fraction == 0) out += '0';
            else out += text.substr(static_cast<std::size_t>(whole));
        }
        return true;
    }
    return false;
}

void append_float_repr(std::string& out, double x) {
    // The shortest round-trip digits, laid out as repr lays them out: plain
    // between 1e-4 and 1e16, else with an exponent of at least two digits.
    if (double magnitude = std::fabs(x); magnitude >= 1e-4 && magnitude < 1e16) {
        if (append_short_decimal(out, x)) return;
        // The plain layout's shortest digits at once; repr adds ".0" to a whole number.
        char buffer[48];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
        if (ec == std::errc()) {
            std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
            out += text;
            if (text.find('.') == std::string_view::npos) out += ".0";
            return;
        }
    }
    if (std::signbit(x)) out += '-';
    auto [digits, point] = shortest_digits(x);
    if (point <= -4 || point > 16) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        int exponent = point - 1;
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
    } else {
        append_plain_digits(out, digits, point);
        if (point >= static_cast<int>(digits.size())) out += ".0";
    }
}

}  // namespace lorvex
