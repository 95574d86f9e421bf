// The runtime class: its native state, the engine tag operations and the
// receiver check that every method starts with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine_tag.hpp"
#include "lorvex/engine.hpp"
#include "py.hpp"

namespace lorvex {

struct RuntimeState {
    // Absent when the instance was built without the legacy fallback.
    py::Ref legacy;
    EngineTagCell engine_tag{kEngineNotRun};
    bool allow_legacy_fallback = true;
    // The legacy runtime is the package's own stand-in, which runs nothing.
    bool legacy_is_stand_in = false;
    // The fixed part of each run's bound on the values it builds and visits.
    std::uint64_t max_values = kDefaultMaxValues;
};

// Keeps the receiver alive for the whole method call and gives its state.
class RuntimeBorrow {
public:
    RuntimeState* state() const { return state_; }
    explicit operator bool() const { return state_ != nullptr; }

private:
    friend RuntimeBorrow borrow_runtime(PyObject* receiver);
    py::Ref receiver_;
    RuntimeState* state_ = nullptr;
};

// A borrow of the receiver's state; an empty borrow with a TypeError set
// when the receiver is not a NativeDataWeaveRuntime.
RuntimeBorrow borrow_runtime(PyObject* receiver);

void set_last_execution_engine(RuntimeState& state, std::string_view text);
std::string run_last_execution_engine_method(RuntimeState& state);

// Builds the class (once per process) and adds it to the module; false with
// the error set when the type cannot be built.
bool add_runtime_class(PyObject* module);

// Method bodies, each defined beside the part of the engine it drives.
PyObject* run_execute_method(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* run_execute_smoke_json_method(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* run_infer_type_descriptor_method(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace lorvex
