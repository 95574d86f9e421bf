#include "convert.hpp"

#include <array>
#include <limits>

#include "formats/json.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

constexpr std::array<std::string_view, 5> kInterchangeMarkerKeys{
    kObjectPairsKey, kBinaryKey, kNonFiniteKey, kTemporalKey, kPeriodKey};

bool raise_value_error_text(std::string_view text) {
    py::raise_text(PyExc_ValueError, text);
    return false;
}

py::Ref loads_json_text(PyObject* loads, const std::string& text) {
    py::Ref str = py::new_str(text);
    if (!str) return {};
    return py::Ref::steal(PyObject_CallFunctionObjArgs(loads, str.get(), nullptr));
}

// The UTF-8 text of a str, read in place when it is ASCII (a str caches any
// other UTF-8 form it is asked for, which would outlive the call); none with
// the error set.
std::optional<std::string> utf8_text_of(PyObject* str) {
    py::Ref ascii = py::Ref::steal(PyObject_CallMethod(str, "isascii", nullptr));
    if (!ascii) return std::nullopt;
    if (ascii.get() == Py_True) {
        std::optional<std::string_view> text = py::utf8_of(str);
        if (!text) return std::nullopt;
        return std::string(*text);
    }
    py::Ref bytes = py::Ref::steal(PyUnicode_AsUTF8String(str));
    if (!bytes) return std::nullopt;
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) != 0) return std::nullopt;
    return std::string(data, static_cast<std::size_t>(size));
}

// Marker-aware conversion; `loads` is json.loads, imported once per call.
class PythonValueBuilder {
public:
    explicit PythonValueBuilder(py::Ref loads) : loads_(std::move(loads)) {}

    py::Ref build(const Value& value) {
        if (Py_EnterRecursiveCall(" while converting a result to Python objects")) return {};
        py::Ref result = build_unguarded(value);
        Py_LeaveRecursiveCall();
        return result;
    }

private:
    py::Ref build_unguarded(const Value& value) {
        switch (value.kind()) {
            case ValueKind::Null:
                return py::Ref::borrow(Py_None);
            case ValueKind::Boolean:
                return py::Ref::borrow(value.as_bool() ? Py_True : Py_False);
            case ValueKind::String:
                return py::new_str(value.as_string());
            case ValueKind::Number:
                // int for an integer text, float otherwise, exactly as json.loads reads it.
                return loads_json_text(loads_.get(), value.number_text());
            case ValueKind::Array:
                return build_list(value.as_array());
            case ValueKind::Object:
                return build_object(value);
        }
        return {};
    }

    py::Ref build_list(const Array& items) {
        py::Ref list = py::Ref::steal(PyList_New(0));
        if (!list) return {};
        for (const Value& item : items) {
            py::Ref converted = build(item);
            if (!converted || PyList_Append(list.get(), converted.get()) != 0) return {};
        }
        return list;
    }

    py::Ref build_object(const Value& value) {
        const ObjectMap& map = value.as_object();
        if (map.size() == 1) {
            const auto& [key, inner] = map[0];
            if (key == kObjectPairsKey) return build_dw_object(inner);
            if (key == kBinaryKey) return build_bytes(inner);
            if (key == kNonFiniteKey) return build_nonfinite(inner);
        }
        if (const Value* kind = value.get(kTemporalKey)) return build_temporal(*kind, value);
        if (value.has(kPeriodKey)) {
            const Value* text = value.get("text");
            return py::new_str(text && text->is_string() ? std::string_view(text->as_string())
                                                         : std::string_view());
        }
        py::Ref dict = py::Ref::steal(PyDict_New());
        if (!dict) return {};
        for (const auto& [key, inner] : map) {
            py::Ref name = py::new_str(key);
            if (!name) return {};
            py::Ref converted = build(inner);
            if (!converted || PyDict_SetItem(dict.get(), name.get(), converted.get()) != 0)
                return {};
        }
        return dict;
    }

    py::Ref build_dw_object(const Value& pairs) {
        py::Ref cls = py::import_attribute("lorvex.formats", "DWObject");
        if (!cls) return {};
        py::Ref object = py::Ref::steal(PyObject_CallObject(cls.get(), nullptr));
        if (!object) return {};
        if (!pairs.is_array()) return fail("invalid DWObject pair marker");
        for (const Value& pair : pairs.as_array()) {
            if (!pair.is_object()) return fail("invalid DWObject pair entry");
            const Value* key = pair.get("key");
            if (!key || !key->is_string()) return fail("invalid DWObject pair key");
            const Value* inner = pair.get("value");
            py::Ref converted = inner ? build(*inner) : py::Ref::borrow(Py_None);
            if (!converted) return {};
            py::Ref name = py::new_str(key->as_string());
            if (!name) return {};
            py::Ref added = py::Ref::steal(PyObject_CallMethod(object.get(), "add", "OO",
                                                               name.get(), converted.get()));
            if (!added) return {};
        }
        return object;
    }

    py::Ref build_bytes(const Value& items) {
        if (!items.is_array()) return fail("invalid binary marker");
        std::string bytes;
        bytes.reserve(items.as_array().size());
        for (const Value& item : items.as_array()) {
            std::optional<std::uint64_t> byte;
            if (item.is_number() && !item.number_text().empty() && item.number_text()[0] != '+')
                byte = number_to_u64(item.number_text());
            if (!byte || *byte > 255) return fail("invalid binary byte");
            bytes += static_cast<char>(*byte);
        }
        return py::Ref::steal(
            PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
    }

    py::Ref build_nonfinite(const Value& word) {
        if (!word.is_string()) return fail("invalid nonfinite marker");
        const std::string& text = word.as_string();
        constexpr double kInfinity = std::numeric_limits<double>::infinity();
        if (text == "nan")
            return py::Ref::steal(PyFloat_FromDouble(std::numeric_limits<double>::quiet_NaN()));
        if (text == "inf") return py::Ref::steal(PyFloat_FromDouble(kInfinity));
        if (text == "-inf") return py::Ref::steal(PyFloat_FromDouble(-kInfinity));
        return fail("invalid nonfinite value");
    }

    py::Ref build_temporal(const Value& kind, const Value& marker) {
        if (!kind.is_string()) return fail("invalid temporal marker");
        const Value* text = marker.get("value");
        if (!text || !text->is_string()) return fail("invalid temporal value");
        py::Ref module = py::Ref::steal(PyImport_ImportModule("datetime"));
        if (!module) return {};
        const char* cls = nullptr;
        std::string iso;
        if (kind.as_string() == "date") {
            cls = "date";
            iso = text->as_string();
        } else if (kind.as_string() == "time") {
            cls = "time";
            iso = normalize_utc_suffix(text->as_string());
        } else if (kind.as_string() == "datetime") {
            cls = "datetime";
            iso = normalize_utc_suffix(text->as_string());
        } else {
            return fail("invalid temporal kind");
        }
        py::Ref type = py::Ref::steal(PyObject_GetAttrString(module.get(), cls));
        if (!type) return {};
        py::Ref argument = py::new_str(iso);
        if (!argument) return {};
        return py::Ref::steal(
            PyObject_CallMethod(type.get(), "fromisoformat", "O", argument.get()));
    }

    static py::Ref fail(std::string_view text) {
        raise_value_error_text(text);
        return {};
    }

    py::Ref loads_;
};

}  // namespace

std::optional<Value> to_value_from_python(PyObject* object, std::size_t* text_bytes) {
    py::Ref dumps = py::import_attribute("json", "dumps");
    if (!dumps) return std::nullopt;
    py::Ref hook = py::import_attribute("lorvex._native_bridge", "json_default");
    if (!hook) return std::nullopt;
    if (PyUnicode_CheckExact(object)) {
        // json.dumps writes a str as a JSON string literal, which the reader
        // turns back into the str's UTF-8 text: take that text directly. A
        // str that has no UTF-8 form (a lone surrogate) takes the full road.
        if (std::optional<std::string> text = utf8_text_of(object)) {
            if (text_bytes) *text_bytes = text->size();
            return Value::string(std::move(*text));
        }
        PyErr_Clear();
    }
    py::Ref args = py::Ref::steal(PyTuple_Pack(1, object));
    py::Ref kwargs = py::Ref::steal(PyDict_New());
    if (!args || !kwargs || PyDict_SetItemString(kwargs.get(), "default", hook.get()) != 0)
        return std::nullopt;
    py::Ref text = py::Ref::steal(PyObject_Call(dumps.get(), args.get(), kwargs.get()));
    if (!text) return std::nullopt;
    if (!PyUnicode_Check(text.get())) {
        py::raise_text(PyExc_TypeError,
                       "json.dumps returned '" + py::type_name_of(text.get()) + "', not 'str'");
        return std::nullopt;
    }
    std::optional<std::string_view> utf8 = py::utf8_of(text.get());
    if (!utf8) return std::nullopt;
    if (text_bytes) *text_bytes = utf8->size();
    EvalResult<Value> value = read_json(*utf8);
    if (!value) {
        raise_value_error(value.error());
        return std::nullopt;
    }
    return std::move(*value);
}

void raise_value_error(const EvalError& reader_error) {
    raise_value_error_text(reader_error.message);
}

bool contains_interchange_marker(const Value& value) {
    if (value.is_array()) {
        for (const Value& item : value.as_array())
            if (contains_interchange_marker(item)) return true;
        return false;
    }
    if (!value.is_object()) return false;
    for (std::string_view key : kInterchangeMarkerKeys)
        if (value.has(key)) return true;
    for (const auto& entry : value.as_object())
        if (contains_interchange_marker(entry.second)) return true;
    return false;
}

py::Ref to_python_via_json(const Value& value) {
    py::Ref loads = py::import_attribute("json", "loads");
    if (!loads) return {};
    return loads_json_text(loads.get(), to_compact_json(value));
}

py::Ref to_python_value(const Value& value) {
    py::Ref loads = py::import_attribute("json", "loads");
    if (!loads) return {};
    return PythonValueBuilder(std::move(loads)).build(value);
}

py::Ref to_python_result(const Value& value) {
    if (value.is_string()) {
        // json.loads of a string literal gives back the text itself; a text
        // that is not valid UTF-8 takes the JSON road to fail the same way.
        if (py::Ref text = py::new_str(value.text())) return text;
        PyErr_Clear();
    }
    return contains_interchange_marker(value) ? to_python_value(value) : to_python_via_json(value);
}

std::string normalize_utc_suffix(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == 'Z') out += "+00:00";
        else out += c;
    }
    return out;
}

}  // namespace lorvex
