// Fixed answers for the documentation samples of readUrl and of the sample
// mapping MyMapping::main: the engine reads no file or network resource, so
// any other input is Unsupported.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdint>
#include <string>

#include "builtins/debug_text.hpp"
#include "builtins/library.hpp"
#include "builtins/text.hpp"
#include "core/evaluator.hpp"
#include "core/syntax.hpp"
#include "core/utf8.hpp"
#include "builtins/read_write.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

// The image sample matches any URL that starts with this prefix. The CSV, posts and JSON samples
// below match only their exact URL.
constexpr std::string_view kImagePrefix = "https://images.example.com/avatar/";
constexpr std::string_view kCsvUrl = "https://csv.example.com/data.csv";
constexpr std::string_view kPostsUrl = "https://posts.example.com/posts/1";
constexpr std::string_view kCsvText = "Max,the Mustang,Lorvex";
constexpr std::string_view kPostText =
    R"({ "userId": 1, "id": 1, "title": "sunt aut ...", "body": "quia et ..." })";
constexpr std::string_view kHelloText = R"({"hello": "world"})";
// These 25 bytes are returned unparsed, wrapped as a binary marker. They are never read as text or
// passed to a reader.
constexpr std::array<std::uint8_t, 25> kImageBytes = {255, 216, 255, 224, 0,  16, 74,  70, 73,
                                                      70,  0,   1,   1,   1,  0,  96,  0,  96,
                                                      0,   0,   255, 255, 1,  2,  3};

// Summary, Assignee, Priority and the empty Due Date are the same in every row. Only the seven
// arguments vary from record to record.
Value make_sample_issue_record(std::string_view key, std::string_view type,
                               std::string_view reporter, std::string_view status,
                               std::string_view resolution, std::string_view created,
                               std::string_view updated) {
    return Value::object(ObjectMap{{"Issue Key", Value::string(key)},
                                   {"Issue Type", Value::string(type)},
                                   {"Summary", Value::string("Some Description of the Bug")},
                                   {"Assignee", Value::string("Ivan T")},
                                   {"Reporter", Value::string(reporter)},
                                   {"Priority", Value::string("To be reviewed")},
                                   {"Status", Value::string(status)},
                                   {"Resolution", Value::string(resolution)},
                                   {"Created", Value::string(created)},
                                   {"Updated", Value::string(updated)},
                                   {"Due Date", Value::string("")}});
}

Value sample_bugs() {
    // The three records keep this fixed order. An empty Resolution stays an empty String rather
    // than null.
    Array records{
        make_sample_issue_record("BUG-11708", "Bug", "Greta W", "Closed", "Done",
                                 "2019-04-29T03:57:00", "2019-05-06T10:40:00"),
        make_sample_issue_record("BUG-4903", "Story", "Ivan T", "In Progress", "",
                                 "2019-05-07T11:22:00", "2019-05-08T10:16:00"),
        make_sample_issue_record("BUG-4840", "Story", "Hugo L", "In Validation", "",
                                 "2019-04-30T07:11:00", "2019-05-08T10:16:00"),
    };
    // All rows sit under a single "Data" key, which is the whole answer for the xlsx sample.
    return Value::object(ObjectMap{{"Data", Value::array(std::move(records))}});
}

Value make_sample_xml_book(const Value& options) {
    // title stays a default-constructed Value unless the options' nullValueOn reads as "empty", in
    // which case it becomes two newlines. A conversion that fails counts as not "empty" through
    // value_or.
    Value title;
    if (const Value* null_on = options.get("nullValueOn"); null_on && to_text_within_bound(*null_on).value_or("") == "empty")
        title = Value::string("\n\n");
    Value book = Value::object(ObjectMap{{"author", Value::null()}, {"title", std::move(title)}});
    return Value::object(ObjectMap{{"book", std::move(book)}});
}

// A sample text read as the caller's content type says.
EvalResult<Value> read_sample(std::string_view text, const std::string& content_type,
                              const Value& options) {
    // The sample goes through the same mime-type reader as real input, so the caller's content
    // type and options decide how it parses, and any failure is that reader's.
    return read_with_mime(Value::string(text), Value::string(content_type), options);
}

// The String form of the debug text: the text between escaped double quotes.
std::string quoted(const std::string& text) {
    // Only a debug text with both the "String(" prefix and the closing ")" loses them. For
    // example, String("a") gives "a". Any other text is returned whole.
    std::string debug = to_debug_text(Value::string(text));
    constexpr std::string_view kPrefix = "String(";
    if (debug.starts_with(kPrefix) && debug.ends_with(')'))
        return debug.substr(kPrefix.size(), debug.size() - kPrefix.size() - 1);
    return debug;
}

std::string to_upper_first(std::string_view text) {
    // Empty input returns at once, so decode_utf8 never sees an empty text.
    if (text.empty()) return std::string();
    std::size_t pos = 0;
    // decode_utf8 moves pos past the first code point only, so just those one to four bytes are
    // uppercased. A full case mapping may lengthen them, as "ß" becomes "SS".
    decode_utf8(text, pos);
    icu::UnicodeString first = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(pos)));
    first.toUpper(icu::Locale::getRoot());
    std::string out;
    first.toUTF8String(out);
    out.append(text.substr(pos));
    return out;
}

}  // namespace

EvalResult<Value> call_read_url(const Value& url, const Value& content_type, const Value& options) {
    // Both arguments become display text before any match, and a failed conversion returns its
    // error first.
    LORVEX_TRY(std::string url_text, to_display_text(url));
    LORVEX_TRY(std::string type, to_display_text(content_type));
    // The checks run in this order and the first match wins. Both URL and type must match their
    // strings exactly.
    if (url_text == "classpath://name.dwl" && type == "application/dw")
        return Value::object(ObjectMap{{"firstName", Value::string("Somebody")},
                                       {"lastName", Value::string("Special")}});
    if (url_text == "classpath://ourBugs.xlsx" && type == "application/xlsx") return sample_bugs();
    if (url_text == "classpath://myXML.xml" && (type == "xml" || type == "application/xml"))
        return make_sample_xml_book(options);
    if (url_text.starts_with(kImagePrefix) &&
        (type == "octet-stream" || type == "application/octet-stream"))
        return make_binary_marker(std::span<const std::uint8_t>(kImageBytes));
    // The text samples match on URL alone, and the content type passes through to choose the
    // parser.
    if (url_text == kCsvUrl) return read_sample(kCsvText, type, options);
    if (url_text == kPostsUrl) return read_sample(kPostText, type, options);
    if (url_text == "classpath://myJson.json") return read_sample(kHelloText, type, options);
    // Any other pair is Unsupported, naming the call with both texts in String quoting.
    return unsupported("readUrl(" + quoted(url_text) + ", " + quoted(type) + ")");
}

EvalResult<Value> call_mapping_main(const Value& v) {
    // A non-object is Unsupported, and the message shows its debug text.
    if (!v.is_object()) return unsupported("MyMapping::main(" + to_debug_text(v) + ")");
    ObjectMap renamed;
    // Each key has its first character uppercased and gets "Key" appended, so "name" becomes
    // "NameKey". The values are kept as they are.
    for (const auto& [key, value] : v.as_object()) renamed.insert(to_upper_first(key) + "Key", value);
    return Value::object(std::move(renamed));
}

namespace {

EvalResult<Value> builtin_readUrl(CallContext& call) {
    // The third argument is optional; when only two are given, the options are null.
    return call_read_url(call.arg(0), call.arg(1), call.count() == 3 ? call.arg(2) : Value::null());
}

EvalResult<Value> builtin_MyMapping_main(CallContext& call) {
    // The argument arrives as source text. A top-level "payload:" label in front is dropped, so
    // `MyMapping::main(payload: x)` evaluates just x with the caller's payload and scope.
    std::string_view text = call.text(0);
    if (auto split = split_once_top_level_char(text, ':'); split && trim(split->before) == "payload")
        text = trim(split->after);
    LORVEX_TRY(Value value, eval_expression(text, call.payload(), call.scope()));
    return call_mapping_main(value);
}

}  // namespace

// readUrl accepts two or three evaluated arguments. MyMapping::main accepts only one, handed over
// as source text.
void register_canned_builtins(BuiltinTable& table) {
    table.add("readUrl", {2, 3}, builtin_readUrl);
    table.add("MyMapping::main", {1}, builtin_MyMapping_main, SourceArgs{0});
}

}  // namespace lorvex
