#include "convert.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "errors.hpp"
#include "lorvex/markers.hpp"
#include "numbers.hpp"
#include "time/ordering.hpp"
#include "time/temporal.hpp"

namespace lorvex {

namespace {

// A long conversion still answers Ctrl-C.
constexpr unsigned kNodesBetweenSignalChecks = 4096;

bool raise_value_error_text(std::string_view text) {
    py::raise_text(PyExc_ValueError, text);
    return false;
}

// A marker a script or payload built with the wrong shape: the run's result
// is at fault, not an argument, so the caller gets the run's own error.
bool raise_malformed_marker(std::string_view text) {
    py::Ref instance = make_evaluation_error(text);
    if (instance) py::restore_exception(py::exception_from_instance(std::move(instance)));
    return false;
}

// Python str objects of the texts a conversion meets again: the keys of
// records and the short leaves a document shares. A text is known by where
// its bytes lie; equal str objects are indistinguishable, and a cached key
// keeps its hash, so dicts fill faster. A slot holds the text's node, so that
// no other text comes to lie there while it names it, though the conversion
// frees the parts of the value it is done with. A slot does not hold its
// str: every str it names was put into the result being built (or, when
// Python code took it, into `handed_to_python_`), which holds it until the
// conversion ends (a failed one drops the cache with the result), so a slot
// given up costs no visit to its old str, long out of the cache.
class TextObjectCache {
public:
    // A new reference, or null with the error set. `holder`, when given,
    // is the key or String whose text this is.
    py::Ref get(std::string_view text, const Value* holder = nullptr) {
        auto address = reinterpret_cast<std::uintptr_t>(text.data());
        Slot& slot = slots_[((address >> 3) ^ (address >> 12)) & (kSlots - 1)];
        if (slot.data == text.data() && slot.size == text.size() && slot.object)
            return py::Ref::borrow(slot.object);
        // The latest text keeps the slot: records repeat their keys in runs.
        py::Ref made = py::new_str(text);
        slot.object = made.get();
        slot.data = text.data();
        slot.size = text.size();
        slot.holder = holder ? *holder : Value();
        return made;
    }

    py::Ref get(const Key& key) {
        auto address = reinterpret_cast<std::uintptr_t>(key.data());
        Slot& slot = slots_[((address >> 3) ^ (address >> 12)) & (kSlots - 1)];
        if (slot.data == key.data() && slot.size == key.size() && slot.object)
            return py::Ref::borrow(slot.object);
        Value holder = Value::string(key);
        return get(key.view(), &holder);
    }

private:
    static constexpr std::size_t kSlots = 512;
    struct Slot {
        const char* data = nullptr;
        std::size_t size = 0;
        PyObject* object = nullptr;  // held by the result under construction
        Value holder;
    };
    // On the heap: conversions run on threads with small stacks too.
    std::unique_ptr<Slot[]> slots_ = std::make_unique<Slot[]>(kSlots);
};

// Builds the Python objects of a value with an explicit stack: containers
// are frames, filled child by child.
class PythonValueBuilder {
public:
    explicit PythonValueBuilder(bool markers) : markers_(markers) {}

    // Whether the walk met an object that may be a marker: a function value
    // is one, so a walk that met none saw every value and no function.
    bool met_marker() const { return met_marker_; }
    // What is left of the value build_consuming was handed.
    const Value& consumed() const { return owned_root_; }

    py::Ref build(const Value& root) { return build_from(root, nullptr); }

    // As build, freeing the parts of `root` held nowhere else as soon as
    // they are converted, while they are still in the cache: the value is
    // torn down on the way instead of by a second walk. A part holding a
    // marker is kept, so that what is left can still be looked at for
    // function values; the parts freed held none.
    py::Ref build_consuming(Value root) {
        owned_root_ = std::move(root);
        return build_from(owned_root_, &owned_root_);
    }

private:
    enum class Step { Failed, Leaf, Pushed };
    enum class FrameKind { List, Dict, Pairs, Spread };

    struct Frame {
        FrameKind kind;
        const Value* source;  // the array, the object, or the pairs array
        py::Ref target;
        std::size_t next = 0;
        // Spread: an object holding a repeated XML element, one pair per item.
        std::optional<ObjectPairsView> spread = std::nullopt;
        // Pairs or Spread whose keys do not repeat, filling a dict.
        bool into_dict = false;
        // A plain array or object that only this conversion holds, through
        // holders held alone up to the root: `source`, writable.
        Value* owned = nullptr;
    };

    py::Ref build_from(const Value& root, Value* owned_root) {
        // Its new containers cannot be garbage before the caller holds them,
        // so collections that would run in between only walk them again.
        py::PausedCollection paused;
        py::Ref leaf;
        Step step = visit(root, leaf);
        if (step == Step::Failed) return {};
        if (step == Step::Leaf) return leaf;
        own_pushed(root, owned_root);
        while (true) {
            step = fill(stack_.back());
            if (step == Step::Failed) return {};
            if (step == Step::Pushed) continue;
            Frame& full = stack_.back();
            const bool release = full.owned && stack_.size() > marked_frames_;
            py::Ref done = std::move(full.target);
            stack_.pop_back();
            marked_frames_ = std::min(marked_frames_, stack_.size());
            if (stack_.empty()) return done;
            Frame& parent = stack_.back();
            const std::size_t at = parent.next;
            if (!attach(parent, std::move(done))) return {};
            if (release && parent.owned) owned_slot(parent.kind, *parent.owned, at) = Value();
        }
    }

    // The slot of an owned frame's child, writable.
    static Value& owned_slot(FrameKind kind, Value& owned, std::size_t at) {
        if (kind == FrameKind::List) return owned.mutable_array()[at];
        // Only the value is written, which the object's keys and index do not follow.
        return const_cast<Value&>(owned.mutable_object()[at].second);
    }

    // Marks the frame just pushed for `child` as owned when `slot` is where
    // the child lies, writable, and nothing else holds it.
    void own_pushed(const Value& child, Value* slot) {
        Frame& frame = stack_.back();
        if (slot && frame.source == &child && child.held_alone() &&
            (frame.kind == FrameKind::List || frame.kind == FrameKind::Dict))
            frame.owned = slot;
    }

    // Converts the frame's children in order until one is a container,
    // whose frame it pushes (Pushed), or none is left (Leaf).
    Step fill(Frame& frame) {
        switch (frame.kind) {
            case FrameKind::List: {
                const Array& items = frame.source->as_array();
                PyObject* list = frame.target.get();
                while (frame.next < items.size()) {
                    const Value& child = items[frame.next];
                    py::Ref item;
                    // A push may move the frames: what the child's frame needs is read first.
                    Value* owned = frame.owned;
                    const std::size_t at = frame.next;
                    if (Step step = visit(child, item); step != Step::Leaf) {
                        if (step == Step::Pushed && owned)
                            own_pushed(child, &owned_slot(FrameKind::List, *owned, at));
                        return step;
                    }
                    if (PyList_SetItem(list, static_cast<Py_ssize_t>(frame.next), item.release()) != 0)
                        return Step::Failed;
                    ++frame.next;
                }
                return Step::Leaf;
            }
            case FrameKind::Dict: {
                const ObjectMap& map = frame.source->as_object();
                PyObject* dict = frame.target.get();
                while (frame.next < map.size()) {
                    const auto& [key, child] = map[frame.next];
                    py::Ref item;
                    Value* owned = frame.owned;
                    const std::size_t at = frame.next;
                    if (Step step = visit(child, item); step != Step::Leaf) {
                        if (step == Step::Pushed && owned)
                            own_pushed(child, &owned_slot(FrameKind::Dict, *owned, at));
                        return step;
                    }
                    py::Ref name = texts_.get(key);
                    if (!name || PyDict_SetItem(dict, name.get(), item.get()) != 0)
                        return Step::Failed;
                    ++frame.next;
                }
                return Step::Leaf;
            }
            case FrameKind::Pairs:
            case FrameKind::Spread:
                while (true) {
                    const Value* child = nullptr;
                    if (!next_child(frame, child)) return Step::Failed;
                    if (!child) return Step::Leaf;
                    py::Ref item;
                    if (Step step = visit(*child, item); step != Step::Leaf) return step;
                    if (!attach(frame, std::move(item))) return Step::Failed;
                }
        }
        return Step::Failed;
    }

    Step leaf(py::Ref object, py::Ref& out) {
        if (!object) return Step::Failed;
        out = std::move(object);
        return Step::Leaf;
    }

    Step push(FrameKind kind, const Value& source, py::Ref target) {
        if (!target) return Step::Failed;
        stack_.push_back(Frame{kind, &source, std::move(target)});
        return Step::Pushed;
    }

    py::Ref new_dw_object() {
        // Looked up once per conversion: a document may hold many repeated elements.
        if (!dw_object_class_) dw_object_class_ = py::import_attribute("lorvex.formats", "DWObject");
        if (!dw_object_class_) return {};
        return py::Ref::steal(PyObject_CallObject(dw_object_class_.get(), nullptr));
    }

    Step visit(const Value& value, py::Ref& out) {
        if (++visited_ % kNodesBetweenSignalChecks == 0 && PyErr_CheckSignals() != 0)
            return Step::Failed;
        switch (value.kind()) {
            case ValueKind::Null:
                return leaf(py::Ref::borrow(Py_None), out);
            case ValueKind::Boolean:
                return leaf(py::Ref::borrow(value.as_bool() ? Py_True : Py_False), out);
            case ValueKind::String:
                if (value.is_host_text()) return leaf(py::Ref::borrow(CallTexts::object_of(value)), out);
                return leaf(new_str(value), out);
            case ValueKind::Number:
                return leaf(number_text_to_python(value.number_text()), out);
            case ValueKind::Array:
                return push(FrameKind::List, value,
                            py::Ref::steal(PyList_New(
                                static_cast<Py_ssize_t>(value.as_array().size()))));
            case ValueKind::Object:
                if (markers_) return visit_marked_object(value, out);
                return push(FrameKind::Dict, value, py::Ref::steal(PyDict_New()));
        }
        return Step::Failed;
    }

    Step visit_marked_object(const Value& wrapped, py::Ref& out) {
        // Every marker holds a reserved key or a repeated element: a plain object needs no lookups.
        if (const ObjectMap& stored = wrapped.as_object();
            !stored.may_hold_reserved_keys() && !stored.may_hold_xml_lists())
            return push(FrameKind::Dict, wrapped, py::Ref::steal(PyDict_New()));
        // Parts of a marker are not walked here (metadata, a date's fields):
        // only a value without one is known to hold no function, so neither
        // the frames around it nor its own are freed on the way.
        met_marker_ = true;
        marked_frames_ = stack_.size() + 1;
        // A metadata wrapper is its value; its metadata has no Python form.
        const Value& value = look_through_metadata(wrapped);
        if (!value.is_object()) return visit(value, out);
        const ObjectMap& map = value.as_object();
        if (map.size() == 1) {
            const auto& [key, inner] = map[0];
            if (key == kObjectPairsKey) {
                // An object is a DWObject only where a key repeats.
                if (std::optional<bool> repeats = pair_keys_repeat(inner); repeats && !*repeats) {
                    Step step = push(FrameKind::Pairs, inner, py::Ref::steal(PyDict_New()));
                    if (step == Step::Pushed) stack_.back().into_dict = true;
                    return step;
                }
                py::Ref object = new_dw_object();
                if (!object) return Step::Failed;
                if (!inner.is_array()) return fail("invalid DWObject pair marker");
                return push(FrameKind::Pairs, inner, std::move(object));
            }
            if (key == kBinaryKey) return leaf(build_bytes(inner), out);
            if (key == kNonFiniteKey) return leaf(build_nonfinite(inner), out);
        }
        if (const Value* kind = value.get(kTemporalKey)) return leaf(temporal(*kind, value), out);
        if (auto name = read_xml_key_name(value)) return leaf(py::new_str(*name), out);
        if (value.has(kPeriodKey)) {
            const Value* text = value.get("text");
            return leaf(py::new_str(text && text->is_string() ? std::string_view(text->as_string())
                                                              : std::string_view()),
                        out);
        }
        if (ObjectPairsView pairs(value); pairs.spreads_lists()) {
            std::vector<std::string_view> keys;
            keys.reserve(pairs.size());
            for (const auto& pair : pairs) keys.push_back(pair.key);
            bool into_dict = !any_repeated(std::move(keys));
            Step step = push(FrameKind::Spread, value,
                             into_dict ? py::Ref::steal(PyDict_New()) : new_dw_object());
            if (step == Step::Pushed) {
                stack_.back().spread = std::move(pairs);
                stack_.back().into_dict = into_dict;
            }
            return step;
        }
        return push(FrameKind::Dict, value, py::Ref::steal(PyDict_New()));
    }

    // The frame's next child, or null when it has none left; false on a
    // malformed pair.
    bool next_child(const Frame& frame, const Value*& child) {
        child = nullptr;
        switch (frame.kind) {
            case FrameKind::List:
                if (frame.next < frame.source->as_array().size())
                    child = &frame.source->as_array()[frame.next];
                return true;
            case FrameKind::Dict:
                if (frame.next < frame.source->as_object().size())
                    child = &frame.source->as_object()[frame.next].second;
                return true;
            case FrameKind::Spread:
                if (frame.next < frame.spread->size()) child = &(*frame.spread)[frame.next].value;
                return true;
            case FrameKind::Pairs: {
                if (frame.next >= frame.source->as_array().size()) return true;
                const Value& pair = frame.source->as_array()[frame.next];
                if (!pair.is_object()) return raise_malformed_marker("invalid DWObject pair entry");
                const Value* key = pair.get("key");
                if (!key || !key->is_string())
                    return raise_malformed_marker("invalid DWObject pair key");
                const Value* inner = pair.get("value");
                child = inner ? inner : &null_;
                return true;
            }
        }
        return true;
    }

    bool attach(Frame& frame, py::Ref item) {
        std::size_t at = frame.next++;
        switch (frame.kind) {
            case FrameKind::List:
                return PyList_SetItem(frame.target.get(), static_cast<Py_ssize_t>(at),
                                      item.release()) == 0;
            case FrameKind::Dict: {
                py::Ref name = texts_.get(frame.source->as_object()[at].first);
                return name && PyDict_SetItem(frame.target.get(), name.get(), item.get()) == 0;
            }
            case FrameKind::Pairs:
            case FrameKind::Spread: {
                py::Ref name;
                if (frame.kind == FrameKind::Spread) {
                    name = texts_.get((*frame.spread)[at].key);
                } else {
                    const Value* key = frame.source->as_array()[at].get("key");
                    name = texts_.get(key->as_string(), key);
                }
                if (!name) return false;
                if (frame.into_dict)
                    return PyDict_SetItem(frame.target.get(), name.get(), item.get()) == 0;
                py::Ref added = py::Ref::steal(
                    PyObject_CallMethod(frame.target.get(), "add", "OO", name.get(), item.get()));
                // Held here as well: the cache names them, and `add` is Python
                // code that need not keep what it was handed.
                handed_to_python_.push_back(std::move(name));
                handed_to_python_.push_back(std::move(item));
                return static_cast<bool>(added);
            }
        }
        return false;
    }

    static bool any_repeated(std::vector<std::string_view> keys) {
        std::sort(keys.begin(), keys.end());
        return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
    }

    // Whether the keys of a pair marker's items repeat; none when an item is
    // malformed, which the pair by pair conversion then reports.
    static std::optional<bool> pair_keys_repeat(const Value& items) {
        if (!items.is_array()) return std::nullopt;
        std::vector<std::string_view> keys;
        keys.reserve(items.as_array().size());
        for (const Value& pair : items.as_array()) {
            const Value* key = pair.is_object() ? pair.get("key") : nullptr;
            if (!key || !key->is_string()) return std::nullopt;
            keys.push_back(key->as_string());
        }
        return any_repeated(std::move(keys));
    }

    // A new reference to the str of a leaf text; short ones may recur.
    py::Ref new_str(const Value& string) {
        std::string_view text = string.as_string();
        if (text.size() > kLongestCachedLeaf) return py::new_str(text);
        return texts_.get(text, &string);
    }

    static py::Ref build_bytes(const Value& items) {
        if (!items.is_array()) return fail_ref("invalid binary marker");
        std::string bytes;
        bytes.reserve(items.as_array().size());
        for (const Value& item : items.as_array()) {
            std::optional<std::uint64_t> byte;
            if (item.is_number() && !item.number_text().empty() && item.number_text()[0] != '+')
                byte = number_to_u64(item.number_text());
            if (!byte || *byte > 255) return fail_ref("invalid binary byte");
            bytes += static_cast<char>(*byte);
        }
        return py::Ref::steal(
            PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
    }

    static py::Ref build_nonfinite(const Value& word) {
        if (!word.is_string()) return fail_ref("invalid nonfinite marker");
        std::string_view text = word.as_string();
        constexpr double kInfinity = std::numeric_limits<double>::infinity();
        if (text == "nan")
            return py::Ref::steal(PyFloat_FromDouble(std::numeric_limits<double>::quiet_NaN()));
        if (text == "inf") return py::Ref::steal(PyFloat_FromDouble(kInfinity));
        if (text == "-inf") return py::Ref::steal(PyFloat_FromDouble(-kInfinity));
        return fail_ref("invalid nonfinite value");
    }

    // Whether an ISO text stands for a value Python's datetime cannot hold:
    // a year outside 1..9999, or more than microseconds. A malformed text is
    // left to fromisoformat to refuse.
    static bool beyond_python_datetime(std::string_view kind, std::string_view text) {
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (kind != "time") {
            std::size_t start = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
            std::size_t end = start;
            while (end < text.size() && digit(text[end])) ++end;
            if (end == start || end == text.size() || text[end] != '-') return false;
            if (start == 1 || end != 4 || text.starts_with("0000")) return true;
        }
        std::size_t dot = text.find('.');
        if (dot == std::string_view::npos) return false;
        std::size_t end = dot + 1;
        while (end < text.size() && digit(text[end])) ++end;
        return end - dot - 1 > 6;
    }

    // Dates repeat in results (a month's end, a week's first day) and
    // Python's are immutable: one object serves every equal marker of the
    // result.
    py::Ref temporal(const Value& kind, const Value& marker) {
        const Value* text = marker.get("value");
        if (!kind.is_string() || !text || !text->is_string()) return build_temporal(kind, marker);
        std::string key;
        key.reserve(kind.as_string().size() + 1 + text->as_string().size());
        key.append(kind.as_string()).push_back('\0');
        key.append(text->as_string());
        if (auto found = temporals_.find(key); found != temporals_.end())
            return py::Ref::borrow(found->second.get());
        py::Ref built = build_temporal(kind, marker);
        if (built && temporals_.size() < kMostKeptTemporals)
            temporals_.emplace(std::move(key), py::Ref::borrow(built.get()));
        return built;
    }

    // The class's `fromisoformat`, looked up once per conversion.
    py::Ref from_iso(const char* cls) {
        py::Ref& slot = cls[0] == 'd' ? (cls[4] == 't' ? from_iso_datetime_ : from_iso_date_)
                                      : from_iso_time_;
        if (!slot) {
            py::Ref type = py::import_attribute("datetime", cls);
            if (type) slot = py::Ref::steal(PyObject_GetAttrString(type.get(), "fromisoformat"));
        }
        return py::Ref::borrow(slot.get());
    }

    py::Ref build_temporal(const Value& kind, const Value& marker) {
        if (!kind.is_string()) return fail_ref("invalid temporal marker");
        const Value* text = marker.get("value");
        if (!text || !text->is_string()) return fail_ref("invalid temporal value");
        const char* cls = nullptr;
        std::string iso;
        if (kind.as_string() == "date") {
            cls = "date";
            iso = text->as_string();
        } else if (kind.as_string() == "time") {
            cls = "time";
            iso = normalize_utc_suffix(text->as_string());
        } else if (kind.as_string() == "datetime") {
            cls = "datetime";
            iso = normalize_utc_suffix(text->as_string());
        } else {
            return fail_ref("invalid temporal kind");
        }
        // A value Python cannot hold comes back as its text, as a literal does.
        if (beyond_python_datetime(kind.as_string(), text->as_string()))
            return py::new_str(text->as_string());
        // A zone name travels as the datetime's tzinfo, the offset kept.
        std::string zone_name;
        if (cls == std::string_view("datetime") && iso.ends_with(']')) {
            std::size_t open = iso.rfind('[');
            if (open != std::string::npos) {
                zone_name = iso.substr(open + 1, iso.size() - open - 2);
                iso.resize(open);
            }
        }
        py::Ref parse = from_iso(cls);
        if (!parse) return {};
        py::Ref argument = py::new_str(iso);
        if (!argument) return {};
        py::Ref built =
            py::Ref::steal(PyObject_CallFunctionObjArgs(parse.get(), argument.get(), nullptr));
        if (built && !zone_name.empty()) built = in_named_zone(built, zone_name);
        if (built) return built;
        // A date the engine builds unchecked (February 30, month 13, hour 25)
        // or a zone Python does not know comes back as its text, as one
        // beyond its years does. A marker whose text is no date at all stays
        // refused.
        if (!PyErr_ExceptionMatches(PyExc_ValueError) && !PyErr_ExceptionMatches(PyExc_LookupError))
            return {};
        PyErr_Clear();
        if (!read_temporal_fields(text->as_string()) && !temporal_type_name(text->as_string()))
            return fail_ref("invalid temporal value");
        return py::new_str(text->as_string());
    }

    // The same instant in the zone: `astimezone(ZoneInfo(name))`.
    static py::Ref in_named_zone(const py::Ref& value, const std::string& name) {
        py::Ref zoneinfo = py::Ref::steal(PyImport_ImportModule("zoneinfo"));
        if (!zoneinfo) return {};
        py::Ref zone =
            py::Ref::steal(PyObject_CallMethod(zoneinfo.get(), "ZoneInfo", "s", name.c_str()));
        if (!zone) return {};
        return py::Ref::steal(PyObject_CallMethod(value.get(), "astimezone", "O", zone.get()));
    }

    static Step fail(std::string_view text) {
        raise_malformed_marker(text);
        return Step::Failed;
    }
    static py::Ref fail_ref(std::string_view text) {
        raise_malformed_marker(text);
        return {};
    }

    static constexpr std::size_t kLongestCachedLeaf = 32;
    static constexpr std::size_t kMostKeptTemporals = 4096;

    bool markers_;
    bool met_marker_ = false;
    // The frames from the bottom of the stack whose value holds a marker.
    std::size_t marked_frames_ = 0;
    // Before the cache, so the strs it names outlive it.
    std::vector<py::Ref> handed_to_python_;
    TextObjectCache texts_;
    std::vector<Frame> stack_;
    unsigned visited_ = 0;
    Value null_;
    py::Ref dw_object_class_;
    py::Ref from_iso_date_, from_iso_time_, from_iso_datetime_;
    std::unordered_map<std::string, py::Ref> temporals_;
    // The value a consuming conversion was handed.
    Value owned_root_;
};

}  // namespace

void raise_value_error(const EvalError& reader_error) {
    raise_value_error_text(reader_error.message);
}

py::Ref to_python_result(const Value& value) {
    return PythonValueBuilder(true).build(value);
}

py::Ref to_python_result_refusing_functions(Value value, std::optional<EvalError>& refusal) {
    PythonValueBuilder builder(true);
    py::Ref built = builder.build_consuming(std::move(value));
    // A conversion that stopped early did not see the rest; one stopped by
    // a signal or an exit reaches the caller as it is.
    bool look_again = built ? builder.met_marker() : PyErr_ExceptionMatches(PyExc_Exception) != 0;
    if (!look_again) return built;
    // What the conversion freed held no marker, so no function either.
    if (EvalResult<void> refused = refuse_function_values(builder.consumed()); !refused) {
        built = py::Ref();
        PyErr_Clear();
        refusal = std::move(refused).error();
    }
    return built;
}

py::Ref to_python_plain(const Value& value) {
    return PythonValueBuilder(false).build(value);
}

std::string normalize_utc_suffix(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == 'Z') out += "+00:00";
        else out += c;
    }
    return out;
}

}  // namespace lorvex
