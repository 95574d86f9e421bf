/*
 * Implements the text built-ins: case conversion and inflection, character tests and codes,
 * cutting by count or at a separator, wrapping, replacing, counting and splitting, edit distances,
 * and lambdas applied to each character. Most of them convert the subject through
 * to_text_within_bound or TextWithinBound and give null for a null subject. Built texts are
 * checked against kMaxBuiltTextBytes, and array results against kMaxBuiltItems through
 * StringPieces. Short ASCII texts take a byte-wise road through the four case built-ins.
 * charCodeAt and substring read Strings through CharacterIndex. Registration puts every built-in
 * in the name table, the two-argument ones also in the binary table, and the lambda ones also in
 * the lambda table.
 */
#include "collections/strings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "builtins/library.hpp"
#include "collections/lambdas.hpp"
#include "collections/unicode_text.hpp"
#include "core/evaluator.hpp"
#include "core/scope.hpp"
#include "core/text_positions.hpp"
#include "core/text_search.hpp"
#include "core/utf8.hpp"
#include "ops/regex.hpp"

namespace lorvex {

namespace {

// ---- Shared steps --------------------------------------------------------------

// Edit distances fill one cell per pair of characters; past this many the
// call is refused instead of running for minutes.
constexpr std::uint64_t kMaxEditCells = std::uint64_t{1} << 28;

// splitBy's dot-outside-backticks pattern, served without a regex engine.
constexpr std::string_view kDotsOutsideBackticks = "/[.](?=(?:[^`]*`[^`]*`)*[^`]*$)/";

// The refusal message names the built-in and the byte bound.
std::unexpected<EvalError> too_large(std::string_view name) {
    return unsupported(std::string(name) + " result exceeds " + std::to_string(kMaxBuiltTextBytes) +
                       " bytes");
}

// The size is taken as 64 bits, so callers can add sizes together without wrapping a size_t first.
EvalResult<void> check_size(std::string_view name, std::uint64_t bytes) {
    if (bytes > kMaxBuiltTextBytes) return too_large(name);
    return {};
}

// Two bytes at least, so a lone "/" is plain text; "//" counts as a regex with an empty pattern.
bool is_regex_text(std::string_view text) {
    return text.size() >= 2 && text.front() == '/' && text.back() == '/';
}

// The pattern of a /regular expression/ text, compiled once per run.
EvalResult<CompiledRegex> compile_regex_text(std::string_view text) {
    // Only the delimiters are stripped, so "/a+/" compiles "a+".
    return CompiledRegex::compile(text.substr(1, text.size() - 2));
}

// A second text argument, with the text that null stands for.
EvalResult<std::string> text_or(const Value& v, std::string_view if_null) {
    // Any non-null value is converted within the text bound, and that conversion may fail.
    if (v.is_null()) return std::string(if_null);
    return to_text_within_bound(v);
}

// A count: truncated toward zero, saturating, NaN giving 0.
EvalResult<std::int64_t> truncated_count(const Value& v) {
    LORVEX_TRY(double x, coerce_to_f64(v));
    return saturating_i64(x);
}

// Floors before saturating: 2.7 gives 2 and -0.5 gives -1.
EvalResult<std::int64_t> floored_count(const Value& v) {
    LORVEX_TRY(double x, coerce_to_f64(v));
    return saturating_i64(std::floor(x));
}

// Ceils before saturating: 2.1 gives 3.
EvalResult<std::int64_t> ceiled_count(const Value& v) {
    LORVEX_TRY(double x, coerce_to_f64(v));
    return saturating_i64(std::ceil(x));
}

template <class Test>
bool every_char(std::string_view text, Test test) {
    // decode_utf8 advances pos past each character. An empty text answers true, so callers that
    // need a character test for emptiness themselves.
    for (std::size_t pos = 0; pos < text.size();)
        if (!test(decode_utf8(text, pos))) return false;
    return true;
}

bool is_ascii_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}

bool is_upper_letter(char32_t c) {
    // ASCII letters are tested by range, and only code points from 0x80 upward consult the Unicode
    // tables.
    return (c >= 'A' && c <= 'Z') || (c >= 0x80 && is_uppercase_char(c));
}

bool is_lower_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 0x80 && is_lowercase_char(c));
}

bool is_alphanumeric(char32_t c) {
    // True for a letter or digit in ASCII or in the Unicode alphabetic or numeric classes.
    return is_ascii_letter(c) || is_ascii_digit(c) || is_alphabetic_char(c) || is_numeric_char(c);
}

// The pieces between runs of white space, empty ones dropped, until `visit`
// answers false.
template <class Visit>
void for_each_word(std::string_view text, Visit visit) {
    // start marks the first byte of the current word. Characters that are not white space are
    // skipped whole, so a word never ends inside a character. "  a b " visits "a" and then "b".
    std::size_t start = 0, pos = 0;
    while (pos < text.size()) {
        std::size_t n = whitespace_length_at(text, pos);
        if (n == 0) {
            pos = next_char_end(text, pos);
            continue;
        }
        // A run of white space directly after another, or at the start, leaves pos == start, so no
        // empty word is visited.
        if (pos > start && !visit(text.substr(start, pos - start))) return;
        pos += n;
        start = pos;
    }
    // The last word's answer is ignored because nothing follows it.
    if (pos > start) visit(text.substr(start, pos - start));
}

// The Strings of an array result, refused past the item bound before the
// host's memory runs out (a text of many characters cut into one-character
// pieces would otherwise multiply its size many times over).
class StringPieces {
  public:
    // The pieces of a text of `text_bytes`: those of a long one are carved
    // from shared blocks, as a reader's nodes are, so that many lines or
    // pieces are not as many allocations; a short one's few pieces and
    // their array share one block sized to them.
    StringPieces(std::string_view name, std::size_t text_bytes)
        : name_(name), text_bytes_(text_bytes), arena_(std::max<std::size_t>(text_bytes, 1)) {}
    // A piece of a text that outlives finish(), made only once it is known
    // how many there are.
    bool add_lasting(std::string_view piece) {
        // The first kFew pieces are held as views without copying, and the ninth spills them into
        // items_.
        if (!spilled_ && few_ < kFew) {
            few_pieces_[few_++] = piece;
            return true;
        }
        return add(piece);
    }
    // False once the bound is passed; nothing more is kept then.
    bool add(std::string_view piece) {
        // spill first moves the held views into items_, so the pieces keep their order.
        spill();
        if (items_.size() >= kMaxBuiltItems) {
            too_many_ = true;
            return false;
        }
        // The piece is copied into a string node carved from the shared arena_.
        items_.push_back(Value::string(piece, arena_));
        return true;
    }
    // Refuses a count known in advance before anything is built.
    bool expect(std::uint64_t count) {
        // An over-large count marks the result refused at once, and it reserves nothing.
        too_many_ = count > kMaxBuiltItems;
        if (!too_many_) items_.reserve(count);
        return !too_many_;
    }
    EvalResult<Value> finish() {
        if (too_many_)
            return unsupported(std::string(name_) + " result exceeds " +
                               std::to_string(kMaxBuiltItems) + " items");
        // A result that never spilled and whose text is at most kOneBlockTextBytes is built in one
        // exact block.
        if (!spilled_ && text_bytes_ <= kOneBlockTextBytes) return one_block();
        spill();
        return Value::array(std::move(items_));
    }

  private:
    static constexpr std::size_t kFew = 8;
    static constexpr std::size_t kOneBlockTextBytes = 1024;

    void spill() {
        if (spilled_) return;
        spilled_ = true;
        // The reserve keeps room for the held pieces plus the one being added.
        items_.reserve(std::max<std::size_t>(items_.capacity(), few_ + 1));
        for (std::size_t i = 0; i < few_; ++i)
            items_.push_back(Value::string(few_pieces_[i], arena_));
    }

    Value one_block() {
        // The block is sized exactly: one array node plus each text node, each rounded by
        // room_for, so nothing is left over.
        std::size_t node_bytes = detail::NodeArena::room_for(sizeof(detail::ArrayNode));
        for (std::size_t i = 0; i < few_; ++i)
            node_bytes += detail::NodeArena::room_for(detail::text_node_bytes(few_pieces_[i].size()));
        detail::NodeArena block(detail::NodeArena::Exact{node_bytes});
        Array items;
        items.reserve(few_);
        for (std::size_t i = 0; i < few_; ++i) items.push_back(Value::string(few_pieces_[i], block));
        // The array node itself is placed in the same block as its strings.
        return Value::array(std::move(items), block);
    }

    // Used only in the refusal message; callers pass string literals.
    std::string_view name_;
    std::size_t text_bytes_;
    detail::NodeArena arena_;
    Array items_;
    // The first few lasting pieces.
    std::array<std::string_view, kFew> few_pieces_;
    // Counts the held views; once spilled_ is set, few_pieces_ is no longer read.
    std::size_t few_ = 0;
    bool spilled_ = false;
    bool too_many_ = false;
};

// Every non-overlapping occurrence of `needle` (not empty), left to right,
// until `visit` answers false.
template <class Visit>
void for_each_occurrence(std::string_view text, std::string_view needle, Visit visit) {
    // The search resumes after the whole match, so "aaa" with "aa" visits only offset 0.
    for (std::size_t at = find_text(text, needle); at != std::string_view::npos;
         at = find_text(text, needle, at + needle.size()))
        if (!visit(at)) return;
}

// ---- Case and words -----------------------------------------------------------------

// `s` before every upper-case character that follows a lower-case one or a digit.
std::string split_case_words(std::string_view text, char s) {
    // "fooBar2Baz" with '_' gives "foo_Bar2_Baz". A run of capitals such as "ABC" gets no
    // separator, because the character before each later letter is not lower case.
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    char32_t previous = 0;
    // The first character never takes a separator, whatever previous holds.
    bool first = true;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t start = pos;
        char32_t c = decode_utf8(text, pos);
        if (!first && is_upper_letter(c) && (is_lower_letter(previous) || is_ascii_digit(previous)))
            out += s;
        out.append(text.substr(start, pos - start));
        previous = c;
        first = false;
    }
    return out;
}

// The first character, and each one after a character that is not alphanumeric, goes to upper
// case; the rest go to lower case. "hELLO-world" gives "Hello-World".
std::string make_camel_case(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    bool word_start = true;
    for (std::size_t pos = 0; pos < word.size();) {
        char32_t c = decode_utf8(word, pos);
        if (word_start)
            append_upper_char(out, c);
        else
            append_lower_char(out, c);
        word_start = !is_alphanumeric(c);
    }
    return out;
}

using SeparatorTest = bool (*)(char32_t);

// underscore treats '-' as a separator and dasherize treats '_', so each one turns the other's
// joiner into its own.
bool is_underscore_separator(char32_t c) {
    return c == ' ' || c == '-' || is_unicode_whitespace(c);
}

bool is_dasherize_separator(char32_t c) {
    return c == ' ' || c == '_' || is_unicode_whitespace(c);
}

// Each run of separators becomes one `s`; `s` is then trimmed from both ends.
std::string replace_word_separators(std::string_view text, char s, SeparatorTest test) {
    std::string out;
    out.reserve(text.size());
    bool in_run = false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t start = pos;
        char32_t c = decode_utf8(text, pos);
        if (test(c)) {
            if (!in_run) out += s;
            in_run = true;
            continue;
        }
        in_run = false;
        out.append(text.substr(start, pos - start));
    }
    std::size_t begin = out.find_first_not_of(s);
    if (begin == std::string::npos) return {};
    std::size_t end = out.find_last_not_of(s);
    return out.substr(begin, end - begin + 1);
}

// Cuts at each '_', drops empty pieces and lowers each piece: "a__B" gives ["a", "b"]. Looping
// while start <= size takes the final piece; end + 1 then passes size and stops the loop.
std::vector<std::string> split_camel_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('_', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) words.push_back(unicode_lower(text.substr(start, end - start)));
        start = end + 1;
    }
    return words;
}

// Suffixes are tested on a lowered copy, but cuts count characters of the original, so its case
// survives and a lowering that changes byte lengths cannot misplace the cut. "Cities" gives
// "City", "Boxes" gives "Box", and "Glass" stays unchanged because of its "ss".
std::string singularize_text(const std::string& t) {
    std::string lowered = unicode_lower(t);
    std::string_view low = lowered;
    auto without_last = [&](std::size_t n) {
        std::size_t length = utf8_length(t);
        return t.substr(0, char_offset(t, length > n ? length - n : 0));
    };
    if (low.ends_with("ies") && utf8_length(t) > 3) return without_last(3) + "y";
    for (std::string_view suffix : {"ses", "xes", "zes", "ches", "shes"})
        if (low.ends_with(suffix)) return without_last(2);
    // A final "s" alone, or one after any letter but "s", is dropped: "cats" gives "cat" and "bus"
    // gives "bu".
    if (low.ends_with('s') && (low.size() == 1 || low[low.size() - 2] != 's'))
        return without_last(1);
    return t;
}

// ---- The ASCII road of the case built-ins ------------------------------------------
//
// A short text of ASCII characters only is cased byte by byte into one
// buffer: each of these built-ins then gives, in a single pass and with one
// allocation, what its Unicode steps above give such a text (in ASCII a
// letter is alphabetic, a digit numeric, and the white space is tab to
// carriage return and space). Any other text takes the Unicode steps.

constexpr std::size_t kAsciiRoadBytes = 128;

bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool ascii_digit_char(char c) { return c >= '0' && c <= '9'; }
bool ascii_alnum(char c) { return ascii_upper(c) || ascii_lower(c) || ascii_digit_char(c); }
// Tab through carriage return, plus space: the white space the Unicode steps see in ASCII text.
bool ascii_space(char c) { return (c >= 0x09 && c <= 0x0D) || c == ' '; }
char to_ascii_upper(char c) { return ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
char to_ascii_lower(char c) { return ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

bool takes_ascii_road(std::string_view text) {
    // Both conditions are needed: AsciiOut's fixed buffer depends on the byte bound, and byte-wise
    // casing depends on the text being ASCII.
    return text.size() <= kAsciiRoadBytes && is_ascii_text(text);
}

// Whether split_case_words puts its separator before the character at `i`.
bool ascii_case_break(std::string_view text, std::size_t i) {
    // The same rule as split_case_words, read on bytes because every character is one byte here.
    return i > 0 && ascii_upper(text[i]) &&
           (ascii_lower(text[i - 1]) || ascii_digit_char(text[i - 1]));
}

// Room for what the road writes: at most two bytes per byte read.
class AsciiOut {
  public:
    // There is no bounds check; the callers write at most two bytes per input byte, so 2 *
    // kAsciiRoadBytes always fits.
    void put(char c) { chars_[size_++] = c; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {chars_, size_}; }
    // Copies the written bytes into a new String.
    Value value() const { return Value::string(view()); }

  private:
    char chars_[2 * kAsciiRoadBytes];
    std::size_t size_ = 0;
};

// capitalize: split_case_words with " ", "_" as " ", then each white-space
// word lowered and camel-cased, the words joined by one space.
Value ascii_capitalize(std::string_view t) {
    // "fooBar_baz" gives "Foo Bar Baz", the same as the Unicode steps, which produce "foo Bar baz"
    // and then camel-case each word.
    AsciiOut out;
    bool in_word = false, word_start = true;
    auto put_word_char = [&](char c) {
        // A space is written only when a new word begins after earlier output, so leading breaks
        // and runs of breaks add no space.
        if (!in_word && !out.empty()) out.put(' ');
        in_word = true;
        out.put(word_start ? to_ascii_upper(c) : to_ascii_lower(c));
        // As in make_camel_case, a character after a character that is not alphanumeric starts
        // upper case: "a-b" gives "A-B".
        word_start = !ascii_alnum(c);
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        // The separator split_case_words inserts ends a word as a space does.
        bool breaks = ascii_case_break(t, i) || ascii_space(t[i]) || t[i] == '_';
        if (breaks) {
            in_word = false;
            word_start = true;
        }
        if (!ascii_space(t[i]) && t[i] != '_') put_word_char(t[i]);
    }
    return out.value();
}

// camelize: split_case_words with "_", the non-empty pieces between "_"
// lowered; the first as it is, the others camel-cased, all joined.
Value ascii_camelize(std::string_view t) {
    // "FooBar" and "foo_bar" both give "fooBar", as split_case_words, split_camel_words and
    // make_camel_case would.
    AsciiOut out;
    bool first_word = true, in_word = false, word_start = true;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '_' || ascii_case_break(t, i)) {
            // The first word ends only after it has written something, so a leading "_" leaves it
            // lowered: "_foo" gives "foo", matching the dropped empty piece.
            if (in_word) first_word = false;
            in_word = false;
            word_start = true;
            if (t[i] == '_') continue;
        }
        char c = to_ascii_lower(t[i]);
        in_word = true;
        out.put(!first_word && word_start ? to_ascii_upper(c) : c);
        word_start = !ascii_alnum(c);
    }
    return out.value();
}

// dasherize and underscore: split_case_words with `s`, each run of
// separators made one `s`, `s` trimmed from both ends, then lowered.
Value ascii_join_words(std::string_view t, char s, char other) {
    // "fooBar baz" with '_' gives "foo_bar_baz", and "Foo-Bar" gives "foo_bar", because '-' is the
    // other joiner.
    AsciiOut out;
    bool in_run = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (ascii_case_break(t, i)) {
            // The inserted `s` is not a separator of the run test.
            out.put(s);
            // The run restarts after an inserted `s`, so a separator right after it still writes
            // its own `s`, as the Unicode steps do.
            in_run = false;
        }
        if (c == ' ' || c == other || ascii_space(c)) {
            if (!in_run) out.put(s);
            in_run = true;
            continue;
        }
        in_run = false;
        out.put(to_ascii_lower(c));
    }
    std::string_view written = out.view();
    std::size_t begin = written.find_first_not_of(s);
    // A text of only separators, or an empty one, gives "".
    if (begin == std::string_view::npos) return Value::string(std::string_view());
    std::size_t end = written.find_last_not_of(s);
    return Value::string(written.substr(begin, end - begin + 1));
}

EvalResult<Value> call_capitalize(const Value& v) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(TextWithinBound text, TextWithinBound::of(v));
    // Long or non-ASCII texts take the Unicode steps: separators inserted, '_' made a space, each
    // white-space word lowered and camel-cased, and the words joined by one space.
    if (takes_ascii_road(text.view())) return ascii_capitalize(text.view());
    std::string t(text.view());
    std::string spaced = split_case_words(t, ' ');
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    std::string out;
    for_each_word(spaced, [&](std::string_view word) {
        if (!out.empty()) out += ' ';
        out += make_camel_case(unicode_lower(word));
        return true;
    });
    return Value::string(std::move(out));
}

EvalResult<Value> call_camelize(const Value& v) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(TextWithinBound text, TextWithinBound::of(v));
    if (takes_ascii_road(text.view())) return ascii_camelize(text.view());
    std::string t(text.view());
    // The first word keeps its lowered form, and every later word is camel-cased.
    std::vector<std::string> words = split_camel_words(split_case_words(t, '_'));
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i)
        out += i == 0 ? words[i] : make_camel_case(words[i]);
    return Value::string(std::move(out));
}

EvalResult<Value> call_underscore(const Value& v) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(TextWithinBound text, TextWithinBound::of(v));
    if (takes_ascii_road(text.view())) return ascii_join_words(text.view(), '_', '-');
    std::string t(text.view());
    std::string words = split_case_words(t, '_');
    // Lowering comes last, after the case breaks have been found on the original capitals.
    return Value::string(
        unicode_lower(replace_word_separators(words, '_', is_underscore_separator)));
}

EvalResult<Value> call_dasherize(const Value& v) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(TextWithinBound text, TextWithinBound::of(v));
    if (takes_ascii_road(text.view())) return ascii_join_words(text.view(), '-', '_');
    std::string t(text.view());
    std::string words = split_case_words(t, '-');
    return Value::string(
        unicode_lower(replace_word_separators(words, '-', is_dasherize_separator)));
}

EvalResult<Value> call_singularize(const Value& v) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    return Value::string(singularize_text(t));
}

EvalResult<Value> call_pluralize(const Value& v) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    // Empty text, or text that singularize changes, is taken as already plural and returned as it
    // is: "cats" stays "cats".
    if (t.empty() || singularize_text(t) != t) return Value::string(std::move(t));
    std::string lowered = unicode_lower(t);
    std::string_view low = lowered;
    for (std::string_view suffix : {"s", "x", "z", "ch", "sh"})
        if (low.ends_with(suffix)) return Value::string(t + "es");
    // A "y" after a consonant becomes "ies": "city" gives "cities", while "day" gives "days".
    if (low.ends_with('y') && utf8_length(low) >= 2 &&
        std::string_view("aeiou").find(low[low.size() - 2]) == std::string_view::npos)
        return Value::string(t.substr(0, t.size() - 1) + "ies");
    return Value::string(t + "s");
}

EvalResult<Value> call_ordinalize(const Value& v) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::int64_t n, truncated_count(v));
    // The magnitude is taken in unsigned arithmetic, so the most negative int64 negates without
    // overflow.
    std::uint64_t a = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    std::string_view suffix = "th";
    // 10 through 20, modulo 100, all take "th": 111 gives "111th", 22 gives "22nd" and -3 gives
    // "-3rd", because integer_text keeps the sign.
    if (a % 100 < 10 || a % 100 > 20) {
        if (a % 10 == 1) suffix = "st";
        if (a % 10 == 2) suffix = "nd";
        if (a % 10 == 3) suffix = "rd";
    }
    return Value::string(integer_text(n) + std::string(suffix));
}

EvalResult<Value> call_words(const Value& v) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    StringPieces words("words", t.size());
    for_each_word(t, [&](std::string_view word) { return words.add(word); });
    return words.finish();
}

EvalResult<Value> call_lines(const Value& v) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(TextWithinBound held, TextWithinBound::of(v));
    std::string_view text = held.view();
    StringPieces lines("lines", text.size());
    // As many lines as line ends, and one more for text after the last:
    // the array is made at its size rather than grown.
    const std::uint64_t ends = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    // "a\nb" expects 2 lines and "a\n" expects 1. A count over the item bound makes finish refuse
    // before any line is built.
    if (!lines.expect(ends + (!text.empty() && text.back() != '\n' ? 1 : 0))) return lines.finish();
    std::size_t start = 0;
    // Empty text gives an empty array.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line =
            text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
        // A "\r" is dropped only before a "\n"; a final "\r" with no "\n" after it stays in the
        // line.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (!lines.add(line)) break;
        start = next;
    }
    return lines.finish();
}

EvalResult<Value> call_collapse(const Value& v) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    std::string_view text = t;
    StringPieces runs("collapse", text.size());
    std::size_t start = 0;
    // Each piece is a run of one repeated character: "aabccc" gives ["aa", "b", "ccc"]. Comparison
    // is on the character's whole byte sequence.
    while (start < text.size()) {
        std::size_t char_end = next_char_end(text, start);
        std::string_view c = text.substr(start, char_end - start);
        std::size_t end = char_end;
        while (text.substr(end).starts_with(c)) end += c.size();
        if (!runs.add(text.substr(start, end - start))) break;
        start = end;
    }
    return runs.finish();
}

// ---- Character tests and codes ------------------------------------------------

EvalResult<Value> call_is_lower_case(const Value& v) {
    // Null and empty text give false. In ASCII only a through z pass, so digits and punctuation
    // make the answer false.
    if (v.is_null()) return Value::boolean(false);
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    return Value::boolean(!t.empty() && every_char(t, [](char32_t c) {
        return (c >= 'a' && c <= 'z') ||
               (c >= 0xAA && is_alphabetic_char(c) && is_lowercase_char(c));
    }));
}

EvalResult<Value> call_is_upper_case(const Value& v) {
    if (v.is_null()) return Value::boolean(false);
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    return Value::boolean(!t.empty() && every_char(t, [](char32_t c) {
        return (c >= 'A' && c <= 'Z') ||
               (c >= 0xAA && is_alphabetic_char(c) && is_uppercase_char(c));
    }));
}

EvalResult<Value> call_is_whitespace(const Value& v) {
    if (v.is_null()) return Value::boolean(false);
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    // There is no emptiness test, so "" answers true here, unlike the other tests.
    return Value::boolean(every_char(t, is_unicode_whitespace));
}

EvalResult<Value> call_is_alpha(const Value& v) {
    if (v.is_null()) return Value::boolean(false);
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    return Value::boolean(!t.empty() && every_char(t, [](char32_t c) {
        return is_ascii_letter(c) || is_alphabetic_char(c);
    }));
}

EvalResult<Value> call_is_alphanumeric(const Value& v) {
    if (v.is_null()) return Value::boolean(false);
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    return Value::boolean(!t.empty() && every_char(t, is_alphanumeric));
}

EvalResult<Value> call_is_numeric(const Value& v) {
    // A Number is true without being read. Only Strings are tested, and every other kind is false
    // without any conversion.
    if (v.is_number()) return Value::boolean(true);
    if (!v.is_string()) return Value::boolean(false);
    std::string_view t = v.text();
    return Value::boolean(!t.empty() && every_char(t, [](char32_t c) {
        return is_ascii_digit(c) || is_numeric_char(c);
    }));
}

EvalResult<Value> call_reverse(const Value& v) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    LORVEX_CHECK(check_size("reverse", t.size()));
    // Each character is copied straight to its mirrored place: no table of
    // characters, so the text takes twice its size and no more.
    std::string out(t.size(), '\0');
    for (std::size_t pos = 0; pos < t.size();) {
        std::size_t end = next_char_end(t, pos);
        // The character at bytes [pos, end) lands at [size - end, size - pos). For "aé", é at
        // [1,3) goes to [0,2) and a at [0,1) goes to [2,3).
        t.copy(out.data() + (t.size() - end), end - pos, pos);
        pos = end;
    }
    return Value::string(std::move(out));
}

EvalResult<Value> call_char_code(const Value& v) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    // Only the first character's code point is given; the rest of the text is ignored.
    if (t.empty()) return unsupported("charCode expects a non-empty string");
    std::size_t pos = 0;
    return Value::integer(decode_utf8(t, pos));
}

EvalResult<Value> call_char_code_at(const Value& v, const Value& index) {
    if (v.is_null()) return Value::null();
    // A String is read where it lies, through the run's marks of its
    // characters: a loop over a long text neither copies nor rescans it.
    if (v.is_string()) {
        LORVEX_TRY(std::int64_t at, truncated_count(index));
        CharacterIndex chars(v, running_budget);
        if (at < 0 || static_cast<std::uint64_t>(at) >= chars.size())
            return unsupported("charCodeAt index out of range");
        std::size_t pos = chars.offset(static_cast<std::size_t>(at));
        return Value::integer(decode_utf8(chars.text(), pos));
    }
    // A value that is not a String is converted and scanned by characters on every call.
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    LORVEX_TRY(std::int64_t at, truncated_count(index));
    if (at < 0 || static_cast<std::uint64_t>(at) >= utf8_length(t))
        return unsupported("charCodeAt index out of range");
    std::size_t pos = char_offset(t, static_cast<std::size_t>(at));
    return Value::integer(decode_utf8(t, pos));
}

EvalResult<Value> call_from_char_code(const Value& v) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(double x, coerce_to_f64(v));
    // Clamping before the cast keeps the conversion defined for huge and negative values; NaN
    // gives 0 and 65.9 gives 65.
    auto code = static_cast<std::uint64_t>(std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 4294967295.0));
    // Surrogate halves and values past the last code point are refused, because UTF-8 cannot
    // encode them.
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return unsupported("invalid char code " + std::to_string(code));
    std::string out;
    append_utf8(out, static_cast<char32_t>(code));
    return Value::string(std::move(out));
}

// Appends `times` copies of `piece` by doubling what is already there; the
// caller has reserved room for all of them.
void append_repeated(std::string& out, std::string_view piece, std::uint64_t times) {
    // Each step copies at most what is already written, doubling it. For 5 copies: 1, then 2, then
    // 4, then 5, which is three appends.
    if (times == 0) return;
    std::size_t start = out.size();
    out += piece;
    for (std::uint64_t done = 1; done < times;) {
        std::uint64_t n = std::min(done, times - done);
        out.append(out.data() + start, static_cast<std::size_t>(n * piece.size()));
        done += n;
    }
}

// ---- Cutting by count --------------------------------------------------------------

// The first `n` characters; the whole text when it has no more.
std::string leading_chars(std::string_view text, std::int64_t n) {
    // Zero and negative counts give "".
    if (n <= 0) return {};
    return std::string(text.substr(0, char_offset(text, static_cast<std::uint64_t>(n))));
}

EvalResult<Value> call_first(const Value& v, const Value& n) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    // Floored, so first("abc", 1.9) gives "a".
    LORVEX_TRY(std::int64_t count, floored_count(n));
    return Value::string(leading_chars(t, count));
}

EvalResult<Value> call_last(const Value& v, const Value& n) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    // Ceiled, so last("abc", 1.1) gives "bc"; a count at least the length gives the whole text.
    LORVEX_TRY(std::int64_t count, ceiled_count(n));
    if (count <= 0) return Value::string("");
    std::uint64_t length = utf8_length(t);
    if (static_cast<std::uint64_t>(count) >= length) return Value::string(std::move(t));
    return Value::string(t.substr(char_offset(t, length - static_cast<std::uint64_t>(count))));
}

EvalResult<Value> call_with_max_size(const Value& v, const Value& n) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    LORVEX_TRY(std::int64_t count, floored_count(n));
    // Unlike first, a count of 0 or below returns the whole text, not "".
    if (count > 0 && static_cast<std::uint64_t>(count) < utf8_length(t))
        return Value::string(leading_chars(t, count));
    return Value::string(std::move(t));
}

EvalResult<Value> call_substring(const Value& v, const Value& from, const Value& until) {
    if (v.is_null()) return Value::null();
    if (v.is_string()) {
        // Positions count characters. start is raised to 0 and end is lowered to the length:
        // substring("héllo", 1, 3) gives "él".
        LORVEX_TRY(std::int64_t start, truncated_count(from));
        LORVEX_TRY(std::int64_t end, truncated_count(until));
        CharacterIndex chars(v, running_budget);
        start = std::max<std::int64_t>(start, 0);
        end = std::min(end, static_cast<std::int64_t>(chars.size()));
        if (start >= end) return Value::string("");
        std::size_t begin = chars.offset(static_cast<std::size_t>(start));
        std::size_t stop = chars.offset(static_cast<std::size_t>(end));
        return Value::string(chars.text().substr(begin, stop - begin));
    }
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    LORVEX_TRY(std::int64_t start, truncated_count(from));
    LORVEX_TRY(std::int64_t end, truncated_count(until));
    auto length = static_cast<std::int64_t>(utf8_length(t));
    start = std::max<std::int64_t>(start, 0);
    end = std::min(end, length);
    if (start >= end) return Value::string("");
    std::size_t begin = char_offset(t, static_cast<std::size_t>(start));
    // The end is found from begin onward, so the prefix is not scanned twice.
    std::size_t stop = begin + char_offset(std::string_view(t).substr(begin),
                                           static_cast<std::size_t>(end - start));
    return Value::string(t.substr(begin, stop - begin));
}

EvalResult<Value> call_substring_every(const Value& v, const Value& n) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    LORVEX_TRY(std::int64_t count, floored_count(n));
    if (count <= 0) return Value::array();
    std::string_view text = t;
    StringPieces pieces("substringEvery", text.size());
    // Pieces of count characters, with a shorter last piece: "abcde" by 2 gives ["ab", "cd", "e"].
    // The expected count is the ceiling of length / size.
    std::uint64_t length = utf8_length(text), size = static_cast<std::uint64_t>(count);
    if (!pieces.expect(length / size + (length % size != 0))) return pieces.finish();
    while (!text.empty()) {
        std::size_t end = char_offset(text, static_cast<std::uint64_t>(count));
        if (!pieces.add(text.substr(0, end))) break;
        text.remove_prefix(end);
    }
    return pieces.finish();
}

EvalResult<Value> call_repeat(const Value& v, const Value& times) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    LORVEX_TRY(std::int64_t count, truncated_count(times));
    if (count < 1 || t.empty()) return Value::string("");
    auto n = static_cast<std::uint64_t>(count);
    // Dividing the bound keeps t.size() * n from overflowing before the comparison.
    if (n > kMaxBuiltTextBytes / t.size()) return too_large("repeat");
    std::string out;
    out.reserve(t.size() * n);
    append_repeated(out, t, n);
    return Value::string(std::move(out));
}

// The fill is whole cycles of the pad plus a leading part of it. leftPad("ab", 5, "xy") is missing
// 3: one cycle and one character, so it gives "xyxab". A null pad means " ".
EvalResult<Value> call_pad(const Value& v, const Value& size, const Value& pad, bool left) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    LORVEX_TRY(std::string fill_text, text_or(pad, " "));
    LORVEX_TRY(std::int64_t wanted, truncated_count(size));
    std::uint64_t length = utf8_length(t);
    // No padding is added when the wanted size is not above the character length, or when the pad
    // is empty.
    if (wanted <= 0 || static_cast<std::uint64_t>(wanted) <= length || fill_text.empty())
        return Value::string(std::move(t));
    std::uint64_t missing = static_cast<std::uint64_t>(wanted) - length;
    std::uint64_t pad_length = utf8_length(fill_text);
    std::uint64_t cycles = missing / pad_length;
    std::size_t rest = char_offset(fill_text, static_cast<std::size_t>(missing % pad_length));
    std::string_view name = left ? "leftPad" : "rightPad";
    // The cycle count is checked by division before any multiplication, then the exact total is
    // checked.
    if (cycles > kMaxBuiltTextBytes / fill_text.size()) return too_large(name);
    LORVEX_CHECK(check_size(name, cycles * fill_text.size() + rest + t.size()));
    std::string out;
    out.reserve(cycles * fill_text.size() + rest + t.size());
    if (!left) out += t;
    append_repeated(out, fill_text, cycles);
    out.append(fill_text, 0, rest);
    if (left) out += t;
    return Value::string(std::move(out));
}

EvalResult<Value> call_left_pad(const Value& v, const Value& size) {
    // The two-argument forms always pad with spaces.
    return call_pad(v, size, Value::null(), true);
}

EvalResult<Value> call_right_pad(const Value& v, const Value& size) {
    return call_pad(v, size, Value::null(), false);
}

// ---- Cutting at a separator -----------------------------------------------------------

EvalResult<Value> call_substring_before(const Value& v, const Value& separator) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    LORVEX_TRY(std::string s, text_or(separator, ""));
    std::size_t at = s.empty() ? std::string::npos : find_text(t, s);
    // A null or empty separator, or one that is not found, gives "".
    if (at == std::string::npos) return Value::string("");
    return Value::string(t.substr(0, at));
}

EvalResult<Value> call_substring_after(const Value& v, const Value& separator) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    // A null or empty separator gives the whole text; a separator that is not found gives "".
    if (separator.is_null()) return Value::string(std::move(t));
    LORVEX_TRY(std::string s, to_text_within_bound(separator));
    if (s.empty()) return Value::string(std::move(t));
    std::size_t at = find_text(t, s);
    if (at == std::string::npos) return Value::string("");
    return Value::string(t.substr(at + s.size()));
}

EvalResult<Value> call_substring_before_last(const Value& v, const Value& separator) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    LORVEX_TRY(std::string s, text_or(separator, ""));
    if (s.empty()) {
        std::size_t length = utf8_length(t);
        // With no separator, the last character is dropped: "abc" gives "ab", and "" stays "".
        return Value::string(t.substr(0, char_offset(t, length > 0 ? length - 1 : 0)));
    }
    std::size_t at = rfind_text(t, s);
    if (at == std::string::npos) return Value::string("");
    return Value::string(t.substr(0, at));
}

EvalResult<Value> call_substring_after_last(const Value& v, const Value& separator) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    LORVEX_TRY(std::string s, text_or(separator, ""));
    // An empty or null separator gives null, not text.
    if (s.empty()) return Value::null();
    std::size_t at = rfind_text(t, s);
    if (at == std::string::npos) return Value::string("");
    return Value::string(t.substr(at + s.size()));
}

// ---- Wrapping -----------------------------------------------------------------------

EvalResult<Value> call_wrap_with(const Value& v, const Value& wrapper) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    LORVEX_TRY(std::string w, text_or(wrapper, ""));
    // The size is checked before the concatenation, with 64-bit sums.
    LORVEX_CHECK(check_size("wrapWith", std::uint64_t{t.size()} + 2 * std::uint64_t{w.size()}));
    return Value::string(w + t + w);
}

EvalResult<Value> call_wrap_if_missing(const Value& v, const Value& wrapper) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    LORVEX_TRY(std::string w, text_or(wrapper, ""));
    if (w.empty()) return Value::string(std::move(t));
    // An empty text gets the wrapper once, not twice.
    if (t.empty()) return Value::string(std::move(w));
    LORVEX_CHECK(
        check_size("wrapIfMissing", std::uint64_t{t.size()} + 2 * std::uint64_t{w.size()}));
    // Each end is tested on its own: "'a" gives "'a'" and "a" gives "'a'".
    std::string out = t.starts_with(w) ? std::move(t) : w + t;
    if (!out.ends_with(w)) out += w;
    return Value::string(std::move(out));
}

EvalResult<Value> call_unwrap(const Value& v, const Value& wrapper) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    LORVEX_TRY(std::string w, text_or(wrapper, ""));
    // The text must hold two whole wrappers, so "'" unwrapped by "'" stays "'".
    if (t.size() >= 2 * w.size() && t.starts_with(w) && t.ends_with(w))
        return Value::string(t.substr(w.size(), t.size() - 2 * w.size()));
    return Value::string(std::move(t));
}

EvalResult<Value> call_append_if_missing(const Value& v, const Value& suffix) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    LORVEX_TRY(std::string s, text_or(suffix, ""));
    // An empty suffix always matches, so the text comes back unchanged.
    if (t.ends_with(s)) return Value::string(std::move(t));
    LORVEX_CHECK(check_size("appendIfMissing", std::uint64_t{t.size()} + s.size()));
    return Value::string(t + s);
}

EvalResult<Value> call_prepend_if_missing(const Value& v, const Value& prefix) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    LORVEX_TRY(std::string p, text_or(prefix, ""));
    if (t.starts_with(p)) return Value::string(std::move(t));
    LORVEX_CHECK(check_size("prependIfMissing", std::uint64_t{t.size()} + p.size()));
    return Value::string(p + t);
}

EvalResult<Value> call_ends_with(const Value& v, const Value& suffix) {
    if (v.is_null()) return Value::boolean(false);
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    // A null suffix is "", so any non-null text ends with it and the answer is true.
    LORVEX_TRY(std::string s, text_or(suffix, ""));
    return Value::boolean(std::string_view(t).ends_with(s));
}

// ---- Replacing, counting and splitting ------------------------------------------------

EvalResult<Value> call_replace_all(const Value& v, const Value& target, const Value& replacement) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    if (target.is_null()) return Value::string(std::move(t));
    // An empty target leaves the text as it is, because for_each_occurrence must not be given an
    // empty needle.
    LORVEX_TRY(std::string from, to_text_within_bound(target));
    LORVEX_TRY(std::string to, text_or(replacement, ""));
    if (from.empty()) return Value::string(std::move(t));
    std::string out;
    std::size_t done = 0;
    bool fits = true;
    for_each_occurrence(t, from, [&](std::size_t at) {
        // The bound is checked before each append, so an oversized result stops at the first
        // occurrence that would pass it. "aaa" with "aa" replaced by "b" gives "ba".
        fits = std::uint64_t{out.size()} + (at - done) + to.size() <= kMaxBuiltTextBytes;
        if (!fits) return false;
        out.append(t, done, at - done);
        out += to;
        done = at + from.size();
        return true;
    });
    if (!fits) return too_large("replaceAll");
    LORVEX_CHECK(check_size("replaceAll", std::uint64_t{out.size()} + (t.size() - done)));
    out.append(t, done);
    return Value::string(std::move(out));
}

EvalResult<Value> call_remove(const Value& v, const Value& part) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    if (part.is_null()) return Value::string(std::move(t));
    LORVEX_TRY(std::string p, to_text_within_bound(part));
    if (p.empty()) return Value::string(std::move(t));
    std::string out;
    std::size_t done = 0;
    // The output is never longer than the input, so no bound check is needed.
    for_each_occurrence(t, p, [&](std::size_t at) {
        out.append(t, done, at - done);
        done = at + p.size();
        return true;
    });
    out.append(t, done);
    return Value::string(std::move(out));
}

EvalResult<Value> call_count_matches(const Value& v, const Value& pattern) {
    if (v.is_null()) return Value::null();
    // A null pattern gives 0 before the subject is even converted.
    if (pattern.is_null()) return Value::integer(0);
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    LORVEX_TRY(std::string p, to_text_within_bound(pattern));
    std::int64_t count = 0;
    // A /regex/ counts the matches of the walk, and anything else counts non-overlapping plain
    // occurrences: "aaaa" with "aa" gives 2.
    if (is_regex_text(p)) {
        LORVEX_TRY(CompiledRegex regex, compile_regex_text(p));
        RegexMatchWalk walk(regex, t);
        for (;;) {
            LORVEX_TRY(std::optional<RegexMatch> match, walk.next());
            if (!match) return Value::integer(count);
            ++count;
        }
    }
    // `++count > 0` holds every time, so every occurrence is counted.
    if (!p.empty()) for_each_occurrence(t, p, [&](std::size_t) { return ++count > 0; });
    return Value::integer(count);
}

// Cuts at every "." outside backtick-quoted stretches; backticks stay.
EvalResult<Value> split_dots_outside_backticks(std::string_view text) {
    // "a.`b.c`.d" gives ["a", "`b.c`", "d"]. A trailing dot gives a trailing "", and empty text
    // gives [""]. Pieces go through add, not add_lasting, because the reused local buffer does not
    // outlive the call.
    StringPieces pieces("splitBy", text.size());
    std::string piece;
    bool inside = false;
    for (char c : text) {
        if (c == '`') inside = !inside;
        if (c == '.' && !inside) {
            if (!pieces.add(piece)) return pieces.finish();
            piece.clear();
            continue;
        }
        piece += c;
    }
    // The last piece is added whatever the answer; finish reports any refusal.
    pieces.add(piece);
    return pieces.finish();
}

EvalResult<Value> call_split_by(const Value& v, const Value& separator) {
    if (v.is_null()) return Value::null();
    LORVEX_TRY(TextWithinBound subject, TextWithinBound::of(v));
    std::string_view text = subject.view();
    // A null separator gives a one-element array holding the whole text.
    if (separator.is_null()) return Value::array({Value::string(text)});
    LORVEX_TRY(TextWithinBound separator_text, TextWithinBound::of(separator));
    std::string_view s = separator_text.view();
    StringPieces pieces("splitBy", text.size());
    if (s.empty()) {
        // An empty separator cuts between every character, with the count known in advance.
        if (!pieces.expect(utf8_length(text))) return pieces.finish();
        for (std::size_t pos = 0; pos < text.size();) {
            std::size_t end = next_char_end(text, pos);
            if (!pieces.add(text.substr(pos, end - pos))) break;
            pos = end;
        }
        return pieces.finish();
    }
    // This exact pattern text is served by the scan above, without compiling a regex.
    if (s == kDotsOutsideBackticks) return split_dots_outside_backticks(text);
    if (is_regex_text(s)) {
        LORVEX_TRY(CompiledRegex regex, compile_regex_text(s));
        RegexSplitWalk walk(regex, text);
        for (;;) {
            LORVEX_TRY(std::optional<std::string_view> piece, next_regex_split_piece(walk));
            // Stops when the walk has no more pieces or when the item bound refuses one.
            if (!piece || !pieces.add_lasting(*piece)) return pieces.finish();
        }
    }
    std::size_t done = 0;
    bool complete = true;
    for_each_occurrence(text, s, [&](std::size_t at) {
        // Plain pieces are views into the subject, which outlives finish, so add_lasting can hold
        // them without copying. "a,,b" split by "," gives ["a", "", "b"].
        complete = pieces.add_lasting(text.substr(done, at - done));
        done = at + s.size();
        return complete;
    });
    // The tail piece is added only if no earlier piece was refused.
    if (complete) pieces.add_lasting(text.substr(done));
    return pieces.finish();
}

// ---- Distances ------------------------------------------------------------------------

// The code point of the character starting at `pos`.
char32_t char_at(std::string_view text, std::size_t pos) {
    // pos is taken by value, so the caller's position does not move.
    return decode_utf8(text, pos);
}

EvalResult<Value> call_hamming_distance(const Value& a, const Value& b) {
    if (a.is_null() || b.is_null()) return Value::null();
    LORVEX_TRY(std::string x, to_text_within_bound(a));
    LORVEX_TRY(std::string y, to_text_within_bound(b));
    // Texts of different character lengths give null. Otherwise code points are compared pair by
    // pair.
    if (utf8_length(x) != utf8_length(y)) return Value::null();
    std::int64_t differing = 0;
    for (std::size_t i = 0, j = 0; i < x.size() && j < y.size();) {
        differing += char_at(x, i) != char_at(y, j);
        i = next_char_end(x, i);
        j = next_char_end(y, j);
    }
    return Value::integer(differing);
}

bool is_boundary(std::string_view text, std::size_t pos) {
    // The end of the text counts as a boundary, so a prefix that is a whole text can be cut.
    return pos >= text.size() || is_char_start(text[pos]);
}

EvalResult<Value> call_levenshtein_distance(const Value& a, const Value& b) {
    if (a.is_null() || b.is_null()) return Value::null();
    LORVEX_TRY(std::string x, to_text_within_bound(a));
    LORVEX_TRY(std::string y, to_text_within_bound(b));
    // A shared prefix or suffix never changes the distance; both are cut
    // between whole characters.
    std::string_view s = x, r = y;
    // The shared byte prefix is backed up until it ends at a character start in both texts. "é"
    // and "è" share a first byte but no whole character. The tail needs only s's check, because
    // the tail bytes are equal in both texts.
    std::size_t head = 0;
    while (head < s.size() && head < r.size() && s[head] == r[head]) ++head;
    while (head > 0 && !(is_boundary(s, head) && is_boundary(r, head))) --head;
    s.remove_prefix(head);
    r.remove_prefix(head);
    std::size_t tail = 0;
    while (tail < s.size() && tail < r.size() && s[s.size() - 1 - tail] == r[r.size() - 1 - tail])
        ++tail;
    while (tail > 0 && !is_char_start(s[s.size() - tail])) --tail;
    s.remove_suffix(tail);
    r.remove_suffix(tail);
    std::uint64_t s_length = utf8_length(s), r_length = utf8_length(r);
    // After the swap, r is the shorter text and the row runs over it.
    if (s_length < r_length) {
        std::swap(s, r);
        std::swap(s_length, r_length);
    }
    // An empty shorter side costs one insertion per character of the longer side.
    if (r_length == 0) return Value::integer(static_cast<std::int64_t>(s_length));
    // Since r_length >= 1, each length is at most 2^28, so the uint32 row cells cannot overflow.
    if (s_length * r_length > kMaxEditCells)
        return unsupported("levenshteinDistance of texts of " + std::to_string(utf8_length(x)) +
                           " and " + std::to_string(utf8_length(y)) + " characters exceeds " +
                           std::to_string(kMaxEditCells) + " steps");
    // One row over the shorter text, whose characters are read again for
    // every character of the longer one.
    std::vector<char32_t> shorter;
    shorter.reserve(r_length);
    for (std::size_t pos = 0; pos < r.size(); pos = next_char_end(r, pos))
        shorter.push_back(char_at(r, pos));
    // row[j] holds the distance from the part of s read so far to the first j characters of the
    // shorter text.
    std::vector<std::uint32_t> row(shorter.size() + 1);
    for (std::size_t j = 0; j <= shorter.size(); ++j) row[j] = static_cast<std::uint32_t>(j);
    std::uint32_t i = 0;
    for (std::size_t pos = 0; pos < s.size(); pos = next_char_end(s, pos)) {
        char32_t c = char_at(s, pos);
        // diagonal carries the previous row's value at j - 1, which a substitution adds to. "abc"
        // against "abd" trims to "c" against "d", and row [0,1] becomes [1,1], giving 1.
        std::uint32_t diagonal = row[0];
        row[0] = ++i;
        for (std::size_t j = 1; j <= shorter.size(); ++j) {
            std::uint32_t above = row[j];
            std::uint32_t substitute = diagonal + (c != shorter[j - 1] ? 1 : 0);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
            diagonal = above;
        }
    }
    return Value::integer(row[shorter.size()]);
}

// ---- Character lambdas ------------------------------------------------------------------

// Invokes the lambda on every character of the value's text with its index,
// until `visit` (given the character and the result) answers false.
template <class Visit>
EvalResult<void> each_char_result(const Value& v, std::string_view lambda_text,
                                  const Value& payload, const Scope& scope, Visit visit) {
    // The lambda is parsed once. Each call gets the character, its character index (not its byte
    // offset) and the payload, and an error from the lambda or from visit stops the walk.
    LambdaText lambda = parse_lambda_text(lambda_text);
    LORVEX_TRY(std::string t, to_text_within_bound(v));
    std::string_view text = t;
    std::int64_t index = 0;
    for (std::size_t pos = 0; pos < text.size(); ++index) {
        std::size_t end = next_char_end(text, pos);
        std::string_view c = text.substr(pos, end - pos);
        LORVEX_TRY(Value result,
                   invoke_lambda(lambda, nullptr, scope, Value::string(c), Value::integer(index),
                                 payload));
        LORVEX_TRY(bool more, visit(c, result));
        if (!more) break;
        pos = end;
    }
    return {};
}

// Digits with at most one point: a mapping that gives the same Number for
// every character (`"ab" mapString 1.50`).
bool is_number_literal_body(std::string_view body) {
    // "1.50" qualifies, but "1.", ".5" and "1.2.3" do not; a second point fails the digit test.
    if (body.empty() || body.front() == '.' || body.back() == '.') return false;
    bool point = false;
    for (char c : body) {
        if (c == '.' && !point) {
            point = true;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// A constant mapping is evaluated once and its text laid down per character,
// so a chain of them meets the bound of built texts at copying speed.
std::optional<EvalResult<Value>> map_string_to_constant(const Value& v, std::string_view lambda,
                                                        const Value& payload, const Scope& scope) {
    // nullopt means the shortcut does not apply and the per-character walk runs instead. An
    // engaged result carries either the built text or the error met on the way.
    LambdaText parsed = parse_lambda_text(lambda);
    std::string_view body = trim(parsed.body);
    if (!parsed.params.empty() || !is_number_literal_body(body)) return std::nullopt;
    auto text = to_text_within_bound(v);
    if (!text) return fail(std::move(text).error());
    auto value = eval_expression(body, payload, scope);
    if (!value) return fail(std::move(value).error());
    auto piece = to_text_within_bound(*value);
    if (!piece) return fail(std::move(piece).error());
    std::uint64_t characters = utf8_length(*text);
    // Checked by division before the reserve. An empty piece gives an empty text of any length.
    if (!piece->empty() && characters > kMaxBuiltTextBytes / piece->size()) return too_large("mapString");
    std::string out;
    out.reserve(characters * piece->size());
    for (std::uint64_t i = 0; i < characters; ++i) out += *piece;
    // The built text is charged to the scope's budget.
    return counted(scope.budget(), Value::string(std::move(out)));
}

EvalResult<Value> apply_map_string(const Value& v, std::string_view lambda, const Value& payload,
                                   const Scope& scope) {
    if (v.is_null()) return Value::null();
    if (auto constant = map_string_to_constant(v, lambda, payload, scope)) return std::move(*constant);
    std::string out;
    // Each result's text is appended, and the bound is checked after every append.
    LORVEX_CHECK(each_char_result(v, lambda, payload, scope,
                                  [&](std::string_view, const Value& result) -> EvalResult<bool> {
                                      LORVEX_TRY(std::string piece, to_text_within_bound(result));
                                      out += piece;
                                      if (out.size() > kMaxBuiltTextBytes)
                                          return too_large("mapString");
                                      return true;
                                  }));
    return counted(scope.budget(), Value::string(std::move(out)));
}

EvalResult<Value> apply_substring_by(const Value& v, std::string_view lambda, const Value& payload,
                                     const Scope& scope) {
    if (v.is_null()) return Value::null();
    Array pieces;
    std::string piece;
    // A truthy character is a cut point and is dropped: "a,b" cut where c == "," gives ["a", "b"].
    LORVEX_CHECK(each_char_result(v, lambda, payload, scope,
                                  [&](std::string_view c, const Value& result) -> EvalResult<bool> {
                                      if (result.truthy()) {
                                          if (pieces.size() >= kMaxBuiltItems)
                                              return unsupported(
                                                  "substringBy result exceeds " +
                                                  std::to_string(kMaxBuiltItems) + " items");
                                          pieces.push_back(Value::string(std::move(piece)));
                                          piece.clear();
                                      } else {
                                          piece += c;
                                      }
                                      return true;
                                  }));
    // The last piece is always added, so empty text gives [""] and a trailing cut gives a trailing
    // "".
    pieces.push_back(Value::string(std::move(piece)));
    return Value::array(std::move(pieces));
}

EvalResult<Value> apply_some_character(const Value& v, std::string_view lambda,
                                       const Value& payload, const Scope& scope) {
    if (v.is_null()) return Value::boolean(false);
    bool found = false;
    LORVEX_CHECK(each_char_result(v, lambda, payload, scope,
                                  [&](std::string_view, const Value& result) -> EvalResult<bool> {
                                      // Stops at the first truthy result; empty text gives false.
                                      found = result.truthy();
                                      return !found;
                                  }));
    return Value::boolean(found);
}

EvalResult<Value> apply_every_character(const Value& v, std::string_view lambda,
                                        const Value& payload, const Scope& scope) {
    if (v.is_null()) return Value::boolean(false);
    bool any = false, all = true;
    LORVEX_CHECK(each_char_result(v, lambda, payload, scope,
                                  [&](std::string_view, const Value& result) -> EvalResult<bool> {
                                      // any makes empty text false, unlike every_char. The walk
                                      // stops at the first falsy result.
                                      any = true;
                                      all = result.truthy();
                                      return all;
                                  }));
    return Value::boolean(any && all);
}

EvalResult<Value> apply_count_characters_by(const Value& v, std::string_view lambda,
                                            const Value& payload, const Scope& scope) {
    if (v.is_null()) return Value::null();
    std::int64_t count = 0;
    LORVEX_CHECK(each_char_result(v, lambda, payload, scope,
                                  [&](std::string_view, const Value& result) -> EvalResult<bool> {
                                      // The lambda runs for every character; each truthy result
                                      // adds 1.
                                      count += result.truthy();
                                      return true;
                                  }));
    return Value::integer(count);
}

// ---- Table rows -------------------------------------------------------------------------

using UnaryOperation = EvalResult<Value> (*)(const Value&);

template <UnaryOperation Operation>
EvalResult<Value> unary_row(CallContext& call) {
    // Adapts a one-argument operation to a call row through a template, without a wrapper per
    // built-in.
    return Operation(call.arg(0));
}

template <LambdaBuiltin Operation>
EvalResult<Value> lambda_row(CallContext& call) {
    // The lambda is taken from the second argument's text, the argument each lambda row marks with
    // SourceArgs{1}.
    NamedFunctionLambda lambda(call.text(1), call.name(), call.scope());
    return Operation(call.arg(0), lambda.text(), call.payload(), call.scope());
}

EvalResult<Value> builtin_substring(CallContext& call) {
    return call_substring(call.arg(0), call.arg(1), call.arg(2));
}

EvalResult<Value> builtin_replace_all(CallContext& call) {
    return call_replace_all(call.arg(0), call.arg(1), call.arg(2));
}

EvalResult<Value> builtin_left_pad(CallContext& call) {
    LORVEX_TRY(Value padded, call_pad(call.arg(0), call.arg(1), call.arg(2), true));
    // The three-argument form charges the padded result to the scope's budget before returning it.
    LORVEX_CHECK(charge_built(call.scope().budget(), padded));
    return padded;
}

EvalResult<Value> builtin_right_pad(CallContext& call) {
    LORVEX_TRY(Value padded, call_pad(call.arg(0), call.arg(1), call.arg(2), false));
    LORVEX_CHECK(charge_built(call.scope().budget(), padded));
    return padded;
}

// A name paired with its two-argument handler, shared by both registrations below.
struct BinaryRow {
    std::string_view name;
    BinaryBuiltin handler;
};

// The two-argument value built-ins, reached by name in call and infix form.
constexpr BinaryRow kBinaryRows[] = {
    {"charCodeAt", call_char_code_at},
    {"first", call_first},
    {"last", call_last},
    {"withMaxSize", call_with_max_size},
    {"substringEvery", call_substring_every},
    {"repeat", call_repeat},
    {"leftPad", call_left_pad},
    {"rightPad", call_right_pad},
    {"substringBefore", call_substring_before},
    {"substringAfter", call_substring_after},
    {"substringBeforeLast", call_substring_before_last},
    {"substringAfterLast", call_substring_after_last},
    {"wrapWith", call_wrap_with},
    {"wrapIfMissing", call_wrap_if_missing},
    {"unwrap", call_unwrap},
    {"appendIfMissing", call_append_if_missing},
    {"prependIfMissing", call_prepend_if_missing},
    {"endsWith", call_ends_with},
    {"remove", call_remove},
    {"countMatches", call_count_matches},
    {"splitBy", call_split_by},
    {"hammingDistance", call_hamming_distance},
    {"levenshteinDistance", call_levenshtein_distance},
};

}  // namespace

void register_string_builtins(BuiltinTable& table) {
    // Each one-argument built-in is reached through unary_row, and each lambda built-in through
    // lambda_row.
    table.add("capitalize", {1}, unary_row<call_capitalize>);
    table.add("camelize", {1}, unary_row<call_camelize>);
    table.add("dasherize", {1}, unary_row<call_dasherize>);
    table.add("underscore", {1}, unary_row<call_underscore>);
    table.add("pluralize", {1}, unary_row<call_pluralize>);
    table.add("singularize", {1}, unary_row<call_singularize>);
    table.add("ordinalize", {1}, unary_row<call_ordinalize>);
    table.add("words", {1}, unary_row<call_words>);
    table.add("lines", {1}, unary_row<call_lines>);
    table.add("collapse", {1}, unary_row<call_collapse>);
    table.add("isLowerCase", {1}, unary_row<call_is_lower_case>);
    table.add("isUpperCase", {1}, unary_row<call_is_upper_case>);
    table.add("isWhitespace", {1}, unary_row<call_is_whitespace>);
    table.add("isAlpha", {1}, unary_row<call_is_alpha>);
    table.add("isAlphanumeric", {1}, unary_row<call_is_alphanumeric>);
    table.add("isNumeric", {1}, unary_row<call_is_numeric>);
    table.add("reverse", {1}, unary_row<call_reverse>);
    table.add("charCode", {1}, unary_row<call_char_code>);
    table.add("fromCharCode", {1}, unary_row<call_from_char_code>);
    table.add("substring", {3}, builtin_substring);
    table.add("replaceAll", {3}, builtin_replace_all);
    table.add("leftPad", {3}, builtin_left_pad);
    table.add("rightPad", {3}, builtin_right_pad);
    table.add("mapString", {2}, lambda_row<apply_map_string>, SourceArgs{1});
    table.add("substringBy", {2}, lambda_row<apply_substring_by>, SourceArgs{1});
    table.add("someCharacter", {2}, lambda_row<apply_some_character>, SourceArgs{1});
    table.add("everyCharacter", {2}, lambda_row<apply_every_character>, SourceArgs{1});
    table.add("countCharactersBy", {2}, lambda_row<apply_count_characters_by>, SourceArgs{1});
    // The call form of every two-argument row goes through builtin_binary_call, and the binary
    // table maps the same name to its handler.
    for (const BinaryRow& row : kBinaryRows) table.add(row.name, {2}, builtin_binary_call);
}

void register_string_builtins(BinaryBuiltinTable& table) {
    // Uses the same rows as the call table, so both forms always list the same names.
    for (const BinaryRow& row : kBinaryRows) table.add(row.name, row.handler);
}

void register_string_builtins(LambdaBuiltinTable& table) {
    // Each lambda built-in is registered with LambdaSubject::AsCollection.
    table.add("mapString", apply_map_string, LambdaSubject::AsCollection);
    table.add("substringBy", apply_substring_by, LambdaSubject::AsCollection);
    table.add("someCharacter", apply_some_character, LambdaSubject::AsCollection);
    table.add("everyCharacter", apply_every_character, LambdaSubject::AsCollection);
    table.add("countCharactersBy", apply_count_characters_by, LambdaSubject::AsCollection);
}

}  // namespace lorvex
