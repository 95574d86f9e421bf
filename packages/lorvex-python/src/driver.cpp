// The execute driver: decide whether the native engine serves the call,
// convert the inputs, run the pipeline and convert the result back; anything
// refused or failed goes to the legacy fallback.
#include <array>
#include <cstddef>

#if defined(__GLIBC__)
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#endif

#include "arguments.hpp"
#include "boundary.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "formats/payload.hpp"
#include "lorvex/engine.hpp"
#include "native_support.hpp"
#include "signals.hpp"

namespace lorvex {

namespace {

constexpr std::array<const char*, 3> kExecutePositional{"script_source", "payload", "vars"};
constexpr std::array<const char*, 3> kExecuteKeywordOnly{"payload_format",
                                                         "payload_format_options",
                                                         "render_output"};
constexpr CallSignature kExecuteSignature{"NativeDataWeaveRuntime.execute()", kExecutePositional,
                                          2, kExecuteKeywordOnly};

// Texts from this size on make a run large.
constexpr std::size_t kLargeRunTextBytes = std::size_t{4} << 20;
// What a large call may add to the process's resident memory and keep: the
// allocator's own ceiling for what it keeps at the top of its heap. A run of
// a few megabytes frees a few tens of them, which the next run of its size
// takes again; handed back, every page of it would be faulted in afresh per
// call.
constexpr std::size_t kKeptFreeBytes = std::size_t{64} << 20;

// Hands the memory of a large run back to the system once its values are
// gone. The allocator keeps freed memory for reuse, and memory that the
// interpreter's own allocator cannot reuse would leave the process holding
// several times the document's size after every large run.
class ReleaseAfterLargeRun {
public:
    ReleaseAfterLargeRun() = default;
    ReleaseAfterLargeRun(const ReleaseAfterLargeRun&) = delete;
    ReleaseAfterLargeRun& operator=(const ReleaseAfterLargeRun&) = delete;
    ~ReleaseAfterLargeRun() {
        // At the end of the call only what passes the allocator's ceiling.
        if (large_ && (grew_little() || holds_little_free())) large_ = false;
        release_now();
    }
    void note_text(std::size_t bytes) {
        if (large_ || bytes < kLargeRunTextBytes) return;
        large_ = true;
        resident_at_start_ = resident_bytes();
    }
    // Also called once the run's document is gone and before its rendered
    // text is copied into a Python str, so the copy can reuse that memory
    // instead of adding to the peak.
    void release_now() {
#if defined(__GLIBC__)
        if (large_) malloc_trim(0);
#endif
        large_ = false;
    }
    // Ctrl-C: the caller wants control back now, and giving memory back to
    // the system takes as long as a large read; the next large run does it.
    void skip() { large_ = false; }

private:
    // What the allocator kept can only have passed its ceiling if the process
    // grew by as much during the call. Asked of the kernel first: the
    // allocator's own statistics walk every free chunk, tens of milliseconds
    // after a run of 100k records.
    bool grew_little() const {
        std::size_t now = resident_bytes();
        return now != 0 && resident_at_start_ != 0 && now <= resident_at_start_ + kKeptFreeBytes;
    }

    // The process's resident bytes, 0 when unknown.
    // Out of line: its buffer stays off the frame that runs the call.
    [[gnu::noinline]] static std::size_t resident_bytes() {
#if defined(__GLIBC__)
        int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 0;
        char text[128];
        ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (got <= 0) return 0;
        text[got] = '\0';
        // "size resident shared ...", in pages.
        const char* at = text;
        while (*at && *at != ' ') ++at;
        if (*at != ' ') return 0;
        std::size_t pages = 0;
        bool any = false;
        for (++at; *at >= '0' && *at <= '9'; ++at, any = true)
            pages = pages * 10 + static_cast<std::size_t>(*at - '0');
        long page = ::sysconf(_SC_PAGESIZE);
        return any && page > 0 ? pages * static_cast<std::size_t>(page) : 0;
#else
        return 0;
#endif
    }

    static bool holds_little_free() {
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 33)
        return mallinfo2().fordblks <= kKeptFreeBytes;
#else
        return false;
#endif
    }

    bool large_ = false;
    std::size_t resident_at_start_ = 0;
};

// The text of a payload that names its format, where it can be read in
// place: an ASCII str (its UTF-8 form is its own data) or bytes that are
// UTF-8 throughout. Others go through the ordinary conversion, which also
// names a byte that is not UTF-8.
std::optional<std::string_view> in_place_payload_text(const ExecuteCall& call) {
    if (!call.payload_format) return std::nullopt;
    if (PyBytes_CheckExact(call.payload)) {
        char* data = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(call.payload, &data, &size) != 0) {
            PyErr_Clear();
            return std::nullopt;
        }
        std::string_view text(data, static_cast<std::size_t>(size));
        if (!is_utf8_text(text)) return std::nullopt;
        return text;
    }
    if (!PyUnicode_CheckExact(call.payload)) return std::nullopt;
    py::Ref ascii = py::Ref::steal(PyObject_CallMethod(call.payload, "isascii", nullptr));
    if (!ascii) {
        PyErr_Clear();
        return std::nullopt;
    }
    if (ascii.get() != Py_True) return std::nullopt;
    std::optional<std::string_view> text = py::utf8_of(call.payload);
    if (!text) PyErr_Clear();
    return text;
}

// The call itself; every value of the run is freed by the time it returns.
PyObject* run_call(RuntimeState& state, const ExecuteCall& call, SignalCheck& signals,
                   ReleaseAfterLargeRun& release) {
    // Before every value of the call, which may borrow texts from it (a
    // stopped teardown's leftovers never read a borrowed text).
    CallTexts texts;
    auto refuse = [&](std::string_view reason) { return refuse_call(state, call, reason); };
    auto hand_over = [&](py::Exception error) {
        return hand_over_failure(state, call, std::move(error));
    };

    // A failed conversion of `what`: a signal handler's exception, or one that
    // does not derive from Exception, reaches the caller as it is; a value
    // nested too deeply hands over the engine's depth error; any other
    // exception is refused (`refuse_raised`) or handed over.
    auto conversion_failed = [&](InboundFailure failure, std::string_view what,
                                 bool refuse_raised) -> PyObject* {
        if (must_propagate(failure)) return nullptr;
        if (failure == InboundFailure::TooDeep) {
            py::Ref error = make_evaluation_error(format_eval_error(too_deep_input_error(what)));
            if (!error) return nullptr;
            return hand_over(py::exception_from_instance(std::move(error)));
        }
        if (refuse_raised) {
            py::Exception raised = py::fetch_exception();
            return refuse(std::string(what) + " cannot become a DataWeave value: " +
                          py::text_of(raised.value.get()));
        }
        return hand_over(py::fetch_exception());
    };

    // Options, format and output directive are checked on keys and raw text
    // before the payload is converted.
    std::optional<Value> options;
    if (call.payload_format_options) {
        std::expected<Value, InboundFailure> converted =
            to_value_from_python(call.payload_format_options, "payload_format_options");
        if (!converted) return conversion_failed(converted.error(), "payload_format_options", false);
        options = std::move(*converted);
        if (auto reason = refuse_payload_options(*options, call.payload_format))
            return refuse(*reason);
        if (auto wrong = check_payload_option_values(*options)) {
            py::raise_text(PyExc_ValueError, *wrong);
            return nullptr;
        }
    }
    if (call.payload_format)
        if (auto reason = refuse_payload_format(*call.payload_format)) return refuse(*reason);
    if (auto reason = refuse_script_output(call.script)) return refuse(*reason);

    // Reading the payload answers Ctrl-C as the run does.
    std::size_t payload_text_bytes = 0;
    EvalResult<std::optional<Value>> input;
    if (std::optional<std::string_view> text = in_place_payload_text(call)) {
        // Read where it lies: a copy would add the whole text to the peak.
        // The caller's str or bytes (immutable) outlives the run and every
        // value of it (results are converted before this call returns), so
        // leaves may point into it.
        payload_text_bytes = text->size();
        release.note_text(payload_text_bytes);
        input = read_payload_text(*text, *call.payload_format, options, LeafTexts::Borrow,
                                  signals.interrupt_check());
    } else {
        std::expected<Value, InboundFailure> payload =
            to_value_from_python(call.payload, "payload", &payload_text_bytes, &texts);
        release.note_text(payload_text_bytes);
        if (!payload) return conversion_failed(payload.error(), "payload", true);
        input = read_payload(std::move(*payload), call.payload_format, options,
                             signals.interrupt_check());
    }
    if (signals.tripped()) {
        release.skip();
        signals.raise();
        return nullptr;
    }
    if (input && !*input)
        return refuse("payload_format '" + std::string(call.payload_format.value_or("")) +
                      "' has no native reader");
    if (!input) {
        py::Ref error = make_evaluation_error(format_eval_error(input.error()));
        if (!error) return nullptr;
        return hand_over(py::exception_from_instance(std::move(error)));
    }

    EvalResult<Value> result;
    if (call.vars) {
        std::expected<Value, InboundFailure> vars =
            to_value_from_python(call.vars, "vars", nullptr, &texts);
        if (!vars) return conversion_failed(vars.error(), "vars", false);
        result = execute_script_with_vars(call.script, std::move(**input), std::move(*vars),
                                          call.render_output, payload_text_bytes,
                                          signals.interrupt_check(), state.max_values, true);
    } else {
        result = execute_script(call.script, std::move(**input), call.render_output,
                                payload_text_bytes, signals.interrupt_check(), state.max_values,
                                true);
    }
    // Whatever the run answered after a signal handler raised, the caller
    // gets that exception: no fallback, and the engine tag keeps its value.
    if (signals.tripped()) {
        release.skip();
        signals.raise();
        return nullptr;
    }
    if (!result) return hand_over(to_python_exception(result.error(), call.script));

    if (result->is_string()) {
        release.release_now();
        release.note_text(result->text().size());
    }
    // The conversion refuses a function value as the run would have: a
    // failed run. Any other conversion failure is the caller's answer, no
    // fallback.
    std::optional<EvalError> refusal;
    py::Ref converted = to_python_result_refusing_functions(std::move(*result), refusal);
    if (refusal) return hand_over(to_python_exception(*refusal, call.script));
    set_last_execution_engine(state, kEngineNativeCore);
    return converted.release();
}

PyObject* execute_with_fallback(RuntimeState& state, const ExecuteCall& call) {
    SignalCheck signals;
    // Before the run's values, so that it acts after every one is freed.
    ReleaseAfterLargeRun release;
    // A large document takes a good part of a second to free: on Ctrl-C
    // what is left of it waits for the next call, which frees it first (and
    // itself answers Ctrl-C meanwhile).
    TeardownInterrupts teardown(signals.teardown_check());
    PyObject* result = free_left_values() ? run_call(state, call, signals, release) : nullptr;
    if (teardown.stopped()) release.skip();
    // A handler that raised while the run's values were freed ends the call
    // as it would have right after it.
    if (signals.pending()) {
        Py_XDECREF(result);
        signals.raise();
        return nullptr;
    }
    return result;
}

}  // namespace

PyObject* run_execute_method(PyObject* self, PyObject* args, PyObject* kwargs) {
    return run_method_boundary([&]() -> PyObject* {
        std::array<PyObject*, 6> slots{};
        if (!parse_call_arguments(kExecuteSignature, args, kwargs, slots)) return nullptr;
        ExecuteCall call;
        std::optional<std::string_view> script = read_str_argument(slots[0], "script_source");
        if (!script) return nullptr;
        call.script = *script;
        call.payload = slots[1];
        call.vars = none_as_absent(slots[2]);
        if (PyObject* format = none_as_absent(slots[3])) {
            call.payload_format = read_str_argument(format, "payload_format");
            if (!call.payload_format) return nullptr;
        }
        call.payload_format_options = none_as_absent(slots[4]);
        if (slots[5]) {
            std::optional<bool> render = read_bool_argument(slots[5], "render_output");
            if (!render) return nullptr;
            call.render_output = *render;
        }
        RuntimeBorrow borrow = borrow_runtime(self);
        if (!borrow) return nullptr;
        return execute_with_fallback(*borrow.state(), call);
    });
}

}  // namespace lorvex
