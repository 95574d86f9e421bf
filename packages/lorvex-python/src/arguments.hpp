// Argument parsing for the constructor and the methods that take arguments,
// with the interpreter-style TypeError texts the host expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "py.hpp"

namespace lorvex {

struct CallSignature {
    // The class name, a dot, the method name and "()".
    const char* call_name;
    std::span<const char* const> positional;
    std::size_t required_positional;
    // Keyword-only parameters, all optional.
    std::span<const char* const> keyword_only;
};

// Fills `slots` (positional parameters first, then the keyword-only ones)
// with borrowed references, null for an absent argument. Returns false with
// a TypeError set when the call does not fit the signature.
bool parse_call_arguments(const CallSignature& signature, PyObject* args, PyObject* kwargs,
                          std::span<PyObject*> slots);

// A str argument's UTF-8 text; none with the error set (a TypeError naming
// the parameter, or the encoding error of a str that has no UTF-8 form).
std::optional<std::string_view> read_str_argument(PyObject* value, const char* name);
// A bool argument (a Python bool, or a NumPy boolean scalar); none with a
// TypeError set.
std::optional<bool> read_bool_argument(PyObject* value, const char* name);
// A positive int argument (not a bool); none with a TypeError (not an int)
// or ValueError (zero or less) set. Counts past what any run reaches read as
// that most.
std::optional<std::uint64_t> read_positive_count_argument(PyObject* value, const char* name);
// An argument whose default is None: an explicit None counts as absent.
inline PyObject* none_as_absent(PyObject* value) { return value == Py_None ? nullptr : value; }

}  // namespace lorvex
