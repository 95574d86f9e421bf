// Conversion between Python objects and values, both ways without recursion,
// so any depth the engine accepts crosses the boundary. Inbound gives the
// value that the host's json.dumps (with the package's hook) read by the
// strict JSON reader would give; outbound gives the objects json.loads would
// give, with the interchange markers rebuilt as their Python objects.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"
#include "py.hpp"

namespace lorvex {

enum class InboundFailure {
    // A Python exception is set: the host's own, or ValueError with the
    // reader's text for what the strict reader refuses.
    Raised,
    // Nested deeper than the engine evaluates; no Python exception is set.
    TooDeep,
    // A signal handler raised while converting; its exception is set.
    Interrupted,
};

// Texts that live for one call, packed one after another: the numbers of a
// payload borrow their texts from here instead of each holding a node, so
// converting, reading and dropping a million of them touches no counts.
// It must outlive every value of the call (declared before them).
//
// It also holds, for the call, the exact ASCII strs whose Strings borrow
// their characters where they lie (`Value::host_text`), so that the
// conversion back hands the caller's own str out for a text that went
// through unchanged.
class CallTexts {
public:
    CallTexts() = default;
    CallTexts(const CallTexts&) = delete;
    CallTexts& operator=(const CallTexts&) = delete;
    ~CallTexts();

    // A copy of `text` that lives as long as this store.
    std::string_view keep(std::string_view text);
    // The String of an exact str whose UTF-8 form is its own ASCII data,
    // `text`, borrowed where it lies; null when the str does not lie so.
    std::optional<Value> hold_str(PyObject* str, std::string_view text);
    // The str a host text was made from; it lives as long as the store
    // that made the value.
    static PyObject* object_of(const Value& host_text);

private:
    static constexpr std::size_t kChunkBytes = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::vector<std::unique_ptr<char[]>> long_texts_;
    std::size_t used_ = kChunkBytes;
    std::vector<PyObject*> held_;
};

// `name` is the argument's name, which a refusal's path begins with.
// `text_bytes`, when given, receives the size of the JSON text that
// json.dumps would have written. With `texts`, number leaves borrow their
// texts from it.
std::expected<Value, InboundFailure> to_value_from_python(PyObject* object, std::string_view name,
                                                          std::size_t* text_bytes = nullptr,
                                                          CallTexts* texts = nullptr);

// The engine's error for a payload or vars (`what`) nested too deeply.
EvalError too_deep_input_error(std::string_view what);

// Whether the exception set by a failed conversion must reach the caller as
// it is, never a refusal or a fallback run: a signal handler's exception, or
// any exception that does not derive from Exception (KeyboardInterrupt,
// SystemExit, ...).
bool must_propagate(InboundFailure failure);

// Raises the ValueError of JSON text that the strict reader refused.
void raise_value_error(const EvalError& reader_error);

// New references, or null with the error set. A result value is converted
// marker-aware; a plain value (a type descriptor) with every object a dict.
py::Ref to_python_result(const Value& value);
py::Ref to_python_plain(const Value& value);
// A result the run did not look at for function values (its
// `host_refuses_functions`), converted as to_python_result and refused as
// `refuse_function_values` refuses it: then null, no Python error set, and
// the refusal in `refusal`. Only a result that holds a marker (the one
// shape a function value takes) is walked again for that. The parts of the
// value that nothing else holds are freed as they are converted.
py::Ref to_python_result_refusing_functions(Value value, std::optional<EvalError>& refusal);

std::string normalize_utc_suffix(std::string_view text);

}  // namespace lorvex
