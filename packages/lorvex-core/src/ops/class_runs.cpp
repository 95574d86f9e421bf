#include "ops/class_runs.hpp"

#include <algorithm>
#include <limits>

namespace lorvex {

namespace {

constexpr std::uint32_t kUnbounded = std::numeric_limits<std::uint32_t>::max();
// The engine's own largest repetition count; a larger one it refuses.
constexpr std::uint32_t kMaxRepeat = 65535;

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_printable(char c) { return c >= 0x20 && c <= 0x7E; }

// The character an escape stands for, when it stands for one character:
// punctuation stands for itself, and the few control escapes for theirs.
std::optional<unsigned char> escaped_char(char e) {
    switch (e) {
        case 't': return '\t';
        case 'n': return '\n';
        case 'r': return '\r';
        case 'f': return '\f';
        default: break;
    }
    if (is_printable(e) && !is_ascii_alnum(e) && e != ' ') return static_cast<unsigned char>(e);
    return std::nullopt;
}

}  // namespace

// \d, \s and \w and their complements, by their ASCII members under UCP:
// decimal digits; tab to carriage return and space; letters, digits and "_".
bool ClassRun::add_escape_class(char e) {
    ClassRun set;
    switch (e) {
        case 'd': case 'D': set.add_range('0', '9'); break;
        case 's': case 'S': set.add_range('\t', '\r'); set.add(' '); break;
        case 'w': case 'W':
            set.add_range('0', '9');
            set.add_range('a', 'z');
            set.add_range('A', 'Z');
            set.add('_');
            break;
        default: return false;
    }
    if (e == 'D' || e == 'S' || e == 'W') set.negate();
    members_[0] |= set.members_[0];
    members_[1] |= set.members_[1];
    return true;
}

// A bracket class from `i` (its "["): the index after its "]", or none for
// a class these runs do not read (POSIX names, hex escapes, ranges that
// touch a class escape, anything not ASCII).
std::optional<std::size_t> ClassRun::read_class(std::string_view p, std::size_t i, ClassRun& run) {
    ++i;
    bool negated = i < p.size() && p[i] == '^';
    if (negated) ++i;
    bool first = true;
    // The last single character read, which a "-" may make a range's start.
    int previous = -1;
    for (;;) {
        if (i >= p.size()) return std::nullopt;
        char c = p[i];
        if (c == ']' && !first) break;
        first = false;
        if (c == '[') return std::nullopt;
        if (c == '-' && previous >= 0 && i + 1 < p.size() && p[i + 1] != ']') {
            std::size_t at = i + 1;
            std::optional<unsigned char> last;
            if (p[at] == '\\') {
                if (at + 1 >= p.size()) return std::nullopt;
                last = escaped_char(p[at + 1]);
                at += 2;
            } else if (is_printable(p[at]) && p[at] != '[') {
                last = static_cast<unsigned char>(p[at]);
                at += 1;
            }
            if (!last || *last < previous) return std::nullopt;
            run.add_range(static_cast<unsigned char>(previous), *last);
            previous = -1;
            i = at;
            continue;
        }
        if (c == '-' && previous < 0 && i + 1 < p.size() && p[i + 1] != ']' && i > 0 &&
            p[i - 1] != '[' && p[i - 1] != '^')
            return std::nullopt;  // a range from a class escape
        if (c == '\\') {
            if (i + 1 >= p.size()) return std::nullopt;
            char e = p[i + 1];
            i += 2;
            if (auto single = escaped_char(e)) {
                run.add(*single);
                previous = *single;
                continue;
            }
            if (!run.add_escape_class(e)) return std::nullopt;
            if (i < p.size() && p[i] == '-' && i + 1 < p.size() && p[i + 1] != ']')
                return std::nullopt;  // a range from a class escape
            previous = -1;
            continue;
        }
        if (!is_printable(c)) return std::nullopt;
        run.add(static_cast<unsigned char>(c));
        previous = static_cast<unsigned char>(c);
        ++i;
    }
    if (negated) run.negate();
    return i + 1;
}

// The repetition from `i` to the pattern's end: none, "+", "*", "?", "{n}",
// "{n,}" or "{n,m}", greedy (a lazy or possessive mark is not read).
bool ClassRun::read_repeat(std::string_view p, std::size_t i, ClassRun& run) {
    std::string_view rest = p.substr(i);
    if (rest.empty()) return true;
    if (rest == "+") return run.min_ = 1, run.max_ = kUnbounded, true;
    if (rest == "*") return run.min_ = 0, run.max_ = kUnbounded, true;
    if (rest == "?") return run.min_ = 0, run.max_ = 1, true;
    if (rest.front() != '{' || rest.back() != '}') return false;
    rest = rest.substr(1, rest.size() - 2);
    auto number = [](std::string_view digits) -> std::optional<std::uint32_t> {
        if (digits.empty() || digits.size() > 5) return std::nullopt;
        std::uint32_t n = 0;
        for (char d : digits) {
            if (d < '0' || d > '9') return std::nullopt;
            n = n * 10 + static_cast<std::uint32_t>(d - '0');
        }
        if (n > kMaxRepeat) return std::nullopt;
        return n;
    };
    std::size_t comma = rest.find(',');
    auto low = number(rest.substr(0, comma));
    if (!low) return false;
    std::optional<std::uint32_t> high = low;
    if (comma != std::string_view::npos)
        high = comma + 1 == rest.size() ? std::optional<std::uint32_t>(kUnbounded)
                                        : number(rest.substr(comma + 1));
    if (!high || *high < *low || *high == 0) return false;
    run.min_ = *low;
    run.max_ = *high;
    return true;
}

std::optional<ClassRun> ClassRun::read(std::string_view p) {
    if (p.empty()) return std::nullopt;
    ClassRun run;
    std::size_t i = 0;
    char c = p[0];
    if (c == '[') {
        auto end = read_class(p, 0, run);
        if (!end) return std::nullopt;
        i = *end;
    } else if (c == '\\') {
        if (p.size() < 2) return std::nullopt;
        if (auto single = escaped_char(p[1]))
            run.add(*single);
        else if (!run.add_escape_class(p[1]))
            return std::nullopt;
        i = 2;
    } else if (c == '.') {
        run.add('\n');
        run.negate();
        i = 1;
    } else {
        constexpr std::string_view kSpecial = "^$|()?*+{}[]";
        if (!is_printable(c) || kSpecial.find(c) != std::string_view::npos) return std::nullopt;
        run.add(static_cast<unsigned char>(c));
        i = 1;
    }
    if (!read_repeat(p, i, run)) return std::nullopt;
    return run;
}

std::optional<ClassRun::Span> ClassRun::search(std::string_view subject, std::size_t from) const {
    const std::size_t n = subject.size();
    auto member = [&](std::size_t at) { return contains(static_cast<unsigned char>(subject[at])); };
    if (min_ == 0) {
        std::size_t end = from;
        while (end < n && end - from < max_ && member(end)) ++end;
        return Span{from, end};
    }
    for (std::size_t at = from; at < n;) {
        if (!member(at)) {
            ++at;
            continue;
        }
        std::size_t end = at + 1;
        while (end < n && member(end)) ++end;
        // A shorter run starts at every later place of this one.
        if (end - at >= min_) return Span{at, at + std::min<std::size_t>(end - at, max_)};
        at = end + 1;
    }
    return std::nullopt;
}

}  // namespace lorvex
