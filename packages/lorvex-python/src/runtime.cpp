// The class NativeDataWeaveRuntime: construction, lifetime and the two
// trivial methods; the other method bodies live beside what they drive.
#include "runtime.hpp"

#include <array>
#include <memory>

#include "arguments.hpp"
#include "boundary.hpp"
#include "lorvex/engine.hpp"

namespace lorvex {

namespace {

// The instance layout. state is owned by the object and freed in runtime_dealloc.
struct RuntimeObject {
    PyObject_HEAD
    // Null only between allocation and the end of construction.
    RuntimeState* state;
};

// Built once per process, when the module is first initialised.
PyObject* runtime_type = nullptr;

// This cast is only valid for objects whose type is runtime_type; borrow_runtime checks that
// before anything reads state.
RuntimeObject* as_runtime(PyObject* object) { return reinterpret_cast<RuntimeObject*>(object); }

// The order matters: runtime_new reads slot i of the parsed array as the keyword at index i here.
constexpr std::array<const char*, 3> kNewKeywordOnly{"enable_module_imports",
                                                     "allow_legacy_fallback", "max_values"};
constexpr CallSignature kNewSignature{"NativeDataWeaveRuntime.__new__()", {}, 0, kNewKeywordOnly};

// Imports the class on each call and calls it with enable_module_imports as its only keyword
// argument. It returns null with the error set if any step fails. PyDict_SetItemString takes its
// own reference to Py_True or Py_False.
py::Ref build_legacy_runtime(bool enable_module_imports) {
    py::Ref cls = py::import_attribute("lorvex._python_runtime", "DataWeaveRuntime");
    if (!cls) return {};
    py::Ref args = py::Ref::steal(PyTuple_New(0));
    py::Ref kwargs = py::Ref::steal(PyDict_New());
    if (!args || !kwargs ||
        PyDict_SetItemString(kwargs.get(), "enable_module_imports",
                             enable_module_imports ? Py_True : Py_False) != 0)
        return {};
    return py::Ref::steal(PyObject_Call(cls.get(), args.get(), kwargs.get()));
}

// Whether the legacy runtime is the package's stand-in (an instance of
// exactly its class), rather than an engine a caller put in its place.
bool is_stand_in(PyObject* legacy) {
    // An import failure is cleared and counted as "not that class", so construction still goes on.
    py::Ref cls = py::import_attribute("lorvex._python_runtime", "StandInRuntime");
    if (!cls) {
        PyErr_Clear();
        return false;
    }
    // The comparison is on the exact type, so an instance of a subclass of StandInRuntime gives
    // false.
    return reinterpret_cast<PyObject*>(Py_TYPE(legacy)) == cls.get();
}

// Arguments are checked and the state and legacy runtime are built before the object is allocated.
// A failure at any step therefore returns null with no half-built instance, and the unique_ptr
// frees the state on each early return.
PyObject* runtime_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return run_method_boundary([&]() -> PyObject* {
        std::array<PyObject*, 3> slots{};
        if (!parse_call_arguments(kNewSignature, args, kwargs, slots)) return nullptr;
        // These defaults match the signature given in kRuntimeDoc.
        bool enable_module_imports = true;
        bool allow_legacy_fallback = true;
        if (slots[0]) {
            std::optional<bool> flag = read_bool_argument(slots[0], "enable_module_imports");
            if (!flag) return nullptr;
            enable_module_imports = *flag;
        }
        if (slots[1]) {
            std::optional<bool> flag = read_bool_argument(slots[1], "allow_legacy_fallback");
            if (!flag) return nullptr;
            allow_legacy_fallback = *flag;
        }
        std::uint64_t max_values = kDefaultMaxValues;
        if (slots[2]) {
            std::optional<std::uint64_t> count = read_positive_count_argument(slots[2], "max_values");
            if (!count) return nullptr;
            max_values = *count;
        }

        auto state = std::make_unique<RuntimeState>();
        state->allow_legacy_fallback = allow_legacy_fallback;
        state->max_values = max_values;
        // With the fallback off, legacy stays null and legacy_is_stand_in stays false.
        if (allow_legacy_fallback) {
            state->legacy = build_legacy_runtime(enable_module_imports);
            if (!state->legacy) return nullptr;
            state->legacy_is_stand_in = is_stand_in(state->legacy.get());
        }

        // tp_alloc is fetched through PyType_GetSlot because the limited API does not expose the
        // type's fields.
        auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
        PyObject* self = alloc(type, 0);
        if (!self) return nullptr;
        // The state is handed over only once allocation has succeeded, so ownership moves exactly
        // once.
        as_runtime(self)->state = state.release();
        return self;
    });
}

void runtime_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    // Untracking first keeps the collector from running runtime_traverse on an object that is
    // being torn down.
    PyObject_GC_UnTrack(self);
    // Setting state to null here means any later traverse skips the freed state.
    delete std::exchange(as_runtime(self)->state, nullptr);
    auto free = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free(self);
    // An instance of a heap type holds a reference to its type. That is why type is read before
    // self is freed and dropped last.
    Py_DECREF(type);
}

int runtime_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(reinterpret_cast<PyObject*>(Py_TYPE(self)));
    // Besides the type, legacy is the only Python reference the object holds. A null state is
    // skipped, which is the window between allocation and the end of construction.
    if (RuntimeState* state = as_runtime(self)->state) Py_VISIT(state->legacy.get());
    return 0;
}

PyObject* runtime_capabilities(PyObject* self, PyObject*) {
    return run_method_boundary([&]() -> PyObject* {
        // The borrow comes first, so a wrong receiver raises TypeError before any work is done.
        RuntimeBorrow borrow = borrow_runtime(self);
        if (!borrow) return nullptr;
        std::vector<std::string> tags = list_capability_tags();
        py::Ref list = py::Ref::steal(PyList_New(0));
        if (!list) return nullptr;
        for (const std::string& tag : tags) {
            py::Ref item = py::new_str(tag);
            // On failure the partly filled list is released by its Ref, and null goes out with the
            // error set.
            if (!item || PyList_Append(list.get(), item.get()) != 0) return nullptr;
        }
        return list.release();
    });
}

PyObject* runtime_last_execution_engine(PyObject* self, PyObject*) {
    return run_method_boundary([&]() -> PyObject* {
        RuntimeBorrow borrow = borrow_runtime(self);
        if (!borrow) return nullptr;
        // A failed str build gives null with the error set.
        return py::new_str(run_last_execution_engine_method(*borrow.state())).release();
    });
}

template <class Method>
PyCFunction as_cfunction(Method method) {
    // Methods taking keywords have a three-parameter signature, but PyMethodDef stores a
    // PyCFunction. Casting through void(*)() avoids a direct cast between unrelated function
    // types. The METH_KEYWORDS flag makes the interpreter call the function with all three
    // arguments.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(method));
}

// The docstrings are what help() shows: each names its parameters, its result
// and what it raises, in the caller's terms.
constexpr const char kExecuteDoc[] =
    "execute($self, script_source, payload, vars=None, *, payload_format=None, "
    "payload_format_options=None, render_output=True)\n--\n\n"
    "Run a DataWeave script and return its result.\n\n"
    "script_source: the script (str), with or without a header; an 'input'\n"
    "    directive in it is ignored (payload_format names the payload's format).\n"
    "payload: the value the script reads as 'payload': Python objects (dict,\n"
    "    list, tuple, str, int, float, bool, None, bytes, datetime.date,\n"
    "    datetime.time, datetime.datetime, DWObject), or, with payload_format,\n"
    "    the text to read (str or UTF-8 bytes).\n"
    "vars: a dict whose entries the script reads as vars.NAME, or None.\n"
    "payload_format: the payload's format: 'json', 'yaml', 'yml', 'xml',\n"
    "    'csv', 'md', 'markdown' or one of their MIME types\n"
    "    ('application/json', 'text/csv', ...); None for Python objects.\n"
    "payload_format_options: a dict of reader options: csv reads 'separator',\n"
    "    'quote' and 'header', markdown reads 'header', the others none.\n"
    "render_output: False returns Python objects whatever the output\n"
    "    directive says.\n\n"
    "Returns the rendered text (str) when the output directive names a\n"
    "writer (application/json, application/yaml, application/xml,\n"
    "application/csv, text/markdown, text/plain); otherwise, or with\n"
    "render_output=False, Python objects: dict, list, str, int, float, bool,\n"
    "None, bytes, datetime values, and DWObject for an object whose keys\n"
    "repeat.\n\n"
    "Raises ParseError for a malformed script; DataWeaveEvaluationError for a\n"
    "run that fails or a payload text that cannot be read; NotImplementedError\n"
    "for a call the engine does not serve (a payload_format, option key,\n"
    "payload object, output type or writer option it does not handle: the\n"
    "message names it); TypeError or ValueError for arguments of the wrong\n"
    "type and vars or options that cannot become DataWeave values;\n"
    "KeyboardInterrupt when Ctrl-C stops the run; MemoryError; InternalFault\n"
    "for a fault inside the engine.";

// The "--" line after the signature lets the interpreter split the first line off as the text
// signature that help() and inspect show.
constexpr const char kCapabilitiesDoc[] =
    "capabilities($self)\n--\n\n"
    "Return the engine's capability tags: a new list of the same five str\n"
    "for every instance. They identify the engine; they do not describe\n"
    "optional features.\n\n"
    "Raises TypeError when called with arguments.";

constexpr const char kLastExecutionEngineDoc[] =
    "last_execution_engine($self)\n--\n\n"
    "Return how the last execute call of this instance ended, as a str:\n"
    "'not-run' (no call has set it yet), 'native-core' (the native engine\n"
    "ran the script), 'native-unsupported' (with allow_legacy_fallback=False,\n"
    "the call was declined or the run failed) or 'python-legacy' (a legacy\n"
    "runtime put in place of the package's stand-in served it).\n\n"
    "Raises TypeError when called with arguments.";

constexpr const char kExecuteSmokeJsonDoc[] =
    "execute_smoke_json($self, script_source, payload_json)\n--\n\n"
    "Run a script on a JSON payload text and return the unrendered result\n"
    "as compact JSON text (str). The output directive is not applied, no\n"
    "legacy runtime is called and last_execution_engine() is left as it was.\n\n"
    "script_source: the script (str).\n"
    "payload_json: the payload as JSON text (str).\n\n"
    "Raises ValueError when payload_json is not JSON; NotImplementedError\n"
    "when the script is malformed or its run fails (the message says why);\n"
    "TypeError for arguments that are not str; KeyboardInterrupt when\n"
    "Ctrl-C stops the run.";

constexpr const char kInferTypeDescriptorDoc[] =
    "infer_type_descriptor($self, script_source, payload=None, vars=None)\n--\n\n"
    "Infer the type of the script's result from a sample payload and vars,\n"
    "without running the script.\n\n"
    "script_source: the script (str).\n"
    "payload: a sample payload, as Python objects (as for execute), or None.\n"
    "vars: sample vars, a dict or None.\n\n"
    "Returns a descriptor dict: {'kind': 'Number'}, {'kind': 'Array',\n"
    "'element': ...}, {'kind': 'Object', 'fields': {name: {'type': ...,\n"
    "'optional': bool, 'repeatable': bool}}, 'open': bool}, and so on.\n\n"
    "Raises NotImplementedError for a script whose type it cannot infer;\n"
    "TypeError for a script that is not a str; TypeError or ValueError for a\n"
    "sample that cannot become a DataWeave value.";

// Each flag must match its function's arity: METH_NOARGS functions take (self, unused), and the
// others take (self, args, kwargs). The all-null entry ends the table.
PyMethodDef runtime_methods[] = {
    {"execute", as_cfunction(run_execute_method), METH_VARARGS | METH_KEYWORDS, kExecuteDoc},
    {"capabilities", runtime_capabilities, METH_NOARGS, kCapabilitiesDoc},
    {"last_execution_engine", runtime_last_execution_engine, METH_NOARGS,
     kLastExecutionEngineDoc},
    {"execute_smoke_json", as_cfunction(run_execute_smoke_json_method),
     METH_VARARGS | METH_KEYWORDS, kExecuteSmokeJsonDoc},
    {"infer_type_descriptor", as_cfunction(run_infer_type_descriptor_method),
     METH_VARARGS | METH_KEYWORDS, kInferTypeDescriptorDoc},
    {nullptr, nullptr, 0, nullptr},
};

// The default of 16000000 shown here is only text; the value actually used comes from
// kDefaultMaxValues in runtime_new.
constexpr const char kRuntimeDoc[] =
    "NativeDataWeaveRuntime(*, enable_module_imports=True, allow_legacy_fallback=True, "
    "max_values=16000000)\n--\n\n"
    "Runs DataWeave scripts with the native engine. An instance keeps no state\n"
    "between calls beyond last_execution_engine().\n\n"
    "enable_module_imports: handed to the legacy runtime; the native engine\n"
    "    itself always resolves its built-in modules.\n"
    "allow_legacy_fallback: whether a call the native engine declines goes to\n"
    "    the legacy runtime. lorvex includes no legacy engine, only a stand-in,\n"
    "    so either way a declined call raises NotImplementedError and a failed\n"
    "    run raises its own error; with False, last_execution_engine() then\n"
    "    says 'native-unsupported'.\n"
    "max_values: the fixed part of each run's bound on the values it builds\n"
    "    and visits; the bound is max_values plus 8 for every value of the\n"
    "    payload and vars as read. A run past it raises\n"
    "    DataWeaveEvaluationError.\n\n"
    "Raises TypeError for a positional argument, an unknown keyword, a flag\n"
    "that is not a bool or a max_values that is not an int, and ValueError\n"
    "for a max_values below 1.";

// There is no tp_init, so all construction and validation happen in runtime_new. The traverse slot
// goes with the HAVE_GC flag in the spec.
PyType_Slot runtime_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(runtime_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(runtime_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(runtime_traverse)},
    {Py_tp_doc, const_cast<char*>(kRuntimeDoc)},
    {Py_tp_methods, runtime_methods},
    {0, nullptr},
};

// No BASETYPE flag: the class cannot be subclassed; no dict or weak-reference
// slot is declared. The dotted name is where help() and reprs place the class.
PyType_Spec runtime_spec = {
    "lorvex._lorvex_native.NativeDataWeaveRuntime",
    static_cast<int>(sizeof(RuntimeObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    runtime_slots,
};

}  // namespace

// Method bodies may call into Python, for example the legacy runtime, and that could drop the last
// outside reference to the receiver. The reference held by the borrow keeps the object and its
// state alive until the method returns.
RuntimeBorrow borrow_runtime(PyObject* receiver) {
    RuntimeBorrow borrow;
    // An exact type match is enough because the class cannot be subclassed. A null state rejects
    // an object whose construction has not finished.
    if (!runtime_type || !receiver ||
        reinterpret_cast<PyObject*>(Py_TYPE(receiver)) != runtime_type ||
        !as_runtime(receiver)->state) {
        py::raise_text(PyExc_TypeError,
                       "expected a NativeDataWeaveRuntime receiver, got '" +
                           (receiver ? py::type_name_of(receiver) : std::string("NULL")) + "'");
        return borrow;
    }
    borrow.receiver_ = py::Ref::borrow(receiver);
    borrow.state_ = as_runtime(receiver)->state;
    return borrow;
}

void set_last_execution_engine(RuntimeState& state, std::string_view text) {
    state.engine_tag.set(text);
}

std::string run_last_execution_engine_method(RuntimeState& state) {
    return state.engine_tag.get();
}

// The type is built only on the first call and kept in runtime_type for the process. Later calls
// add the same type object.
bool add_runtime_class(PyObject* module) {
    if (!runtime_type) {
        runtime_type = PyType_FromSpec(&runtime_spec);
        if (!runtime_type) return false;
    }
    // PyModule_AddObjectRef adds its own reference, so runtime_type keeps its reference. A nonzero
    // result leaves the error set.
    return PyModule_AddObjectRef(module, "NativeDataWeaveRuntime", runtime_type) == 0;
}

}  // namespace lorvex
