// Conversion between Python objects and values. Inbound goes through the
// host's json.dumps (with the package's hook) and the strict JSON reader;
// outbound goes through json.loads unless the value holds an interchange
// marker, which only the marker-aware converter turns into Python objects.
// A plain str crosses either way as its text, which is what that road gives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"
#include "py.hpp"

namespace lorvex {

// None with the Python error set: the host's own exception, or ValueError
// with the reader's text for JSON text that the reader refuses.
// `text_bytes`, when given, receives the size of the JSON text read.
std::optional<Value> to_value_from_python(PyObject* object, std::size_t* text_bytes = nullptr);
// Raises the ValueError of JSON text that the strict reader refused.
void raise_value_error(const EvalError& reader_error);

bool contains_interchange_marker(const Value& value);
// New references, or null with the error set.
py::Ref to_python_via_json(const Value& value);
py::Ref to_python_value(const Value& value);
// The outbound road that the value needs: marker-aware or through JSON text.
py::Ref to_python_result(const Value& value);

std::string normalize_utc_suffix(std::string_view text);

}  // namespace lorvex
