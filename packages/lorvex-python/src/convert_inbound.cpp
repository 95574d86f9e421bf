// Python objects to values, giving exactly the value that json.dumps (with
// the package's hook, the host's defaults otherwise) read back by the strict
// JSON reader gives, without writing that text and without recursion: the
// checks, their order and the errors are json.dumps's, the refusals the
// reader's (at the column where the text would have held them), and depth
// is bounded by the engine's own bound instead of the reader's.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert.hpp"
#include "lorvex/markers.hpp"
#include "core/evaluator.hpp"
#include "core/shared_texts.hpp"
#include "formats/json_stream.hpp"
#include "numbers.hpp"

namespace lorvex {

namespace {

constexpr unsigned kNodesBetweenSignalChecks = 4096;
// Longer texts are read in place or through one UTF-8 copy, not code point by code point.
constexpr Py_ssize_t kShortTextChars = 4096;
// Texts up to this long are copied out through a buffer on the stack.
constexpr Py_ssize_t kStackChars = 128;

constexpr char kHexDigits[] = "0123456789abcdef";

// "00" to "99", each number's two digits at twice its place.
constexpr auto kTwoDigits = [] {
    std::array<char, 200> digits{};
    for (unsigned i = 0; i < 100; ++i) {
        digits[2 * i] = static_cast<char>('0' + i / 10);
        digits[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return digits;
}();

// The length json.dumps (ensure_ascii) gives a code point inside a string.
constexpr std::size_t escaped_length(char32_t c) {
    if (c == '"' || c == '\\' || c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f')
        return 2;
    if (c < 0x20) return 6;
    if (c < 0x80) return 1;
    return c < 0x10000 ? 6 : 12;
}

// escaped_length of each ASCII character, looked up per character of a text.
constexpr auto kAsciiEscapedLength = [] {
    std::array<unsigned char, 0x80> lengths{};
    for (char32_t c = 0; c < 0x80; ++c) lengths[c] = static_cast<unsigned char>(escaped_length(c));
    return lengths;
}();

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_high_surrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The escaped length of UTF-8 text (valid, without surrogates).
std::size_t escaped_length_of_utf8(std::string_view text) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            length += escaped_length(c);
            ++i;
        } else if (c < 0xE0) {
            length += 6;
            i += 2;
        } else if (c < 0xF0) {
            length += 6;
            i += 3;
        } else {
            length += 12;
            i += 4;
        }
    }
    return length;
}

// Bookkeeping of one container being converted.
struct Frame {
    bool is_object = false;
    py::Ref source;      // the list or tuple, or the dict
    py::Ref items;       // a dict subclass's items() list
    Py_ssize_t position = 0;
    Py_ssize_t dict_size = 0;  // an exact dict's size when entered
    std::uint64_t python_runs_at_push = 0;
    std::uint64_t signal_checks_at_push = 0;
    bool first = true;
    bool plain_keys = true;  // every key so far an exact str, so unique
    Array array;
    ObjectMap map;
    std::optional<Key> key;  // the key of the value in progress
    bool is_tuple = false;
    std::size_t marks_begin = 0;  // where this frame's objects start in the path's marks
    // Levels a caller sees in this container: none in the stored form of a
    // date, binary or repeated-keys object the hook made, one otherwise.
    std::uint32_t levels = 1;
    // Whether the containers inside are stored form too (the hook's pair
    // list and bytes list, the pair list's pairs).
    bool holds_stored_form = false;
};

// What a str met before converted to: records repeat their keys and many of
// their texts as the very same str objects. A slot holds its object, so no
// other str can take its address while the conversion runs, and keeps its
// first one: replacing it would drop the old object, long out of the cache,
// for every str met once.
template <class Converted>
class StrObjectCache {
public:
    struct Slot {
        py::Ref object;
        Converted converted;
        std::size_t columns = 0;
    };
    Slot& slot_for(PyObject* str) {
        // Made at the first str: most payloads are small, and many have none.
        if (slots_.empty()) slots_.resize(kSlots);
        auto address = reinterpret_cast<std::uintptr_t>(str);
        return slots_[((address >> 4) ^ (address >> 13)) & (kSlots - 1)];
    }

private:
    static constexpr std::size_t kSlots = 1024;
    std::vector<Slot> slots_;
};

class InboundConverter {
public:
    InboundConverter(py::Ref hook, std::string_view root_name, CallTexts* texts)
        : hook_(std::move(hook)), texts_(texts), root_name_(root_name) {}

    std::expected<Value, InboundFailure> convert(PyObject* root) {
        column_ = 1;
        if (!visit(root)) return std::unexpected(failure_);
        while (!result_) {
            // Held while it is read: a subclass's methods, the hook, a
            // finalizer run by a collection may empty its container.
            py::Ref child = std::move(pending_);
            if (!child) {
                // Before a child is taken: a signal handler may change the containers.
                if (++visited_ % kNodesBetweenSignalChecks == 0) {
                    ++signal_checks_;
                    if (PyErr_CheckSignals() != 0) {
                        failure_ = InboundFailure::Interrupted;
                        return std::unexpected(failure_);
                    }
                }
                if (!next_child(stack_.back(), child)) return std::unexpected(failure_);
                if (!child) {
                    if (!finish_frame()) return std::unexpected(failure_);
                    continue;
                }
            }
            if (!visit(child.get())) return std::unexpected(failure_);
        }
        return std::move(*result_);
    }

    // The size of the text json.dumps would have written.
    std::size_t text_bytes() const { return column_ - 1; }

private:
    bool raised() {
        failure_ = InboundFailure::Raised;
        return false;
    }

    // The reader's refusal of the text at the current column.
    bool refuse_at(std::size_t column, std::string_view reason) {
        py::raise_text(PyExc_ValueError, std::string(reason) + " at line 1 column " +
                                             std::to_string(column));
        return raised();
    }

    bool deliver(Value value) {
        if (stack_.empty()) {
            result_ = std::move(value);
            return true;
        }
        Frame& frame = stack_.back();
        if (!frame.is_object) {
            frame.array.push_back(std::move(value));
        } else if (frame.plain_keys) {
            frame.map.append_unique(std::move(*frame.key), std::move(value));
        } else {
            frame.map.insert(std::move(*frame.key), std::move(value));
        }
        return true;
    }

    bool is_marked(PyObject* object) const {
        for (const py::Ref& mark : marks_)
            if (mark.get() == object) return true;
        for (const py::Ref& mark : chain_)
            if (mark.get() == object) return true;
        return false;
    }

    bool circular() {
        py::raise_text(PyExc_ValueError, "Circular reference detected");
        return raised();
    }

    // One value, held by the caller: a leaf is delivered at once, a
    // container pushes a frame; any other object is replaced by what the
    // hook makes of it.
    bool visit(PyObject* o) {
        chain_.clear();
        py::Ref replaced;  // what the hook answered, held while it is converted
        auto held = [&] { return replaced ? std::move(replaced) : py::Ref::borrow(o); };
        while (true) {
            // Exact types first: a type test that admits subclasses is a
            // function call under the stable ABI.
            PyTypeObject* type = Py_TYPE(o);
            if (type == &PyDict_Type) {
                if (Py_ssize_t size = replaced ? 0 : flat_size(o)) return visit_flat_dict(o, size);
                return push(held(), true, replaced.get() != nullptr);
            }
            if (type == &PyList_Type) return push(held(), false, replaced.get() != nullptr);
            if (type == &PyUnicode_Type) return visit_str(o);
            if (type == &PyLong_Type) return visit_int(o);
            if (type == &PyFloat_Type) return visit_float(o);
            if (o == Py_None) return leaf_word("null", Value::null());
            if (o == Py_True) return leaf_word("true", Value::boolean(true));
            if (o == Py_False) return leaf_word("false", Value::boolean(false));
            // json.dumps's order, so a subclass reads as its first base here.
            if (PyUnicode_Check(o)) return visit_str(o);
            if (PyLong_Check(o)) return visit_int(o);
            if (PyFloat_Check(o)) return visit_float(o);
            bool is_list = PyList_Check(o) || PyTuple_Check(o);
            if (is_list || PyDict_Check(o)) return push(held(), !is_list, replaced.get() != nullptr);
            if (!replaced) {
                std::optional<bool> temporal = visit_plain_temporal(o);
                if (temporal) return *temporal;
            }
            if (is_marked(o)) return circular();
            // A hook that keeps answering with new objects would never end.
            if (chain_.size() >= static_cast<std::size_t>(kMaxEvalDepth)) {
                failure_ = InboundFailure::TooDeep;
                return false;
            }
            chain_.push_back(held());
            ++python_runs_;
            replaced = py::Ref::steal(PyObject_CallFunctionObjArgs(hook_.get(), o, nullptr));
            if (!replaced) return raised();
            if (std::optional<std::string_view> text = hook_number_text(replaced.get()))
                return visit_number_text(*text);
            o = replaced.get();
        }
    }

    // An exact date, or an exact datetime naive or in UTC: the value the
    // hook's stored form gives, made without calling it (payloads hold
    // these by the thousand). The fields come from the pickled state, one
    // call where `isoformat` formats through printf; the text is the one
    // `isoformat` writes, and the columns those of the form's JSON text.
    // Anything else, a subclass included, is the hook's.
    std::optional<bool> visit_plain_temporal(PyObject* o) {
        if (!temporal_types_) {
            temporal_types_ = true;
            datetime_type_ = py::import_attribute("datetime", "datetime");
            date_type_ = py::import_attribute("datetime", "date");
            py::Ref timezone = py::import_attribute("datetime", "timezone");
            if (timezone) utc_ = py::Ref::steal(PyObject_GetAttrString(timezone.get(), "utc"));
            reduce_name_ = py::Ref::steal(PyUnicode_InternFromString("__reduce__"));
            if (!datetime_type_ || !date_type_ || !utc_ || !reduce_name_) {
                PyErr_Clear();
                datetime_type_ = py::Ref();
            }
        }
        if (!datetime_type_) return std::nullopt;
        auto type = reinterpret_cast<PyObject*>(Py_TYPE(o));
        bool is_datetime = type == datetime_type_.get();
        if (!is_datetime && type != date_type_.get()) return std::nullopt;
        py::Ref reduced =
            py::Ref::steal(PyObject_CallMethodObjArgs(o, reduce_name_.get(), nullptr));
        if (!reduced) return raised();
        // (type, (state,)) or (type, (state, tzinfo)); the state's bytes are
        // the year (two bytes), month, day and, for a datetime, hour,
        // minute, second and microsecond (three bytes).
        PyObject* arguments = PyTuple_Check(reduced.get()) && PyTuple_Size(reduced.get()) == 2
                                  ? PyTuple_GetItem(reduced.get(), 1)
                                  : nullptr;
        Py_ssize_t count = arguments && PyTuple_Check(arguments) ? PyTuple_Size(arguments) : 0;
        PyObject* state = count >= 1 ? PyTuple_GetItem(arguments, 0) : nullptr;
        Py_ssize_t expected = is_datetime ? 10 : 4;
        if (!state || !PyBytes_Check(state) || PyBytes_Size(state) != expected ||
            count > (is_datetime ? 2 : 1)) {
            PyErr_Clear();
            return std::nullopt;
        }
        bool in_utc = count == 2;
        if (in_utc && PyTuple_GetItem(arguments, 1) != utc_.get()) return std::nullopt;
        auto* b = reinterpret_cast<const unsigned char*>(PyBytes_AsString(state));
        if (!b) {
            PyErr_Clear();
            return std::nullopt;
        }
        // Written into a buffer of the longest text ("yyyy-mm-ddThh:mm:ss.ffffffZ"),
        // and kept unshared: each instant is met about once, so a table
        // lookup would only miss.
        char text[27];
        std::size_t size = 0;
        // Two digits at a time from a table, and the hundreds by a multiply
        // (exact for any 32-bit value): the compiler divides on this path,
        // and a division per digit cost more than the rest of the text.
        auto div100 = [](unsigned value) {
            return static_cast<unsigned>((std::uint64_t{value} * 0x51EB851Fu) >> 37);
        };
        auto two = [&](unsigned value) {
            std::memcpy(text + size, &kTwoDigits[2 * (value - 100 * div100(value))], 2);
            size += 2;
        };
        unsigned year = b[0] * 256u + b[1];
        two(div100(year));
        two(year);
        text[size++] = '-';
        // The top bit of a datetime's month is its fold, which the text does not show.
        two(b[2] & 0x7Fu);
        text[size++] = '-';
        two(b[3]);
        std::string_view kind = "date";
        if (is_datetime) {
            kind = "datetime";
            text[size++] = 'T';
            two(b[4]);
            text[size++] = ':';
            two(b[5]);
            text[size++] = ':';
            two(b[6]);
            unsigned micros = (b[7] * 256u + b[8]) * 256u + b[9];
            if (micros != 0) {
                text[size++] = '.';
                two(div100(div100(micros)));
                two(div100(micros));
                two(micros);
            }
            if (in_utc) text[size++] = 'Z';
        }
        // {"__lorvex_temporal": "<kind>", "value": "<text>"}, as json.dumps writes it.
        constexpr std::string_view kValueKey = "value";
        column_ += 1 + (kTemporalKey.size() + 4) + (kind.size() + 2) + 2 + (kValueKey.size() + 4) +
                   (size + 2) + 1;
        chain_.clear();
        Value& kind_value = is_datetime ? datetime_kind_ : date_kind_;
        if (kind_value.is_null()) kind_value = leaves_.string(kind);
        ObjectMap map;
        map.reserve(2);
        const TemporalMarkerKeys& keys = temporal_marker_keys();
        map.append_unique(keys.kind, kind_value);
        map.append_unique(keys.value, Value::string(std::string_view(text, size), leaves_.arena()));
        // Its keys are a date marker's, never a repeated-keys marker's: nothing to adopt.
        return deliver(Value::object(std::move(map), leaves_.arena()));
    }

    // A str, an int or a float, subclasses as their base: json.dumps reads
    // the text, the value, not what a subclass's methods say.
    bool visit_str(PyObject* o) {
        ++column_;  // the opening quote, before any refusal's column
        std::optional<Value> text = str_value(o);
        if (!text) return false;
        ++column_;
        chain_.clear();
        return deliver(std::move(*text));
    }

    bool visit_int(PyObject* o) {
        int overflow = 0;
        long long n = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (overflow == 0) {
            if (n == -1 && PyErr_Occurred()) return raised();
            // Most ints fit: their text is written here, with no reading back.
            chain_.clear();
            return deliver(int_leaf(n));
        }
        text_.clear();
        if (!append_int_text(text_, o)) return raised();
        column_ += text_.size();
        chain_.clear();
        return deliver(number_leaf(text_));
    }

    // Most ints fit 64 bits: their text is written here, with no reading back.
    Value int_leaf(long long n) {
        char buffer[24];
        char* end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
        std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
        column_ += text.size();
        if (!texts_) return leaves_.text(ValueKind::Number, text);
        // Only the table's range (below) is looked up: most ids and counts lie past it.
        if (n >= -1024 && n <= 4095)
            if (std::optional<Value> small = Value::table_integer(text)) return std::move(*small);
        return Value::borrowed_text(ValueKind::Number, texts_->keep(text));
    }

    Value number_leaf(std::string_view text) {
        if (!texts_) return leaves_.text(ValueKind::Number, text);
        // The table's small integers (-1024 to 4095) hold no text of their own either.
        if (text.size() <= 5)
            if (std::optional<Value> small = Value::table_integer(text)) return std::move(*small);
        return Value::borrowed_text(ValueKind::Number, texts_->keep(text));
    }

    // The hook's answer for an exact number JSON cannot hold as such (a
    // Decimal): {"__lorvex_number": its text}. Only an answer of the hook
    // is read so, and only a JSON number's text.
    static std::optional<std::string_view> hook_number_text(PyObject* answer) {
        if (!PyDict_CheckExact(answer) || PyDict_Size(answer) != 1) return std::nullopt;
        PyObject* text = PyDict_GetItemString(answer, "__lorvex_number");
        if (!text || !PyUnicode_CheckExact(text)) return std::nullopt;
        std::optional<std::string_view> utf8 = py::utf8_of(text);
        bool integer = false;
        if (!utf8 || !is_json_number(*utf8, integer)) {
            PyErr_Clear();
            return std::nullopt;
        }
        return utf8;
    }

    bool visit_number_text(std::string_view text) {
        column_ += text.size();
        chain_.clear();
        return deliver(number_leaf(text));
    }

    bool visit_float(PyObject* o) {
        double x = PyFloat_AsDouble(o);
        if (!std::isfinite(x)) {
            // json.dumps writes NaN, Infinity or -Infinity, which the reader
            // refuses at a column no caller could place: the refusal names
            // the value and its path instead.
            std::string_view shown = std::isnan(x) ? "nan" : x < 0 ? "-inf" : "inf";
            py::raise_text(PyExc_ValueError, "float " + std::string(shown) + " at " + path_text() +
                                                 " is not a DataWeave Number, which is finite");
            return raised();
        }
        text_.clear();
        append_float_repr(text_, x);
        column_ += text_.size();
        chain_.clear();
        return deliver(number_leaf(text_));
    }

    // Where the value in progress lies, as a Python subscript of the root.
    // A DWObject's stored form shows as the key of the pair: the marker's
    // own keys and its list of pairs are no place a caller could name.
    std::string path_text() const {
        std::string path(root_name_);
        for (const Frame& frame : stack_) {
            if (frame.levels == 0 || frame.holds_stored_form) {
                const Value* pair_key = frame.is_object ? frame.map.find("key") : nullptr;
                if (frame.levels == 0 && pair_key && pair_key->is_string()) {
                    path += '[';
                    if (!append_json_string_literal(path, pair_key->text(), false)) path += "...";
                    path += ']';
                }
                continue;
            }
            if (frame.is_object && frame.key) {
                path += '[';
                if (!append_json_string_literal(path, std::string_view(*frame.key), false))
                    path += "...";
                path += ']';
            } else if (!frame.is_object) {
                path += '[' + std::to_string(frame.array.size()) + ']';
            }
        }
        return path;
    }

    bool leaf_word(std::string_view word, Value value) {
        column_ += word.size();
        chain_.clear();
        return deliver(std::move(value));
    }

    // `from_hook`: the container is what the hook made of an object JSON
    // cannot hold.
    bool push(py::Ref object, bool is_object, bool from_hook) {
        PyObject* o = object.get();
        // The sizes json.dumps reads: a subclass's __len__ is not asked.
        bool is_tuple = !is_object && !PyList_Check(o);
        Py_ssize_t size = is_object ? PyDict_Size(o) : is_tuple ? PyTuple_Size(o) : PyList_Size(o);
        if (size < 0) return raised();
        // Depth counts what a caller sees: a DWObject is one object, a date
        // or a binary a scalar, whatever their stored forms nest.
        std::uint32_t levels = 1;
        bool holds_stored_form = false;
        if (from_hook) {
            levels = is_object && PyDict_CheckExact(o) &&
                             PyDict_GetItemString(o, kObjectPairsKey.data()) != nullptr
                         ? 1
                         : 0;
            holds_stored_form = true;
        } else if (!stack_.empty() && stack_.back().holds_stored_form) {
            levels = 0;
            holds_stored_form = !is_object;
        }
        // An empty container is a level too, as for the reader.
        if (visible_depth_ + levels > static_cast<std::size_t>(kMaxEvalDepth)) {
            failure_ = InboundFailure::TooDeep;
            return false;
        }
        if (size == 0) {
            column_ += 2;
            chain_.clear();
            return deliver(is_object ? Value::object() : Value::array());
        }
        if (is_marked(o)) return circular();
        if (!open_frame(std::move(object), is_object, is_tuple, size, levels, holds_stored_form))
            return false;
        ++column_;
        return true;
    }

    // The frame of a container whose checks passed; null with the error set.
    Frame* open_frame(py::Ref object, bool is_object, bool is_tuple, Py_ssize_t size,
                      std::uint32_t levels, bool holds_stored_form) {
        PyObject* o = object.get();
        // Built in place; a failure below abandons the whole conversion.
        Frame& frame = stack_.emplace_back();
        frame.is_object = is_object;
        frame.is_tuple = is_tuple;
        frame.levels = levels;
        frame.holds_stored_form = holds_stored_form;
        frame.python_runs_at_push = python_runs_;
        frame.signal_checks_at_push = signal_checks_;
        visible_depth_ += levels;
        frame.marks_begin = marks_.size();
        for (py::Ref& replaced : chain_) marks_.push_back(std::move(replaced));
        chain_.clear();
        marks_.push_back(py::Ref::borrow(o));
        if (is_object && !PyDict_CheckExact(o)) {
            // json.dumps reads a dict subclass through its items().
            ++python_runs_;
            frame.items = py::Ref::steal(PyMapping_Items(o));
            if (!frame.items) {
                raised();
                return nullptr;
            }
        }
        frame.dict_size = size;
        if (is_object) frame.map.reserve(static_cast<std::size_t>(size));
        else frame.array.reserve(static_cast<std::size_t>(size));
        frame.source = std::move(object);
        return &frame;
    }

    // The size of an exact dict that visit_flat_dict may read, else 0: one
    // whose frame would pass push's checks as a plain object, and that is
    // read whole before the next check for signals falls due.
    Py_ssize_t flat_size(PyObject* o) {
        if (!stack_.empty() && stack_.back().holds_stored_form) return 0;
        Py_ssize_t size = PyDict_Size(o);
        if (size <= 0) return 0;
        if (visible_depth_ + 1 > static_cast<std::size_t>(kMaxEvalDepth)) return 0;
        unsigned to_check = kNodesBetweenSignalChecks - visited_ % kNodesBetweenSignalChecks;
        if (to_check <= static_cast<unsigned>(size) + 1) return 0;
        return is_marked(o) ? 0 : size;
    }

    // A leaf of an exact type, made without Python code running; false for
    // anything else (a container, a subclass, an int past 64 bits, a
    // float JSON cannot write), which then takes the general road.
    std::optional<Value> flat_leaf(PyObject* o) {
        PyTypeObject* type = Py_TYPE(o);
        if (type == &PyUnicode_Type) {
            ++column_;
            std::optional<Value> text = str_value(o);
            ++column_;
            return text;
        }
        if (type == &PyLong_Type) {
            int overflow = 0;
            long long n = PyLong_AsLongLongAndOverflow(o, &overflow);
            if (overflow != 0 || (n == -1 && PyErr_Occurred())) return std::nullopt;
            return int_leaf(n);
        }
        if (type == &PyFloat_Type) {
            double x = PyFloat_AsDouble(o);
            if (!std::isfinite(x)) return std::nullopt;
            text_.clear();
            append_float_repr(text_, x);
            column_ += text_.size();
            return number_leaf(text_);
        }
        if (o == Py_None) {
            column_ += 4;
            return Value::null();
        }
        if (o == Py_True) {
            column_ += 4;
            return Value::boolean(true);
        }
        if (o == Py_False) {
            column_ += 5;
            return Value::boolean(false);
        }
        return std::nullopt;
    }

    // An exact dict read straight into its object, with the columns, visits
    // and checks the general road counts, while its keys are exact strs and
    // its values leaves of exact types: no Python code runs meanwhile, so
    // the borrowed entries stay put and no key repeats. At the first entry
    // that is not so, the dict gets the frame the general road would have
    // at that point, and the entry's value is handed to the main loop.
    bool visit_flat_dict(PyObject* o, Py_ssize_t size) {
        ++column_;
        ObjectMap::Entries entries;
        entries.reserve(static_cast<std::size_t>(size));
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (true) {
            ++visited_;
            Py_ssize_t before = position;
            if (!PyDict_Next(o, &position, &key, &value)) break;
            std::size_t key_column = column_;
            if (Py_TYPE(key) == &PyUnicode_Type) {
                column_ += entries.empty() ? 1 : 3;  // ", " and the opening quote
                std::optional<Key> converted = str_key(key);
                if (!converted) return false;
                column_ += 3;  // the closing quote and ": "
                std::optional<Value> leaf = flat_leaf(value);
                if (leaf) {
                    entries.emplace_back(std::move(*converted), std::move(*leaf));
                    continue;
                }
                if (PyErr_Occurred()) return raised();
            }
            // The general road from this entry on, its key read again.
            column_ = key_column;
            Frame* frame = open_frame(py::Ref::borrow(o), true, false, size, 1, false);
            if (!frame) return false;
            for (ObjectMap::Entry& entry : entries)
                frame->map.append_unique(std::move(entry.first), std::move(entry.second));
            frame->first = entries.empty();
            frame->position = before;
            // Taken again as the general road takes it: the entry is read
            // from the dict once more, and its visit was counted.
            py::Ref child;
            if (!next_child(*frame, child)) return false;
            pending_ = std::move(child);
            return true;
        }
        ++visited_;
        ++column_;
        ObjectMap map = ObjectMap::from_unique_entries(std::move(entries));
        bool reserved = map.may_hold_reserved_keys();
        Value done = Value::object(std::move(map), leaves_.arena());
        if (reserved) done = adopt_object_pairs(std::move(done));
        return deliver(std::move(done));
    }

    // The next child of the frame, or null when done; for an object, its key
    // is converted first. Each object read is held from the moment the
    // container lends it, before any Python code can run.
    bool next_child(Frame& frame, py::Ref& child) {
        py::Ref key;
        if (!frame.is_object) {
            PyObject* list = frame.source.get();
            Py_ssize_t size = frame.is_tuple ? PyTuple_Size(list) : PyList_Size(list);
            if (frame.position >= size) return true;
            child = py::Ref::borrow(frame.is_tuple ? PyTuple_GetItem(list, frame.position)
                                                   : PyList_GetItem(list, frame.position));
            if (!child) return raised();
            ++frame.position;
        } else if (frame.items) {
            // The list items() gave may be the method's own, changed by later code.
            if (frame.position >= PyList_Size(frame.items.get())) return true;
            py::Ref item = py::Ref::borrow(PyList_GetItem(frame.items.get(), frame.position++));
            if (!item || !PyTuple_Check(item.get()) || PyTuple_Size(item.get()) != 2) {
                PyErr_Clear();
                py::raise_text(PyExc_ValueError, "items must return tuples of 2");
                return raised();
            }
            key = py::Ref::borrow(PyTuple_GetItem(item.get(), 0));
            child = py::Ref::borrow(PyTuple_GetItem(item.get(), 1));
        } else {
            // As Python's own iteration of a dict: a size changed under the
            // walk (by Python code run meanwhile) ends it with that error.
            if (PyDict_Size(frame.source.get()) != frame.dict_size) {
                py::raise_text(PyExc_RuntimeError, "dictionary changed size during iteration");
                return raised();
            }
            PyObject* borrowed_key = nullptr;
            PyObject* value = nullptr;
            if (!PyDict_Next(frame.source.get(), &frame.position, &borrowed_key, &value))
                return true;
            key = py::Ref::borrow(borrowed_key);
            child = py::Ref::borrow(value);
        }
        if (!frame.first) column_ += 2;  // ", "
        frame.first = false;
        if (key && !convert_key(frame, key.get())) {
            child = py::Ref();
            return false;
        }
        return true;
    }

    bool convert_key(Frame& frame, PyObject* key) {
        ++column_;
        if (!convert_key_text(frame, key)) return false;
        column_ += 3;  // the closing quote and ": "
        return true;
    }

    // The Key of an exact str; an exact str met before shares its first Key.
    std::optional<Key> str_key(PyObject* key) {
        auto& slot = keys_seen_.slot_for(key);
        if (slot.object.get() == key) {
            column_ += slot.columns;
            return slot.converted;
        }
        text_.clear();
        std::size_t before = column_;
        if (!append_str(key, text_)) return std::nullopt;
        Key converted = keys_.intern(text_);
        if (!slot.object) {
            slot.converted = converted;
            slot.columns = column_ - before;
            slot.object = py::Ref::borrow(key);
        }
        return converted;
    }

    bool convert_key_text(Frame& frame, PyObject* key) {
        if (PyUnicode_CheckExact(key)) {
            frame.key = str_key(key);
            return frame.key.has_value();
        }
        frame.plain_keys = false;
        text_.clear();
        if (PyUnicode_Check(key)) {
            if (!append_str(key, text_)) return false;
        } else {
            if (PyFloat_Check(key)) {
                double x = PyFloat_AsDouble(key);
                if (std::isnan(x)) text_ = "NaN";
                else if (std::isinf(x)) text_ = x > 0 ? "Infinity" : "-Infinity";
                else append_float_repr(text_, x);
            } else if (key == Py_True) {
                text_ = "true";
            } else if (key == Py_False) {
                text_ = "false";
            } else if (key == Py_None) {
                text_ = "null";
            } else if (PyLong_Check(key)) {
                if (!append_int_text(text_, key)) return raised();
            } else {
                py::raise_text(PyExc_TypeError, "keys must be str, int, float, bool or None, not " +
                                                    py::type_display_name_of(key));
                return raised();
            }
            column_ += text_.size();
        }
        frame.key = keys_.intern(text_);
        return true;
    }

    // The String of a str; an exact str met before shares its first node.
    std::optional<Value> str_value(PyObject* str) {
        bool exact = PyUnicode_CheckExact(str);
        auto* slot = exact ? &texts_seen_.slot_for(str) : nullptr;
        if (slot && slot->object.get() == str) {
            column_ += slot->columns;
            return slot->converted;
        }
        text_.clear();
        std::size_t before = column_;
        if (!append_str(str, text_)) return std::nullopt;
        // Equal texts share one value, so a walk over many records reads a
        // few texts that stay in the cache.
        Value value = exact && texts_ && last_ascii_
                          ? leaves_.shared(ValueKind::String, text_, [&] { return borrow_ascii_str(str); })
                          : leaves_.string(text_);
        if (slot && !slot->object && text_.size() <= kLongestSharedText) {
            slot->object = py::Ref::borrow(str);
            slot->converted = value;
            slot->columns = column_ - before;
        }
        return value;
    }

    // An ASCII str's characters are its UTF-8 form: borrowed where they lie
    // for the call, they cost no copy, and the str itself goes back out.
    // They are the characters just read, so their size alone is checked.
    Value borrow_ascii_str(PyObject* str) {
        std::optional<std::string_view> data = py::utf8_of(str);
        std::optional<Value> held =
            data && data->size() == text_.size() ? texts_->hold_str(str, *data) : std::nullopt;
        if (!data) PyErr_Clear();
        return held ? std::move(*held) : Value::string(text_, leaves_.arena());
    }

    bool finish_frame() {
        Frame& frame = stack_.back();
        marks_.resize(frame.marks_begin);
        ++column_;
        Value done;
        if (frame.is_object) {
            // Python code run meanwhile (a subclass's items() among it) may
            // have handed a key twice; the later value wins, as in the reader.
            if (frame.plain_keys && may_repeat_keys(frame))
                frame.map = without_repeated_keys(std::move(frame.map));
            bool reserved = frame.map.may_hold_reserved_keys();
            done = Value::object(std::move(frame.map), leaves_.arena());
            if (reserved) done = adopt_object_pairs(std::move(done));
        } else {
            done = Value::array(std::move(frame.array), leaves_.arena());
        }
        visible_depth_ -= frame.levels;
        stack_.pop_back();
        return deliver(std::move(done));
    }

    bool may_repeat_keys(const Frame& frame) const {
        if (frame.python_runs_at_push != python_runs_) return true;
        // A signal handler seldom runs at a check: a dict walked whole
        // hands as many keys as it holds unless one was removed and added
        // again meanwhile, so a large dict is not searched for nothing.
        return frame.signal_checks_at_push != signal_checks_ && !frame.items &&
               static_cast<Py_ssize_t>(frame.map.size()) != PyDict_Size(frame.source.get());
    }

    static ObjectMap without_repeated_keys(ObjectMap map) {
        std::vector<std::string_view> keys;
        keys.reserve(map.size());
        for (const auto& [key, value] : map) keys.push_back(key.view());
        std::sort(keys.begin(), keys.end());
        if (std::adjacent_find(keys.begin(), keys.end()) == keys.end()) return map;
        ObjectMap unique;
        for (const auto& [key, value] : map) unique.insert(key, value);
        return unique;
    }

    // Appends a str's text as UTF-8, counting the columns its escaped form
    // takes. json.dumps escapes a surrogate, and the reader joins a high one
    // followed by a low one and refuses any other.
    bool append_str(PyObject* str, std::string& out) {
        last_ascii_ = false;
        Py_ssize_t length = PyUnicode_GetLength(str);
        if (length < 0) return raised();
        if (length <= kStackChars) {
            // A short str (most are) is copied out without touching the heap.
            Py_UCS4 points[kStackChars];
            if (!PyUnicode_AsUCS4(str, points, kStackChars, 0)) return raised();
            // Narrowed whole, without a test per character; kept if all was ASCII.
            auto count = static_cast<std::size_t>(length);
            char narrowed[kStackChars];
            Py_UCS4 bits = 0;
            std::size_t columns = 0;
            for (std::size_t i = 0; i < count; ++i) {
                Py_UCS4 c = points[i];
                bits |= c;
                narrowed[i] = static_cast<char>(c);
                columns += kAsciiEscapedLength[c & 0x7F];
            }
            if (bits >= 0x80) return append_code_points(points, count, out);
            out.append(narrowed, count);
            column_ += columns;
            last_ascii_ = true;
            return true;
        }
        if (length > kShortTextChars && append_long_str(str, out)) return true;
        if (PyErr_Occurred()) return raised();
        code_points_.resize(static_cast<std::size_t>(length) + 1);
        if (!PyUnicode_AsUCS4(str, code_points_.data(), length + 1, 0)) return raised();
        return append_code_points(code_points_.data(), static_cast<std::size_t>(length), out);
    }

    bool append_code_points(const Py_UCS4* points, std::size_t length, std::string& out) {
        // The ASCII run first, narrowed straight into place; the columns are
        // summed apart, as a store through the text may alias any member.
        std::size_t start = out.size();
        out.resize(start + length);
        char* narrowed = out.data() + start;
        std::size_t columns = 0;
        std::size_t i = 0;
        for (; i < length; ++i) {
            char32_t c = points[i];
            if (c >= 0x80) break;
            narrowed[i] = static_cast<char>(c);
            columns += kAsciiEscapedLength[c];
        }
        column_ += columns;
        if (i == length) return true;
        out.resize(start + i);
        for (; i < length; ++i) {
            char32_t c = points[i];
            if (c < 0x80) {
                out += static_cast<char>(c);
                column_ += escaped_length(c);
                continue;
            }
            if (is_low_surrogate(c)) return refuse_at(column_, "unpaired surrogate in \\u escape");
            if (is_high_surrogate(c)) {
                char32_t low = i + 1 < length ? points[i + 1] : 0;
                if (!is_low_surrogate(low))
                    return refuse_at(column_, "unpaired surrogate in \\u escape");
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
            append_utf8(out, c);
            column_ += escaped_length(c);
        }
        return true;
    }

    // A long str read without a code point buffer: in place when it is ASCII,
    // else through one UTF-8 copy. False (no error set) when it holds a
    // surrogate, which the code point road then handles.
    bool append_long_str(PyObject* str, std::string& out) {
        // str's own isascii: a subclass's would run its code and could lie.
        py::Ref ascii = py::Ref::steal(PyObject_CallMethod(
            reinterpret_cast<PyObject*>(&PyUnicode_Type), "isascii", "O", str));
        if (!ascii) return false;
        std::string_view text;
        py::Ref bytes;
        if (ascii.get() == Py_True) {
            // An ASCII str's UTF-8 form is its own data: nothing is cached.
            std::optional<std::string_view> data = py::utf8_of(str);
            if (!data) return false;
            text = *data;
            last_ascii_ = true;
        } else {
            bytes = py::Ref::steal(PyUnicode_AsUTF8String(str));
            if (!bytes) {
                PyErr_Clear();
                return false;
            }
            char* data = nullptr;
            Py_ssize_t size = 0;
            if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) != 0) return false;
            text = std::string_view(data, static_cast<std::size_t>(size));
        }
        out.append(text);
        // A payload that is one str ends the conversion: its columns place
        // no later error, and its size is taken from the text itself.
        if (!stack_.empty() || !chain_.empty() || !PyUnicode_CheckExact(str))
            column_ += escaped_length_of_utf8(text);
        return true;
    }

    // Longer texts are seldom met again, and would be held past their use.
    static constexpr std::size_t kLongestSharedText = 64;

    py::Ref hook_;
    bool temporal_types_ = false;
    py::Ref datetime_type_, date_type_, utc_, reduce_name_;
    // The kind texts of the date markers made, shared by all of them.
    Value date_kind_, datetime_kind_;
    CallTexts* texts_;
    std::vector<Frame> stack_;
    // Optional: a Key made empty would cost a node per slot.
    StrObjectCache<std::optional<Key>> keys_seen_;
    StrObjectCache<Value> texts_seen_;
    std::string text_;  // the text being converted, reused
    bool last_ascii_ = false;  // whether the last str appended was ASCII
    std::vector<py::Ref> chain_;  // objects handed to the hook for the value in progress
    std::vector<py::Ref> marks_;  // the containers being converted, and what the hook replaced by them
    std::vector<Py_UCS4> code_points_;
    std::optional<Value> result_;
    py::Ref pending_;  // the child the flat-dict road handed to the main loop
    // Equal short texts and numbers share a node, as a document read from
    // text does; sized for the few that records repeat, so a small payload stays cheap.
    LeafTable leaves_{std::size_t{1} << 18};
    // Sized for the few keys that records repeat, so a small payload stays cheap.
    KeyTable keys_{1024};
    std::size_t column_ = 1;
    unsigned visited_ = 0;
    // Counts the calls that run Python code (the hook, items()), which may
    // change any container being converted, and the checks for signals,
    // whose handlers may too.
    std::uint64_t python_runs_ = 0;
    std::uint64_t signal_checks_ = 0;
    std::string_view root_name_;
    std::size_t visible_depth_ = 0;  // the levels of the frames open, as a caller sees them
    InboundFailure failure_ = InboundFailure::Raised;
};

}  // namespace

CallTexts::~CallTexts() {
    for (PyObject* object : held_) Py_DECREF(object);
}

std::string_view CallTexts::keep(std::string_view text) {
    if (text.size() > kChunkBytes / 4) {
        // A long text gets a chunk of its own; the open chunk stays open.
        long_texts_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
        std::memcpy(long_texts_.back().get(), text.data(), text.size());
        return {long_texts_.back().get(), text.size()};
    }
    if (kChunkBytes - used_ < text.size()) {
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkBytes));
        used_ = 0;
    }
    char* room = chunks_.back().get() + used_;
    std::memcpy(room, text.data(), text.size());
    used_ += text.size();
    return {room, text.size()};
}

namespace {

// Where a compact ASCII str keeps its characters, from the start of the
// object, as the running interpreter lays it out: measured once, and each
// str borrowed is checked against it, so the object is found again from
// its characters alone.
std::ptrdiff_t ascii_data_offset() {
    static const std::ptrdiff_t offset = [] {
        py::Ref probe = py::new_str("ascii");
        std::optional<std::string_view> data = probe ? py::utf8_of(probe.get()) : std::nullopt;
        if (!data) {
            PyErr_Clear();
            return std::ptrdiff_t{-1};
        }
        return data->data() - reinterpret_cast<const char*>(probe.get());
    }();
    return offset;
}

}  // namespace

std::optional<Value> CallTexts::hold_str(PyObject* str, std::string_view text) {
    std::ptrdiff_t offset = ascii_data_offset();
    if (offset <= 0 || text.data() - reinterpret_cast<const char*>(str) != offset) return std::nullopt;
    Value value = Value::host_text(ValueKind::String, text);
    if (!value.is_host_text()) return value;
    Py_INCREF(str);
    held_.push_back(str);
    return value;
}

PyObject* CallTexts::object_of(const Value& host_text) {
    const char* text = host_text.text().data();
    return reinterpret_cast<PyObject*>(const_cast<char*>(text - ascii_data_offset()));
}

std::expected<Value, InboundFailure> to_value_from_python(PyObject* object, std::string_view name,
                                                          std::size_t* text_bytes, CallTexts* texts) {
    py::Ref hook = py::import_attribute("lorvex._native_bridge", "json_default");
    if (!hook) return std::unexpected(InboundFailure::Raised);
    // No finalizer runs in the middle of a read: only the calls counted
    // above run Python code.
    py::PausedCollection paused;
    InboundConverter converter(std::move(hook), name, texts);
    std::expected<Value, InboundFailure> value = converter.convert(object);
    if (value && text_bytes) {
        // A str payload is mostly a text to read in a format: what sizes the
        // run is its own text, not its JSON literal.
        *text_bytes = PyUnicode_CheckExact(object) ? value->text().size() : converter.text_bytes();
    }
    return value;
}

EvalError too_deep_input_error(std::string_view what) {
    return EvalError::unsupported(std::string(what) + " nested deeper than " +
                                  std::to_string(kMaxEvalDepth) + " levels");
}

bool must_propagate(InboundFailure failure) {
    if (failure == InboundFailure::Interrupted) return true;
    if (failure != InboundFailure::Raised) return false;
    return !PyErr_ExceptionMatches(PyExc_Exception);
}

}  // namespace lorvex
