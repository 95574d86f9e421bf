// Numbers across the boundary, exact both ways: integers of any length
// without the interpreter's limit on integer text, and floats in the text
// that float's repr gives.
#pragma once

#include <string>
#include <string_view>

#include "py.hpp"

namespace lorvex {

// The Python object json.loads would give for a number text: an int for an
// integer text (of any length), a float otherwise; a text that is no JSON
// number goes to json.loads itself. Null with the error set.
py::Ref number_text_to_python(std::string_view text);

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, and whether it is an integer.
bool is_json_number(std::string_view text, bool& integer);

// Appends the decimal text of an int (a subclass is read as the int it is);
// false with the error set.
bool append_int_text(std::string& out, PyObject* integer);

// Appends what float.__repr__ gives for a finite double.
void append_float_repr(std::string& out, double x);

}  // namespace lorvex
