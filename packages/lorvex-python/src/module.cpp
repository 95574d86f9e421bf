// Module initialisation: one class and the fault exception, no functions, no
// state of its own beyond the once-per-process type object, the fault class
// and the interpreter that owns them.
#include <atomic>
#include <cstdint>

#include "boundary.hpp"
#include "runtime.hpp"

namespace lorvex {

namespace {

// m_size 0 keeps the interpreter from copying the module dict on a repeated
// import, so every initialisation comes here and the interpreter check runs.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_lorvex_native", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The interpreter that first initialised the module, and that module: the
// type object cannot be shared with another interpreter.
std::atomic<std::int64_t> owner_interpreter{-1};
PyObject* first_module = nullptr;

bool init_module(PyObject* module) { return add_runtime_class(module) && add_fault_class(module); }

PyObject* create_module() {
    std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) return nullptr;
    std::int64_t expected = -1;
    if (!owner_interpreter.compare_exchange_strong(expected, id) && expected != id) {
        PyErr_SetString(PyExc_ImportError,
                        "_lorvex_native does not support being imported in a sub-interpreter; "
                        "it was first initialised by another interpreter of this process");
        return nullptr;
    }
    if (first_module) {
        Py_INCREF(first_module);
        return first_module;
    }
    py::Ref module = py::Ref::steal(PyModule_Create(&module_def));
    if (!module || !init_module(module.get())) return nullptr;
    first_module = module.get();
    Py_INCREF(first_module);
    return module.release();
}

}  // namespace

}  // namespace lorvex

PyMODINIT_FUNC PyInit__lorvex_native(void) {
    return lorvex::run_method_boundary([] { return lorvex::create_module(); });
}
