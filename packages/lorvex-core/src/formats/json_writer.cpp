// The JSON writers: one walker with an explicit stack, steered by the marker
// rules (compact or plain) and the layout (compact or indented).
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/scope.hpp"
#include "core/utf8.hpp"
#include "core/utf8_strict.hpp"
#include "formats/json.hpp"
#include "formats/json_scan.hpp"
#include "formats/json_stream.hpp"
#include "lorvex/markers.hpp"
#include "core/periods.hpp"
#include "time/temporal.hpp"

namespace lorvex {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
// has_reserved_key looks for keys with this prefix, and only objects that have one are examined as
// markers.
constexpr std::string_view kReservedKeyPrefix = "__lorvex_";

// Appends to a string through a cursor: the string is grown ahead in steps
// and cut to the written length when the sink closes, so that each small
// piece costs one copy and no capacity bookkeeping.
class TextSink {
  public:
    // size_ starts at the string's current length, so writing appends after any existing content.
    // Until the sink is destroyed, the string may carry unwritten bytes past size_.
    explicit TextSink(std::string& out) : out_(out), size_(out.size()) {}
    // Copying is deleted because two sinks would each cut the same string back on destruction.
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;
    // Cuts the string back to what was written, dropping the room grown ahead.
    ~TextSink() { out_.resize(size_); }

    // The written length. Size limits must use this, not the string's own size.
    std::size_t size() const { return size_; }
    // Grows by at least one byte when the written length reaches the string's size.
    void put(char c) {
        if (size_ == out_.size()) [[unlikely]]
            grow(1);
        out_[size_++] = c;
    }
    void put(std::string_view text) {
        if (text.empty()) return;
        // Compared by subtraction, which cannot underflow because size_ never exceeds out_.size().
        if (out_.size() - size_ < text.size()) [[unlikely]]
            grow(text.size());
        std::memcpy(out_.data() + size_, text.data(), text.size());
        size_ += text.size();
    }
    void put_repeated(std::size_t count, char c) {
        if (out_.size() - size_ < count) [[unlikely]]
            grow(count);
        std::memset(out_.data() + size_, c, count);
        size_ += count;
    }

  private:
    // Only the step is filled; the string's own doubling keeps copies amortised.
    static constexpr std::size_t kGrowthStep = 64 * 1024;
    // Grows by at least kGrowthStep beyond what has been written. Example: with 100 bytes written,
    // 10 needed and capacity 200, want would be 65636, but it is capped to 200, so the resize
    // needs no new allocation.
    void grow(std::size_t need) {
        std::size_t want = size_ + std::max(need, kGrowthStep);
        // Stepping past room reserved ahead would double it for a few bytes.
        if (size_ + need <= out_.capacity()) want = std::min(want, out_.capacity());
        out_.resize(want);
    }

    std::string& out_;
    std::size_t size_;
};

// The same interface straight onto a string, for single literals.
struct StringAppender {
    // Appends straight onto the string with no room grown ahead, so nothing needs cutting back
    // afterwards.
    std::string& out;
    void put(char c) { out += c; }
    void put(std::string_view text) { out.append(text); }
};

template <class Sink>
void put_u_escape(Sink& out, unsigned code) {
    const char escape[6] = {'\\',
                            'u',
                            kHexDigits[(code >> 12) & 0xF],
                            kHexDigits[(code >> 8) & 0xF],
                            kHexDigits[(code >> 4) & 0xF],
                            kHexDigits[code & 0xF]};
    out.put(std::string_view(escape, sizeof escape));
}

template <class Sink>
void put_escaped_code_point(Sink& out, char32_t code) {
    if (code <= 0xFFFF) {
        put_u_escape(out, static_cast<unsigned>(code));
        return;
    }
    unsigned v = static_cast<unsigned>(code) - 0x10000;
    put_u_escape(out, 0xD800 + (v >> 10));
    put_u_escape(out, 0xDC00 + (v & 0x3FF));
}

// A JSON string literal; false, with a partial literal written, when the
// text is not well-formed UTF-8.
template <class Sink>
bool put_string_literal(Sink& out, std::string_view text, bool ensure_ascii) {
    // run marks the first byte not yet written and i the scan position. Plain bytes are written in
    // slices from run up to the next byte that needs handling.
    out.put('"');
    const char* data = text.data();
    std::size_t n = text.size();
    std::size_t run = 0;
    std::size_t i = 0;
    while (true) {
        i = skip_json_plain_bytes(data, n, i);
        if (i == n) break;
        unsigned char c = static_cast<unsigned char>(data[i]);
        // Non-ASCII characters are validated whole. With ensure_ascii they are escaped and run
        // jumps past them; otherwise they stay in the pending slice and are copied as they are.
        if (c >= 0x80) {
            Utf8Prefix prefix = read_utf8_prefix(text, i);
            if (!prefix.complete) return false;
            if (ensure_ascii) {
                out.put(text.substr(run, i - run));
                std::size_t pos = i;
                put_escaped_code_point(out, decode_utf8(text, pos));
                run = i + prefix.length;
            }
            i += prefix.length;
            continue;
        }
        out.put(text.substr(run, i - run));
        switch (c) {
            case '"':
                out.put("\\\"");
                break;
            case '\\':
                out.put("\\\\");
                break;
            case '\b':
                out.put("\\b");
                break;
            case '\t':
                out.put("\\t");
                break;
            case '\n':
                out.put("\\n");
                break;
            case '\f':
                out.put("\\f");
                break;
            case '\r':
                out.put("\\r");
                break;
            default:
                put_u_escape(out, c);
        }
        ++i;
        run = i;
    }
    // Writes the last slice and the closing quote; an empty text gives "".
    out.put(text.substr(run, n - run));
    out.put('"');
    return true;
}

// Any byte with the high bit set means non-ASCII UTF-8 is present.
bool has_non_ascii(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The number grammar of JSON: what a reader elsewhere will accept back.
bool is_json_number_text(std::string_view t) {
    // A Number value's text is written as it stands, so the whole text must match this grammar.
    // "1.", "-", "01" and "+1" are refused, and i must reach n so that no trailing text remains.
    std::size_t i = 0, n = t.size();
    auto digit = [&](std::size_t k) { return k < n && t[k] >= '0' && t[k] <= '9'; };
    if (i < n && t[i] == '-') ++i;
    if (!digit(i)) return false;
    if (t[i] == '0') {
        ++i;
    } else {
        while (digit(i)) ++i;
    }
    if (i < n && t[i] == '.') {
        ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    return i == n;
}

bool has_reserved_key(const ObjectMap& map) {
    // Skips the scan when the map's own flag rules reserved keys out.
    if (!map.may_hold_reserved_keys()) return false;
    for (const auto& entry : map) {
        std::string_view key = entry.first;
        // Testing the first byte before starts_with lets most keys fail on a single comparison.
        if (key.size() >= kReservedKeyPrefix.size() && key[0] == '_' &&
            key.starts_with(kReservedKeyPrefix))
            return true;
    }
    return false;
}

bool is_metadata_key(std::string_view key) {
    return key == kMetadataKey || key == kMetadataValueKey;
}

constexpr std::string_view kInvalidUtf8Message = "JSON writer expects UTF-8 text";

std::unexpected<EvalError> invalid_utf8_error() {
    return invalid_json(std::string(kInvalidUtf8Message));
}

// Steps return false once an error is recorded; the walk then stops.
class JsonStreamWriter {
  public:
    // Writes a value without recursion. write_node writes a scalar or opens a frame. run then
    // keeps asking the top frame for its next child through advance, writes that child with
    // write_node, and closes the frame once advance reports Done. Frames are indexed by depth_ and
    // reused. A failure is recorded in error_ by fail and passed back to run as false.
    JsonStreamWriter(std::string& out, const JsonStreamSettings& settings)
        : out_(out), settings_(settings) {}

    // A scalar root opens no frame, so the loop is skipped and only the final size check runs.
    // Interrupts are polled once per step, between children.
    EvalResult<void> run(const Value& root) {
        if (write_node(root, nullptr)) {
            while (depth_ > 0) {
                if (!interrupts_.keep_going()) [[unlikely]] {
                    fail(EvalError::unsupported(std::string(kInterruptedMessage)));
                    break;
                }
                const Value* child = nullptr;
                Value temp;
                // temp is a fresh local on each step. When advance builds a child into it,
                // write_node gets &temp, so a container frame takes ownership before temp goes out
                // of scope.
                Step step = advance(frames_[depth_ - 1], child, temp);
                if (step == Step::Failed) break;
                if (step == Step::Done) {
                    if (!close_top()) break;
                    continue;
                }
                // The frame reference is dead from here: write_node may grow `frames_`.
                if (!(child ? write_node(*child, nullptr) : write_node(temp, &temp))) break;
                // Size is checked after each child, so output may run past the limit by what one
                // step wrote before the check fails.
                if (!check_size()) break;
            }
            if (!error_) check_size();
        }
        if (error_) return std::unexpected(std::move(*error_));
        return {};
    }

  private:
    // Failed means an error was recorded, Done means the frame has no children left, and Child
    // means child or temp holds the next value to write.
    enum class Step : std::uint8_t { Failed, Done, Child };

    // One open array or object. Source says where the children come from: an array's items, an
    // ObjectMap's entries (in index order or through sorted), or an owned vector of pairs.
    struct Frame {
        enum class Source : std::uint8_t { Items, Entries, Pairs };
        Source source = Source::Items;
        char close = ']';
        // Stays true until a child is written. It decides whether a comma precedes the next child
        // and whether the close goes on a new line.
        bool first = true;
        bool skip_metadata = false;
        std::size_t index = 0;
        std::size_t count = 0;
        const Value* items = nullptr;
        const ObjectMap::Entry* entries = nullptr;
        std::vector<const ObjectMap::Entry*> sorted;
        std::vector<ObjectPair> pairs;
        // An entry holding an XmlListMarker, written once per item.
        const Array* repeat_items = nullptr;
        // repeat_key holds the key already written as a JSON string literal, made once per list
        // and reused for each item.
        std::size_t repeat_index = 0;
        std::string repeat_key;
        Value holder;  // keeps a value made during the walk alive
    };

    bool compact_rules() const { return settings_.rules == JsonMarkerRules::Compact; }
    bool raw_rules() const { return settings_.rules == JsonMarkerRules::Raw; }

    // Stores the error and returns false, so callers can write return fail(...).
    bool fail(EvalError error) {
        error_ = std::move(error);
        return false;
    }

    // The message names the configured limit.
    bool fail_too_large() {
        return fail(EvalError::invalid_json("JSON output exceeds " +
                                            std::to_string(settings_.max_bytes) + " bytes"));
    }

    // Measured on the written length. run calls this between children and once more at the end.
    bool check_size() {
        if (out_.size() > settings_.max_bytes) [[unlikely]]
            return fail_too_large();
        return true;
    }

    bool write_string(std::string_view text) {
        // On failure a partial literal has already been written; the walk stops on the returned
        // false.
        if (!put_string_literal(out_, text, settings_.ensure_ascii)) [[unlikely]]
            return fail(EvalError::invalid_json(std::string(kInvalidUtf8Message)));
        return true;
    }

    bool write_number(std::string_view text) {
        // A Number value holding text such as "NaN" fails the walk, and its text appears in the
        // message.
        if (!is_json_number_text(text)) [[unlikely]]
            return fail(EvalError::invalid_json("JSON writer expects a JSON number, got " +
                                                std::string(text)));
        out_.put(text);
        return true;
    }

    // The separator, line break and indentation before an item or entry.
    bool begin_child(Frame& frame) {
        // No comma goes before the first child. With an indent, each child goes on its own line,
        // padded to depth_, which counts this frame: items of a top-level array with indent 2 get
        // two spaces.
        if (!frame.first) out_.put(',');
        frame.first = false;
        if (settings_.indent) {
            out_.put('\n');
            return append_padding(depth_);
        }
        return true;
    }

    // Refuses padding that alone would carry output past max_bytes, tested by division so unit *
    // depth cannot overflow. With max_bytes 100, 90 bytes written and unit 4, depth 2 passes and
    // depth 3 fails. An indent of 0 writes line breaks only.
    bool append_padding(std::size_t depth) {
        std::size_t unit = *settings_.indent;
        if (unit != 0 &&
            depth > (settings_.max_bytes - std::min(settings_.max_bytes, out_.size())) / unit)
            return fail_too_large();
        out_.put_repeated(unit * depth, ' ');
        return true;
    }

    bool write_key(Frame& frame, std::string_view key) {
        if (!begin_child(frame) || !write_string(key)) return false;
        // The indented layout puts a space after the colon; the compact layout has none.
        out_.put(settings_.indent ? std::string_view(": ") : std::string_view(":"));
        return true;
    }

    bool close_top() {
        // Pops the frame but keeps it in frames_ for reuse. Releasing holder and pairs here frees
        // a value made during the walk as soon as its container is closed.
        Frame& frame = frames_[--depth_];
        char close = frame.close;
        bool wrote_children = !frame.first;
        frame.holder = Value();
        frame.pairs.clear();
        // An empty container closes on the same line, giving [] or {} even when indented.
        if (settings_.indent && wrote_children) {
            out_.put('\n');
            if (!append_padding(depth_)) return false;
        }
        out_.put(close);
        return true;
    }

    // Writes the opening bracket and resets each field that a previous container at this depth may
    // have left. pairs is cleared when the frame closes instead. Because emplace_back may
    // reallocate frames_, no reference to another frame may be held across this call.
    Frame& push_frame(Frame::Source source, char open, char close, Value* keep) {
        out_.put(open);
        // Frames are reused from one container to the next at the same depth.
        if (depth_ == frames_.size()) frames_.emplace_back();
        Frame& frame = frames_[depth_++];
        frame.source = source;
        frame.close = close;
        frame.first = true;
        frame.skip_metadata = false;
        frame.index = 0;
        frame.count = 0;
        frame.items = nullptr;
        frame.entries = nullptr;
        frame.sorted.clear();
        frame.repeat_items = nullptr;
        // Pointers into the kept value's node stay valid when its handle moves.
        if (keep) frame.holder = std::move(*keep);
        return frame;
    }

    void push_items(const Array& items, Value* keep) {
        // Data and count are taken from items before push_frame moves *keep, which may own items,
        // into the frame's holder.
        const Value* data = items.data();
        std::size_t count = items.size();
        Frame& frame = push_frame(Frame::Source::Items, '[', ']', keep);
        frame.items = data;
        frame.count = count;
    }

    void push_entries(const ObjectMap& map, bool skip_metadata, Value* keep) {
        const ObjectMap::Entry* data = map.entries().data();
        std::size_t count = map.size();
        std::vector<const ObjectMap::Entry*> sorted;
        // Sorting needs at least two entries and applies only outside Raw. The stable sort
        // reorders pointers by key bytes and leaves the map untouched. An empty sorted vector
        // tells advance to use index order.
        if (settings_.sort_keys && !raw_rules() && count > 1) {
            sorted.reserve(count);
            for (const auto& entry : map) sorted.push_back(&entry);
            std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
                return std::string_view(a->first) < std::string_view(b->first);
            });
        }
        Frame& frame = push_frame(Frame::Source::Entries, '{', '}', keep);
        frame.entries = data;
        frame.count = count;
        frame.sorted = std::move(sorted);
        frame.skip_metadata = skip_metadata;
    }

    // Every layout keeps every pair, as every other writer does: merging
    // them would drop values. Sorted like any other object, a repeated key's
    // pairs keep their order.
    void push_pairs(std::vector<ObjectPair> pairs) {
        // A repeated key is a repeated XML element whatever built it: with
        // duplicateKeyAsArray it is written once, its values in an array.
        if (settings_.duplicate_key_as_array && !raw_rules())
            pairs = group_repeated_keys(std::move(pairs));
        if (settings_.sort_keys && !raw_rules())
            std::ranges::stable_sort(pairs, {}, [](const ObjectPair& pair) { return pair.first.view(); });
        // The frame owns the pairs, so no keep value is needed.
        std::size_t count = pairs.size();
        Frame& frame = push_frame(Frame::Source::Pairs, '{', '}', nullptr);
        frame.pairs = std::move(pairs);
        frame.count = count;
    }

    // Folds later pairs with an already-seen key into an array at the first pair's position. For
    // a:1, b:2, a:3 it returns a:[1,3], b:2. A key seen once keeps its plain value.
    static std::vector<ObjectPair> group_repeated_keys(std::vector<ObjectPair> pairs) {
        std::unordered_map<std::string_view, std::size_t> first;
        std::vector<bool> repeat(pairs.size(), false);
        std::vector<std::optional<Array>> grouped(pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            auto [at, fresh] = first.try_emplace(pairs[i].first.view(), i);
            if (fresh) continue;
            repeat[i] = true;
            std::optional<Array>& values = grouped[at->second];
            if (!values) values.emplace(Array{pairs[at->second].second});
            values->push_back(pairs[i].second);
        }
        first.clear();  // its views point into the pairs moved below
        std::vector<ObjectPair> out;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (repeat[i]) continue;
            if (grouped[i]) pairs[i].second = Value::array(std::move(*grouped[i]));
            out.push_back(std::move(pairs[i]));
        }
        return out;
    }

    // Writes a scalar or a marker's text, or opens a container frame. `keep`
    // owns `value` when it was made during the walk.
    bool write_node(const Value& value, Value* keep) {
        // The loop lets a metadata wrapper hand over its inner value, which then goes through the
        // same checks in place of the wrapper.
        const Value* current = &value;
        while (true) {
            switch (current->kind()) {
                case ValueKind::Null:
                    out_.put(std::string_view("null"));
                    return true;
                case ValueKind::Boolean:
                    out_.put(current->as_bool() ? std::string_view("true")
                                                : std::string_view("false"));
                    return true;
                case ValueKind::Number:
                    return write_number(current->text());
                case ValueKind::String:
                    return write_string(current->text());
                case ValueKind::Array:
                    push_items(current->as_array(), keep);
                    return true;
                case ValueKind::Object:
                    break;
            }
            const ObjectMap& map = current->as_object();
            // Under every rule set, an object with no reserved-prefix key is written entry by
            // entry.
            if (!has_reserved_key(map)) {
                push_entries(map, false, keep);
                return true;
            }
            if (raw_rules()) {
                // Repeated keys are written as the object they are, never as their marker.
                if (auto pairs = read_object_pairs(*current))
                    push_pairs(std::move(*pairs));
                else
                    push_entries(map, false, keep);
                return true;
            }
            // Under Compact and Plain, marker forms are tried in this order. The first one
            // recognised replaces the object with a string, null or array.
            if (auto period = read_period_value(*current))
                return write_string(render_period_iso_text(*period));
            if (auto temporal = classify_temporal(*current)) return write_string(temporal->text);
            if (auto name = read_xml_key_name(*current)) return write_string(*name);
            if (const Value* inner = current->get(kMetadataValueKey)) {
                current = inner;
                continue;
            }
            if (map.size() == 1) {
                const auto& [key, entry] = map[0];
                if (key == kBinaryKey) {
                    auto bytes = to_binary_bytes(*current);
                    // Bytes that cannot be read fail the walk under Compact; under Plain they
                    // become an empty string.
                    if (!bytes) {
                        if (compact_rules()) return fail(std::move(bytes).error());
                        return write_string("");
                    }
                    // Binary content is written as its bytes decoded by decode_utf8_lossy.
                    return write_string(decode_utf8_lossy(*bytes));
                }
                if (key == kNonFiniteKey) {
                    out_.put(std::string_view("null"));
                    return true;
                }
                // An XML list marker on its own is written as its items, an array, in place of the
                // object.
                if (key == kXmlListKey && entry.is_array()) {
                    push_items(entry.as_array(), keep);
                    return true;
                }
            }
            // An object that read_object_pairs returns pairs for is written pair by pair.
            if (auto pairs = read_object_pairs(*current)) {
                push_pairs(std::move(*pairs));
                return true;
            }
            // Otherwise the entries are written with the metadata keys skipped.
            push_entries(map, true, keep);
            return true;
        }
    }

    // Writes the separator and key of the frame's next child and points
    // `child` at it, or fills `temp` with a child made on the way.
    Step advance(Frame& frame, const Value*& child, Value& temp) {
        switch (frame.source) {
            case Frame::Source::Items: {
                // Items are handed out as pointers into the array, so nothing is copied.
                if (frame.index == frame.count) return Step::Done;
                if (!begin_child(frame)) return Step::Failed;
                child = &frame.items[frame.index++];
                return Step::Child;
            }
            case Frame::Source::Pairs: {
                if (frame.index == frame.count) return Step::Done;
                // Each pair is written with its own key, so a repeated key appears once per pair
                // unless push_pairs grouped it.
                const ObjectPair& pair = frame.pairs[frame.index++];
                if (!write_key(frame, pair.first)) return Step::Failed;
                child = &pair.second;
                return Step::Child;
            }
            case Frame::Source::Entries:
                break;
        }
        while (true) {
            // While an XML list entry is in progress, each of its items is written under the
            // pre-escaped key before the next entry is read.
            if (frame.repeat_items) {
                if (frame.repeat_index < frame.repeat_items->size()) {
                    if (!begin_child(frame)) return Step::Failed;
                    out_.put(frame.repeat_key);
                    out_.put(settings_.indent ? std::string_view(": ") : std::string_view(":"));
                    child = &(*frame.repeat_items)[frame.repeat_index++];
                    return Step::Child;
                }
                frame.repeat_items = nullptr;
            }
            if (frame.index == frame.count) return Step::Done;
            const ObjectMap::Entry& entry =
                frame.sorted.empty() ? frame.entries[frame.index] : *frame.sorted[frame.index];
            ++frame.index;
            // A skipped metadata key writes nothing, not even a comma, because begin_child has not
            // yet run.
            if (frame.skip_metadata && is_metadata_key(entry.first)) continue;
            // A repeated XML element is its key written once per item, in every layout.
            const Array* xml_items = entry.second.is_object() ? read_xml_list(entry.second) : nullptr;
            if (!xml_items) {
                if (!write_key(frame, entry.first)) return Step::Failed;
                child = &entry.second;
                return Step::Child;
            }
            // With duplicate_key_as_array the key appears once, and the items are copied into a
            // new array in temp, which run hands to write_node as an owned value.
            if (settings_.duplicate_key_as_array) {
                if (!write_key(frame, entry.first)) return Step::Failed;
                // Each item as the element alone is written.
                temp = Value::array(*xml_items);
                return Step::Child;
            }
            // The key's text is made even when the list is empty, so that an
            // unwritable key fails the same way in both forms.
            frame.repeat_key.clear();
            if (!append_json_string_literal(frame.repeat_key, entry.first,
                                            settings_.ensure_ascii)) {
                fail(EvalError::invalid_json(std::string(kInvalidUtf8Message)));
                return Step::Failed;
            }
            // Neither key nor item is written yet. The next loop pass writes the first item; for
            // an empty list it clears repeat_items and moves to the next entry, so an empty list
            // leaves no key in the output.
            frame.repeat_items = xml_items;
            frame.repeat_index = 0;
        }
    }

    // TextSink cuts the string to the written length when the writer is destroyed, after run
    // returns.
    TextSink out_;
    const JsonStreamSettings& settings_;
    RunInterrupts interrupts_;
    // Frames indexed by depth; depth_ counts the open ones, and frames beyond it are kept for
    // reuse.
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    std::optional<EvalError> error_;
};

}  // namespace

// Writes into out directly, with no size limit and nothing grown ahead.
bool append_json_string_literal(std::string& out, std::string_view text, bool ensure_ascii) {
    StringAppender sink{out};
    return put_string_literal(sink, text, ensure_ascii);
}

EvalResult<void> write_json_stream(std::string& out, const Value& value,
                                   const JsonStreamSettings& settings) {
    return JsonStreamWriter(out, settings).run(value);
}

// The compact layout: no indent, so no white space at all, and max_bytes keeps its default.
EvalResult<void> write_json_compact(std::string& out, const Value& value,
                                    const JsonWriterOptions& options) {
    JsonStreamSettings settings;
    settings.rules = JsonMarkerRules::Compact;
    settings.ensure_ascii = options.ensure_ascii;
    settings.sort_keys = options.sort_keys;
    settings.duplicate_key_as_array = options.duplicate_key_as_array;
    return write_json_stream(out, value, settings);
}

EvalResult<std::string> write_json(const Value& value, const JsonWriterOptions& options) {
    std::string out;
    // Without an indent the compact writer and its marker forms are used; with one, the Plain
    // forms are used.
    if (!options.indent) {
        LORVEX_CHECK(write_json_compact(out, value, options));
        return out;
    }
    // The value is written as it would be once made plain and sorted, without
    // building that copy; escaping each string equals escaping the whole text.
    JsonStreamSettings settings;
    settings.rules = JsonMarkerRules::Plain;
    settings.indent = options.indent;
    settings.ensure_ascii = options.ensure_ascii;
    settings.sort_keys = options.sort_keys;
    settings.duplicate_key_as_array = options.duplicate_key_as_array;
    LORVEX_CHECK(write_json_stream(out, value, settings));
    return out;
}

EvalResult<std::string> write_json_string(std::string_view text, bool ensure_ascii) {
    std::string out;
    // The partial literal written into out is dropped along with it.
    if (!append_json_string_literal(out, text, ensure_ascii)) return invalid_utf8_error();
    return out;
}

std::string escape_non_ascii(std::string_view text) {
    if (!has_non_ascii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // decode_utf8 advances i past the character, so the loop moves on.
        StringAppender sink{out};
        put_escaped_code_point(sink, decode_utf8(text, i));
    }
    return out;
}

}  // namespace lorvex
