// Small owning helpers over the interpreter's limited C API.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lorvex::py {

// An owned (strong) reference; null means "no object" or "an error is set",
// as the function that produced it documents.
class Ref {
public:
    Ref() = default;
    static Ref steal(PyObject* object) { return Ref(object); }
    static Ref borrow(PyObject* object) {
        Py_XINCREF(object);
        return Ref(object);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        Ref moved(std::move(other));
        std::swap(object_, moved.object_);
        return *this;
    }
    ~Ref() { Py_XDECREF(object_); }

    PyObject* get() const { return object_; }
    PyObject* release() { return std::exchange(object_, nullptr); }
    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit Ref(PyObject* object) : object_(object) {}
    PyObject* object_ = nullptr;
};

// Pauses the garbage collector for its lifetime (restored only if it was on).
class PausedCollection {
public:
    PausedCollection() : was_enabled_(PyGC_Disable() == 1) {}
    PausedCollection(const PausedCollection&) = delete;
    PausedCollection& operator=(const PausedCollection&) = delete;
    ~PausedCollection() {
        if (was_enabled_) PyGC_Enable();
    }

private:
    bool was_enabled_;
};

// A Python exception taken out of the interpreter's error indicator, to be
// raised later (or dropped).
struct Exception {
    Ref type;
    Ref value;
    Ref traceback;
};

// Takes the current error out of the indicator, normalised; the indicator
// must be set.
Exception fetch_exception();
// Puts the exception back into the indicator (raises it).
void restore_exception(Exception exception);
// An exception whose value is the given instance.
Exception exception_from_instance(Ref instance);

// An instance of `type` built with one str argument; on failure, null with
// the error set.
Ref make_exception_instance(PyObject* type, std::string_view text);
// Raises `type` with the text as its one argument.
void raise_text(PyObject* type, std::string_view text);

Ref new_str(std::string_view text);
// `str(object)` as UTF-8; empty when that fails, never fails itself.
std::string text_of(PyObject* object);
// The UTF-8 text of a str (valid while the str lives); none with the error set.
std::optional<std::string_view> utf8_of(PyObject* str);
// `module.attribute` through a fresh import; null with the error set.
Ref import_attribute(const char* module, const char* attribute);
// The qualified name of an object's type, for messages; never fails.
std::string type_name_of(PyObject* object);
// The name of an object's type as the interpreter's own messages give it
// (module-qualified for a type defined in C outside builtins); never fails.
std::string type_display_name_of(PyObject* object);

}  // namespace lorvex::py
