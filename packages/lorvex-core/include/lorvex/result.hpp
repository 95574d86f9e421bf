// Errors as values: every evaluation step returns an EvalResult.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace lorvex {

enum class ErrorKind : int { Unsupported = 0, InvalidJson = 1, Parse = 2 };

struct EvalError {
    ErrorKind kind = ErrorKind::Unsupported;
    std::string message;
    // Where a parse error's unreadable text begins: while the run goes on,
    // the address of its first character in a text the run holds; once the
    // run ends, its line and column in the script (from 1; 0 when unknown).
    const char* at = nullptr;
    std::size_t line = 0;
    std::size_t column = 0;

    static EvalError unsupported(std::string message) {
        return {ErrorKind::Unsupported, std::move(message)};
    }
    static EvalError invalid_json(std::string message) {
        return {ErrorKind::InvalidJson, std::move(message)};
    }
    static EvalError parse(std::string message) { return {ErrorKind::Parse, std::move(message)}; }

    bool operator==(const EvalError&) const = default;
};

class Value;

template <class T = Value>
using EvalResult = std::expected<T, EvalError>;

inline std::unexpected<EvalError> fail(EvalError error) {
    return std::unexpected<EvalError>(std::move(error));
}
inline std::unexpected<EvalError> unsupported(std::string message) {
    return fail(EvalError::unsupported(std::move(message)));
}
inline std::unexpected<EvalError> invalid_json(std::string message) {
    return fail(EvalError::invalid_json(std::move(message)));
}
// A parse error about a text that is not the script's (a document read, a
// value's shape): it has no place in the script. A fault in script text
// names its place with parse_error_at.
inline std::unexpected<EvalError> unplaced_parse_error(std::string message) {
    return fail(EvalError::parse(std::move(message)));
}
// A parse error of the text that begins at `where`.
inline std::unexpected<EvalError> parse_error_at(std::string message, std::string_view where) {
    EvalError error = EvalError::parse(std::move(message));
    error.at = where.data();
    return fail(std::move(error));
}

// The display text of an error: a prefix by kind, then the message.
std::string format_eval_error(const EvalError& error);

}  // namespace lorvex

#define LORVEX_CONCAT_INNER(a, b) a##b
#define LORVEX_CONCAT(a, b) LORVEX_CONCAT_INNER(a, b)

// Unwraps an EvalResult into `decl`, or returns its error from the enclosing function.
#define LORVEX_TRY(decl, expr) LORVEX_TRY_IMPL(decl, expr, LORVEX_CONCAT(lorvex_try_, __LINE__))
#define LORVEX_TRY_IMPL(decl, expr, tmp)                             \
    auto tmp = (expr);                                               \
    if (!tmp) return ::std::unexpected(::std::move(tmp).error());    \
    decl = ::std::move(*tmp)

// Propagates the error of an EvalResult whose value is not needed.
#define LORVEX_CHECK(expr)                                                                  \
    do {                                                                                    \
        auto lorvex_check_result = (expr);                                                  \
        if (!lorvex_check_result)                                                           \
            return ::std::unexpected(::std::move(lorvex_check_result).error());             \
    } while (0)
