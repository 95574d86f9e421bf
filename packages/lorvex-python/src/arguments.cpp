/*
 * Matches a Python call's positional tuple and keyword dict against a CallSignature and converts
 * single arguments to C++ values. parse_call_arguments puts borrowed references into one flat slot
 * array, positional parameters first and then keyword-only ones. The read_* helpers then convert
 * the slots that are not null. Every failure path returns false or an empty optional with a Python
 * exception already set, and the caller must pass it on by returning null. The TypeError texts
 * copy the interpreter's own wording.
 */
#include "arguments.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace lorvex {

namespace {

std::string count_text(std::size_t n) { return std::to_string(n); }

void raise_type_error(const std::string& text) { py::raise_text(PyExc_TypeError, text); }

// If the required count equals the total, the text reads "f() takes 2 positional arguments but 3
// were given". Otherwise it reads "f() takes from 1 to 3 positional arguments but 4 were given".
// With no positional parameters and one argument it reads "takes 0 ... but 1 was given".
void raise_too_many_positional(const CallSignature& signature, std::size_t given) {
    std::string text = signature.call_name;
    if (signature.required_positional == signature.positional.size()) {
        text += " takes " + count_text(signature.positional.size());
    } else {
        text += " takes from " + count_text(signature.required_positional) + " to " +
                count_text(signature.positional.size());
    }
    text += " positional arguments but " + count_text(given) + (given == 1 ? " was" : " were") +
            " given";
    raise_type_error(text);
}

void raise_missing(const CallSignature& signature, const std::vector<const char*>& names,
                   const char* kind) {
    std::string text = signature.call_name;
    text += " missing " + count_text(names.size()) + " required " + kind +
            (names.size() == 1 ? " argument" : " arguments") + ": ";
    // Two names give "'a' and 'b'", and three give "'a', 'b', and 'c'". A comma is added only when
    // there are more than two names.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) {
            if (names.size() > 2) text += ',';
            text += i + 1 == names.size() ? " and " : " ";
        }
        text += '\'';
        text += names[i];
        text += '\'';
    }
    raise_type_error(text);
}

// Linear search that returns the index of the first equal name.
std::optional<std::size_t> index_of(std::span<const char* const> names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (name == names[i]) return i;
    return std::nullopt;
}

void raise_wrong_type(const char* name, PyObject* value, const char* expected) {
    raise_type_error(std::string("argument '") + name + "': '" + py::type_name_of(value) +
                     "' object cannot be converted to '" + expected + "'");
}

// A NumPy boolean scalar, recognised by its type's name and module so that
// NumPy need not be importable.
bool is_numpy_bool(PyObject* value) {
    // A failed attribute lookup or a non-str value is cleared and counts as not a NumPy bool, so
    // the check never leaves an error behind.
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    py::Ref module = py::Ref::steal(PyObject_GetAttrString(type, "__module__"));
    py::Ref name = py::Ref::steal(PyObject_GetAttrString(type, "__name__"));
    if (!module || !name || !PyUnicode_Check(module.get()) || !PyUnicode_Check(name.get())) {
        PyErr_Clear();
        return false;
    }
    auto module_text = py::utf8_of(module.get());
    auto name_text = py::utf8_of(name.get());
    if (!module_text || !name_text) {
        PyErr_Clear();
        return false;
    }
    // Both "bool_" and "bool" are accepted as the type name.
    return *module_text == "numpy" && (*name_text == "bool_" || *name_text == "bool");
}

}  // namespace

bool parse_call_arguments(const CallSignature& signature, PyObject* args, PyObject* kwargs,
                          std::span<PyObject*> slots) {
    // Nulls mark absent arguments. `slots` must hold positional.size() + keyword_only.size()
    // entries, because later indexing is unchecked.
    for (PyObject*& slot : slots) slot = nullptr;
    std::size_t given = args ? static_cast<std::size_t>(PyTuple_Size(args)) : 0;
    if (given > signature.positional.size()) {
        raise_too_many_positional(signature, given);
        return false;
    }
    for (std::size_t i = 0; i < given; ++i)
        slots[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));

    if (kwargs) {
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            if (!PyUnicode_Check(key)) {
                raise_type_error(std::string(signature.call_name) + " keywords must be strings");
                return false;
            }
            auto name = py::utf8_of(key);
            // A key with no UTF-8 form returns with the encoding error already set.
            if (!name) return false;
            // Keyword-only names are checked first and stored after the positional slots. Dict
            // keys are unique, so such a slot cannot be filled twice.
            if (auto k = index_of(signature.keyword_only, *name)) {
                slots[signature.positional.size() + *k] = value;
                continue;
            }
            if (auto p = index_of(signature.positional, *name)) {
                // A slot that is already filled means the same parameter was also passed by
                // position.
                if (slots[*p]) {
                    raise_type_error(std::string(signature.call_name) +
                                     " got multiple values for argument '" + std::string(*name) +
                                     "'");
                    return false;
                }
                slots[*p] = value;
                continue;
            }
            raise_type_error(std::string(signature.call_name) +
                             " got an unexpected keyword argument '" + std::string(*name) + "'");
            return false;
        }
    }

    std::vector<const char*> missing;
    // Only the required indices past the given positionals can be empty. Keyword-only parameters
    // are optional and are never reported missing.
    for (std::size_t i = given; i < signature.required_positional; ++i)
        if (!slots[i]) missing.push_back(signature.positional[i]);
    if (!missing.empty()) {
        raise_missing(signature, missing, "positional");
        return false;
    }
    return true;
}

std::optional<std::string_view> read_str_argument(PyObject* value, const char* name) {
    if (!PyUnicode_Check(value)) {
        raise_wrong_type(name, value, "str");
        return std::nullopt;
    }
    return py::utf8_of(value);
}

std::optional<bool> read_bool_argument(PyObject* value, const char* name) {
    // True and False are singletons, so comparing identity gives the value.
    if (PyBool_Check(value)) return value == Py_True;
    if (is_numpy_bool(value)) {
        // The scalar's own __bool__ decides, and anything it returns other than a real bool is
        // rejected as the wrong type.
        py::Ref result = py::Ref::steal(PyObject_CallMethod(value, "__bool__", nullptr));
        if (!result) return std::nullopt;
        if (PyBool_Check(result.get())) return result.get() == Py_True;
        raise_wrong_type(name, value, "bool");
        return std::nullopt;
    }
    raise_wrong_type(name, value, "bool");
    return std::nullopt;
}

std::optional<std::uint64_t> read_positive_count_argument(PyObject* value, const char* name) {
    // Python's bool is a subclass of int, so it is excluded explicitly.
    if (!PyLong_Check(value) || PyBool_Check(value)) {
        raise_wrong_type(name, value, "int");
        return std::nullopt;
    }
    int overflow = 0;
    long long count = PyLong_AsLongLongAndOverflow(value, &overflow);
    // A result of -1 counts as failure only with an error set. A real -1 falls through to the
    // range check below.
    if (count == -1 && PyErr_Occurred()) return std::nullopt;
    // A negative overflow means below the long long range. Zero and negative in-range values are
    // also rejected.
    if (overflow < 0 || (overflow == 0 && count <= 0)) {
        PyErr_SetString(PyExc_ValueError,
                        (std::string("argument '") + name + "' must be a positive int").c_str());
        return std::nullopt;
    }
    // Far past what memory holds, and room left for the input's share.
    constexpr std::uint64_t kMost = std::uint64_t{1} << 60;
    // Values past the long long range or above 2^60 are clamped to 2^60, so 10**30 reads as 2^60.
    if (overflow > 0 || static_cast<std::uint64_t>(count) > kMost) return kMost;
    return static_cast<std::uint64_t>(count);
}

}  // namespace lorvex
