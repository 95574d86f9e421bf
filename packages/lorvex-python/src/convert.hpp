// Conversion between Python objects and values, both ways without recursion,
// so any depth the engine accepts crosses the boundary. Inbound gives the
// value that the host's json.dumps (with the package's hook) read by the
// strict JSON reader would give; outbound gives the objects json.loads would
// give, with the interchange markers rebuilt as their Python objects.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"
#include "py.hpp"

namespace lorvex {

enum class InboundFailure {
    // A Python exception is set: the host's own, or ValueError with the
    // reader's text for what the strict reader refuses.
    Raised,
    // Nested deeper than the engine evaluates; no Python exception is set.
    TooDeep,
    // A signal handler raised while converting; its exception is set.
    Interrupted,
};

// `name` is the argument's name, which a refusal's path begins with.
// `text_bytes`, when given, receives the size of the JSON text that
// json.dumps would have written.
std::expected<Value, InboundFailure> to_value_from_python(PyObject* object, std::string_view name,
                                                          std::size_t* text_bytes = nullptr);

// The engine's error for a payload or vars (`what`) nested too deeply.
EvalError too_deep_input_error(std::string_view what);

// Whether the exception set by a failed conversion must reach the caller as
// it is, never a refusal or a fallback run: a signal handler's exception, or
// any exception that does not derive from Exception (KeyboardInterrupt,
// SystemExit, ...).
bool must_propagate(InboundFailure failure);

// Raises the ValueError of JSON text that the strict reader refused.
void raise_value_error(const EvalError& reader_error);

// New references, or null with the error set. A result value is converted
// marker-aware; a plain value (a type descriptor) with every object a dict.
py::Ref to_python_result(const Value& value);
py::Ref to_python_plain(const Value& value);

std::string normalize_utc_suffix(std::string_view text);

}  // namespace lorvex
