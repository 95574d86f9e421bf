/*
 * Turns native run failures into Python exceptions and decides whether a refused or failed call
 * goes to the legacy runtime. to_python_exception chooses ParseError or DataWeaveEvaluationError
 * from the message prefix. When the package class cannot be built, it uses ValueError or
 * NotImplementedError instead. refuse_call and hand_over_failure share one gate, may_fall_back,
 * and then skip the legacy object when legacy_is_stand_in is set. Only otherwise do they rebuild
 * the original arguments and call the legacy execute, which records the engine used.
 */
#include "errors.hpp"

#include "error_text.hpp"

namespace lorvex {

namespace {

// If building the instance itself fails, the exception raised by that failure is returned in place
// of the requested one.
py::Exception make_fallback_exception(PyObject* type, std::string_view text) {
    py::Ref instance = py::make_exception_instance(type, text);
    if (!instance) return py::fetch_exception();
    return py::exception_from_instance(std::move(instance));
}

}  // namespace

py::Ref make_evaluation_error(std::string_view text) {
    py::Ref cls = py::import_attribute("lorvex._python_runtime", "DataWeaveEvaluationError");
    if (!cls) return {};
    return py::make_exception_instance(cls.get(), text);
}

py::Exception to_python_exception(const EvalError& error, std::string_view script) {
    std::string message = format_eval_error(error);
    // Parse errors are told apart by message prefix only. Their text gets the location, and all
    // others go through choose_evaluation_error_text.
    if (message.starts_with(kParseErrorPrefix)) {
        std::string text = append_parse_location(message, script, error.line, error.column);
        py::Ref cls = py::import_attribute("lorvex.parser", "ParseError");
        py::Ref instance = cls ? py::make_exception_instance(cls.get(), text) : py::Ref();
        if (instance) return py::exception_from_instance(std::move(instance));
        // Clears the import or construction error so the fallback exception is built with no error
        // pending.
        PyErr_Clear();
        return make_fallback_exception(PyExc_ValueError, text);
    }
    std::string text = choose_evaluation_error_text(message, script);
    py::Ref instance = make_evaluation_error(text);
    if (instance) return py::exception_from_instance(std::move(instance));
    PyErr_Clear();
    return make_fallback_exception(PyExc_NotImplementedError, text);
}

namespace {

// The legacy runtime's own outcome for the call. Returns a new reference, or
// null with its exception set.
PyObject* call_legacy_runtime(RuntimeState& state, const ExecuteCall& call) {
    py::Ref kwargs = py::Ref::steal(PyDict_New());
    if (!kwargs) return nullptr;
    // vars and payload_format_options are left out of kwargs when the caller did not give them,
    // while render_output is always passed.
    if (call.vars && PyDict_SetItemString(kwargs.get(), "vars", call.vars) != 0) return nullptr;
    if (call.payload_format) {
        py::Ref format = py::new_str(*call.payload_format);
        if (!format || PyDict_SetItemString(kwargs.get(), "payload_format", format.get()) != 0)
            return nullptr;
    }
    if (call.payload_format_options &&
        PyDict_SetItemString(kwargs.get(), "payload_format_options",
                             call.payload_format_options) != 0)
        return nullptr;
    if (PyDict_SetItemString(kwargs.get(), "render_output",
                             call.render_output ? Py_True : Py_False) != 0)
        return nullptr;

    py::Ref script = py::new_str(call.script);
    if (!script) return nullptr;
    py::Ref args = py::Ref::steal(PyTuple_Pack(2, script.get(), call.payload));
    if (!args) return nullptr;
    py::Ref execute = py::Ref::steal(PyObject_GetAttrString(state.legacy.get(), "execute"));
    if (!execute) return nullptr;
    py::Ref result = py::Ref::steal(PyObject_Call(execute.get(), args.get(), kwargs.get()));
    if (!result) return nullptr;
    // The engine is recorded only after a successful call; on an exception this function leaves
    // the last engine unchanged.
    set_last_execution_engine(state, kEnginePythonLegacy);
    return result.release();
}

bool may_fall_back(const RuntimeState& state) {
    return state.allow_legacy_fallback && state.legacy;
}

}  // namespace

PyObject* refuse_call(RuntimeState& state, const ExecuteCall& call, std::string_view reason) {
    if (!may_fall_back(state)) {
        // Only this strict path records the engine; the legacy_is_stand_in path below raises
        // without changing it.
        set_last_execution_engine(state, kEngineNativeUnsupported);
        std::string text(reason);
        text += kRefusalStrictTail;
        py::raise_text(PyExc_NotImplementedError, text);
        return nullptr;
    }
    // The stand-in serves nothing, so it is not asked: the refusal is the reason.
    if (state.legacy_is_stand_in) {
        py::raise_text(PyExc_NotImplementedError, reason);
        return nullptr;
    }
    return call_legacy_runtime(state, call);
}

PyObject* hand_over_failure(RuntimeState& state, const ExecuteCall& call, py::Exception error) {
    if (!may_fall_back(state)) {
        set_last_execution_engine(state, kEngineNativeUnsupported);
        py::restore_exception(std::move(error));
        return nullptr;
    }
    // With only the stand-in behind it there is no other engine: the run's own
    // exception, at once, and nothing runs twice.
    if (state.legacy_is_stand_in) {
        py::restore_exception(std::move(error));
        return nullptr;
    }
    return call_legacy_runtime(state, call);
}

}  // namespace lorvex
