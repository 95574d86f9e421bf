// Placeholder module so the build has its target; the runtime class replaces it.
#include <Python.h>

static PyModuleDef lorvex_module = {PyModuleDef_HEAD_INIT, "_lorvex_native", "", -1,
                                    nullptr, nullptr, nullptr, nullptr, nullptr};

PyMODINIT_FUNC PyInit__lorvex_native(void) { return PyModule_Create(&lorvex_module); }
