/*
 * Wraps the interpreter's error indicator and string calls in owning Ref values, so that each
 * helper gives back either an object or null with the error set. fetch_exception takes an error
 * out of the indicator and restore_exception puts it back. exception_from_instance and
 * make_exception_instance build an Exception from an instance or from a text. text_of, utf8_of and
 * the two type-name helpers turn objects into UTF-8. The type-name helpers clear any error they
 * meet and fall back to "object", so callers building messages need no error path.
 */
#include "py.hpp"

namespace lorvex::py {

// The fetch and normalise calls are deprecated from 3.12 on in favour of
// calls that the 3.10 stable ABI lacks.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
Exception fetch_exception() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (!type) {
        // Callers fetch only after a failure; keep them raising something.
        PyErr_SetString(PyExc_SystemError, "native call failed without an exception");
        // After this second fetch the indicator is clear again, and type now holds SystemError, so
        // the normalise step below always has a type.
        PyErr_Fetch(&type, &value, &traceback);
    }
    PyErr_NormalizeException(&type, &value, &traceback);
    // Normalising turns value into an instance of type. Attaching the traceback to that instance
    // lets exception_from_instance get it back later through PyException_GetTraceback.
    if (traceback && value) PyException_SetTraceback(value, traceback);
    return {Ref::steal(type), Ref::steal(value), Ref::steal(traceback)};
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

void restore_exception(Exception exception) {
    // PyErr_Restore steals all three references, so release hands them over and leaves the
    // Exception empty.
    PyErr_Restore(exception.type.release(), exception.value.release(),
                  exception.traceback.release());
}

Exception exception_from_instance(Ref instance) {
    // Py_TYPE gives a borrowed pointer, so borrow adds a reference. PyException_GetTraceback
    // returns a new reference, or null when there is none, so it is stolen.
    Ref type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(instance.get())));
    Ref traceback = Ref::steal(PyException_GetTraceback(instance.get()));
    return {std::move(type), std::move(instance), std::move(traceback)};
}

Ref make_exception_instance(PyObject* type, std::string_view text) {
    Ref message = new_str(text);
    if (!message) return {};
    // The argument list must end with nullptr. A null result carries the error the constructor
    // raised.
    return Ref::steal(PyObject_CallFunctionObjArgs(type, message.get(), nullptr));
}

void raise_text(PyObject* type, std::string_view text) {
    Ref message = new_str(text);
    // When the message cannot be built, the error from new_str stays set in place of the requested
    // type.
    if (!message) return;
    PyErr_SetObject(type, message.get());
}

std::string text_of(PyObject* object) {
    Ref text = Ref::steal(object ? PyObject_Str(object) : nullptr);
    std::optional<std::string_view> utf8 = text ? utf8_of(text.get()) : std::nullopt;
    // This covers a null object, a failed str() and a failed encoding; clearing the error keeps
    // the promise that this helper never fails.
    if (!utf8) {
        PyErr_Clear();
        return {};
    }
    return std::string(*utf8);
}

Ref new_str(std::string_view text) {
    return Ref::steal(
        PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

std::optional<std::string_view> utf8_of(PyObject* str) {
    Py_ssize_t size = 0;
    // The returned buffer is cached inside the str, which is why the view lives only as long as
    // the str. The size lets embedded NULs through.
    const char* data = PyUnicode_AsUTF8AndSize(str, &size);
    if (!data) return std::nullopt;
    return std::string_view(data, static_cast<std::size_t>(size));
}

Ref import_attribute(const char* module, const char* attribute) {
    Ref imported = Ref::steal(PyImport_ImportModule(module));
    if (!imported) return {};
    return Ref::steal(PyObject_GetAttrString(imported.get(), attribute));
}

std::string type_name_of(PyObject* object) {
    Ref name = Ref::steal(
        PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__"));
    if (name && PyUnicode_Check(name.get())) {
        if (auto text = utf8_of(name.get())) return std::string(*text);
    }
    PyErr_Clear();
    return "object";
}

std::string type_display_name_of(PyObject* object) {
    PyTypeObject* type = Py_TYPE(object);
    auto text_of = [&](const char* attribute) -> std::string {
        Ref value = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), attribute));
        if (value && PyUnicode_Check(value.get()))
            if (auto text = utf8_of(value.get())) return std::string(*text);
        PyErr_Clear();
        return {};
    };
    std::string name = text_of("__name__");
    if (name.empty()) return "object";
    // A heap type, such as a class written in Python or built with PyType_FromSpec, gives its bare
    // name. A static type gets a module prefix unless that module is builtins: int gives "int",
    // and a static date type in module datetime gives "datetime.date".
    if (PyType_GetFlags(type) & Py_TPFLAGS_HEAPTYPE) return name;
    std::string module = text_of("__module__");
    if (module.empty() || module == "builtins") return name;
    return module + "." + name;
}

}  // namespace lorvex::py
