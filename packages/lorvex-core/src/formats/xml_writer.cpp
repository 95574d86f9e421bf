// The XML writer: one compact line, walked with an explicit stack so that a
// value nested far deeper than the C++ stack allows is written all the same.
#include <string>
#include <vector>

#include "formats/xml.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

void append_escaped_xml(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                if (attribute) {
                    out += "&quot;";
                    break;
                }
                out += c;
                break;
            default:
                out += c;
        }
    }
}

struct XmlTask {
    enum class Kind { Element, Close };
    Kind kind = Kind::Element;
    std::string_view name;
    const Value* value = nullptr;
    // Close of an object element: where its start tag's ">" stands, so that an
    // element whose text and children came out empty is turned self-closing.
    std::size_t gt_pos = std::string::npos;
};

class XmlWriter {
  public:
    explicit XmlWriter(std::string& out) : out_(out) {}

    EvalResult<void> run(std::string_view name, const Value& root) {
        tasks_.push_back({XmlTask::Kind::Element, name, &root});
        while (!tasks_.empty()) {
            XmlTask task = tasks_.back();
            tasks_.pop_back();
            if (task.kind == XmlTask::Kind::Close)
                close(task);
            else
                write(task.name, *task.value);
            if (out_.size() > kMaxXmlOutputBytes)
                return unsupported("XML output exceeds " + std::to_string(kMaxXmlOutputBytes) +
                                   " bytes");
        }
        return {};
    }

  private:
    void open(std::string_view name) {
        out_ += '<';
        out_ += name;
    }

    void close(const XmlTask& task) {
        if (task.gt_pos != std::string::npos && out_.size() == task.gt_pos + 1) {
            out_.resize(task.gt_pos);
            out_ += " />";
            return;
        }
        out_ += "</";
        out_ += task.name;
        out_ += '>';
    }

    void write(std::string_view name, const Value& value) {
        if (const Array* items = read_xml_list(value)) {
            for (auto it = items->rbegin(); it != items->rend(); ++it)
                tasks_.push_back({XmlTask::Kind::Element, name, &*it});
            return;
        }
        switch (value.kind()) {
            case ValueKind::Null:
                open(name);
                out_ += " />";
                return;
            case ValueKind::Array: {
                open(name);
                out_ += '>';
                tasks_.push_back({XmlTask::Kind::Close, name});
                const Array& items = value.as_array();
                for (auto it = items.rbegin(); it != items.rend(); ++it)
                    tasks_.push_back({XmlTask::Kind::Element, "item", &*it});
                return;
            }
            case ValueKind::Object:
                write_object(name, value.as_object());
                return;
            default:
                open(name);
                out_ += '>';
                append_escaped_xml(out_, to_text(value), false);
                out_ += "</";
                out_ += name;
                out_ += '>';
        }
    }

    // Attributes in the start tag, then the text, then the children, whatever
    // the order of the keys.
    void write_object(std::string_view name, const ObjectMap& map) {
        open(name);
        std::string text;
        std::vector<const ObjectMap::Entry*> children;
        for (const auto& entry : map) {
            const std::string& key = entry.first;
            if (key.starts_with('@')) {
                out_ += ' ';
                out_.append(key, 1);
                out_ += "=\"";
                append_escaped_xml(out_, to_text(entry.second), true);
                out_ += '"';
            } else if (key == "#text") {
                append_escaped_xml(text, to_text(entry.second), false);
            } else {
                children.push_back(&entry);
            }
        }
        std::size_t gt_pos = out_.size();
        out_ += '>';
        out_ += text;
        tasks_.push_back(
            {XmlTask::Kind::Close, name, nullptr, text.empty() ? gt_pos : std::string::npos});
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            tasks_.push_back({XmlTask::Kind::Element, (*it)->first, &(*it)->second});
    }

    std::string& out_;
    std::vector<XmlTask> tasks_;
};

}  // namespace

EvalResult<std::string> write_xml_element(std::string_view name, const Value& value) {
    std::string out;
    LORVEX_CHECK(XmlWriter(out).run(name, value));
    return out;
}

}  // namespace lorvex
