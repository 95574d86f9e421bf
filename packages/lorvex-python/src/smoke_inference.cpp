// The two host methods that never fall back and never touch the engine tag:
// the JSON-text smoke path and type inference.
#include <array>

#include "arguments.hpp"
#include "boundary.hpp"
#include "convert.hpp"
#include "formats/json.hpp"
#include "lorvex/engine.hpp"
#include "runtime.hpp"
#include "signals.hpp"

namespace lorvex {

namespace {

// Both names are read as str with no None handling, and the signature's count after the names is 2
// here against 1 for inference, whose last two slots may stay empty.
constexpr std::array<const char*, 2> kSmokePositional{"script_source", "payload_json"};
constexpr CallSignature kSmokeSignature{"NativeDataWeaveRuntime.execute_smoke_json()",
                                        kSmokePositional, 2, {}};

// Only script_source is read unconditionally; payload and vars go through none_as_absent and are
// skipped when it yields null, so inference can run with neither.
constexpr std::array<const char*, 3> kInferPositional{"script_source", "payload", "vars"};
constexpr CallSignature kInferSignature{"NativeDataWeaveRuntime.infer_type_descriptor()",
                                        kInferPositional, 1, {}};

// Conversion exceptions are raised as they are; a value nested too deeply
// is refused as inference refuses what it does not handle.
PyObject* raise_inbound_failure(InboundFailure failure, std::string_view what) {
    // Returns nullptr in every case so a caller can return its result directly; any failure other
    // than TooDeep leaves the conversion's own exception set.
    if (failure == InboundFailure::TooDeep)
        py::raise_text(PyExc_NotImplementedError, format_eval_error(too_deep_input_error(what)));
    return nullptr;
}

}  // namespace

// Reads both arguments as str, borrows the runtime, parses the payload JSON text, runs the script
// unrendered under a signal check, then writes the resulting value back as JSON text.
PyObject* run_execute_smoke_json_method(PyObject* self, PyObject* args, PyObject* kwargs) {
    return run_method_boundary([&]() -> PyObject* {
        std::array<PyObject*, 2> slots{};
        if (!parse_call_arguments(kSmokeSignature, args, kwargs, slots)) return nullptr;
        std::optional<std::string_view> script = read_str_argument(slots[0], "script_source");
        if (!script) return nullptr;
        std::optional<std::string_view> payload_json = read_str_argument(slots[1], "payload_json");
        if (!payload_json) return nullptr;
        // The borrow comes after the arguments are read, so a bad argument fails before the
        // runtime is touched.
        RuntimeBorrow borrow = borrow_runtime(self);
        if (!borrow) return nullptr;

        // Malformed payload JSON becomes a ValueError before any script runs.
        EvalResult<Value> payload = read_json(*payload_json);
        if (!payload) {
            raise_value_error(payload.error());
            return nullptr;
        }
        // A fresh check per call; its interrupt callback lets Ctrl-C stop the engine mid-run.
        SignalCheck signals;
        EvalResult<Value> result =
            execute_script_unrendered(*script, std::move(*payload), signals.interrupt_check());
        // Checked before the result, so a handler's exception (a KeyboardInterrupt from Ctrl-C,
        // say) wins even when the run also returned an error.
        if (signals.tripped()) {
            signals.raise();
            return nullptr;
        }
        // Engine failures surface as NotImplementedError carrying the formatted eval error text.
        if (!result) {
            py::raise_text(PyExc_NotImplementedError, format_eval_error(result.error()));
            return nullptr;
        }
        // The text `output application/json` gives the same value.
        EvalResult<std::string> text = write_json(*result, JsonWriterOptions{});
        // Writing can still fail after a successful run; that becomes a ValueError.
        if (!text) {
            raise_value_error(text.error());
            return nullptr;
        }
        return py::new_str(*text).release();
    });
}

// Reads the script, converts the optional payload and vars to engine values, infers a type
// descriptor with no signal check, and returns it as plain Python data.
PyObject* run_infer_type_descriptor_method(PyObject* self, PyObject* args, PyObject* kwargs) {
    return run_method_boundary([&]() -> PyObject* {
        std::array<PyObject*, 3> slots{};
        if (!parse_call_arguments(kInferSignature, args, kwargs, slots)) return nullptr;
        std::optional<std::string_view> script = read_str_argument(slots[0], "script_source");
        if (!script) return nullptr;
        PyObject* payload_object = none_as_absent(slots[1]);
        PyObject* vars_object = none_as_absent(slots[2]);
        RuntimeBorrow borrow = borrow_runtime(self);
        if (!borrow) return nullptr;

        std::optional<Value> payload;
        // Payload converts before vars, so when both are bad the payload's error is the one
        // raised.
        if (payload_object) {
            std::expected<Value, InboundFailure> converted = to_value_from_python(payload_object, "payload");
            if (!converted) return raise_inbound_failure(converted.error(), "payload");
            payload = std::move(*converted);
        }
        std::optional<Value> vars;
        if (vars_object) {
            std::expected<Value, InboundFailure> converted = to_value_from_python(vars_object, "vars");
            if (!converted) return raise_inbound_failure(converted.error(), "vars");
            vars = std::move(*converted);
        }
        // No SignalCheck here: inference runs without an interrupt callback.
        EvalResult<Value> descriptor =
            infer_script_type(*script, std::move(payload), std::move(vars));
        if (!descriptor) {
            py::raise_text(PyExc_NotImplementedError, format_eval_error(descriptor.error()));
            return nullptr;
        }
        // A descriptor is plain JSON: a marker key among its field names names a
        // field of the sample, not a marker to rebuild.
        return to_python_plain(*descriptor).release();
    });
}

}  // namespace lorvex
