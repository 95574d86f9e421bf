#include "boundary.hpp"

namespace lorvex {

namespace {

// Once per process, as the type object is; the interpreter lock serialises
// its creation.
PyObject* fault_exception_class = nullptr;

PyObject* get_fault_exception_class() {
    if (!fault_exception_class) {
        fault_exception_class = PyErr_NewExceptionWithDoc(
            "_lorvex_native.InternalFault",
            "A fault inside the native engine (not an error in the script).",
            PyExc_BaseException, nullptr);
    }
    return fault_exception_class;
}

}  // namespace

bool add_fault_class(PyObject* module) {
    PyObject* cls = get_fault_exception_class();
    return cls && PyModule_AddObjectRef(module, "InternalFault", cls) == 0;
}

void raise_internal_fault(std::string_view text) noexcept {
    PyObject* cls = get_fault_exception_class();
    if (!cls) return;  // its creation failed; that error is raised instead
    PyObject* message =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (!message) return;
    PyErr_SetObject(cls, message);
    Py_DECREF(message);
}

}  // namespace lorvex
