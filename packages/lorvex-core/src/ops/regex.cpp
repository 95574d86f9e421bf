#include "ops/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <functional>
#include <unordered_map>
#include <utility>

#include <time.h>

#include "core/scope.hpp"
#include "core/stack_guard.hpp"
#include "core/text_search.hpp"
#include "core/utf8.hpp"
#include "ops/class_runs.hpp"
#include "ops/operators.hpp"

namespace lorvex {

namespace {

// Bounds of one match call: enough for any sensible pattern on large texts,
// small enough that catastrophic backtracking ends within a fraction of a second.
constexpr std::uint32_t kMatchStepLimit = 1'000'000;
constexpr std::uint32_t kMatchDepthLimit = 100'000;
constexpr std::uint32_t kMatchHeapLimitKib = 64 * 1024;
constexpr std::size_t kJitStackBytes = std::size_t{16} << 20;
// A repeated group keeps a frame on the JIT stack per repetition, so a valid
// pattern on a long text needs a stack in proportion to the text: a subject
// may have this much per byte (past the fixed stack above), up to a whole
// allowance of 4 GiB, what a text of 64 MiB may have.
constexpr std::size_t kJitStackBytesPerSubjectByte = 64;
constexpr std::size_t kMaxJitStackBytes = std::size_t{4} << 30;
// Group nesting: the library's own default, and the stack one level of
// compiling takes (with room to spare; frames are larger under sanitizers).
constexpr std::size_t kMaxGroupNesting = 250;
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kCompileBytesPerGroup = 8192;
#else
constexpr std::size_t kCompileBytesPerGroup = 1024;
#endif
// The engine's limits hold for each start position; a pattern that does much
// work at every position of a long text would still run for hours. Start
// positions are therefore tried in bounded runs, and the time of all the runs
// of one compiled pattern is bounded as a whole.
// The bound grows with the subject, so that a long text with many ordinary
// matches is never refused on a slow or busy machine.
constexpr std::size_t kStartsPerCall = 64;
constexpr std::chrono::milliseconds kMatchTimeLimit{2000};
constexpr std::chrono::nanoseconds kMatchTimePerByte{2000};

std::chrono::nanoseconds match_time_limit(std::size_t subject_bytes) {
    return kMatchTimeLimit + kMatchTimePerByte * static_cast<std::int64_t>(subject_bytes);
}
constexpr std::string_view kTimeLimitText = "match time limit exceeded";

// The clock of the bound: a bound of seconds needs no finer tick than the
// kernel's, which costs a quarter of a precise reading, and most searches
// are far shorter than either. A search that a tick falls within counts
// it, so the ticks counted over many short searches add up to their time.
std::chrono::nanoseconds match_clock_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

constexpr std::string_view kBackReferenceText = "back-references are not supported";
constexpr std::string_view kLookAroundText = "look-around is not supported";
constexpr std::string_view kVerbText = "(* verbs are not supported";
constexpr std::string_view kRecursionText = "recursion and subroutine calls are not supported";
constexpr std::string_view kConditionalText = "conditional groups are not supported";
constexpr std::string_view kMatchStartText = "\\K is not supported";

std::string engine_error_text(int code) {
    std::array<PCRE2_UCHAR, 256> buffer{};
    int length = pcre2_get_error_message(code, buffer.data(), buffer.size());
    if (length < 0) return "regex engine error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer.data()),
                       static_cast<std::size_t>(length));
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Skips a bracket class starting at `i` (the "["); returns the index after its "]".
std::size_t skip_class(std::string_view p, std::size_t i) {
    ++i;
    if (i < p.size() && p[i] == '^') ++i;
    if (i < p.size() && p[i] == ']') ++i;  // a leading "]" is a literal
    while (i < p.size()) {
        char c = p[i];
        if (c == '\\') {
            i += 2;
        } else if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
            std::size_t close = p.find(":]", i + 2);
            i = close == std::string_view::npos ? i + 1 : close + 2;
        } else if (c == ']') {
            return i + 1;
        } else {
            ++i;
        }
    }
    return i;
}

// The constructs outside the dialect that the engine would otherwise accept;
// none when the pattern holds none of them.
std::optional<std::string_view> refused_construct(std::string_view p) {
    std::size_t i = 0;
    while (i < p.size()) {
        char c = p[i];
        if (c == '\\' && i + 1 < p.size()) {
            char e = p[i + 1];
            if (e == 'Q') {  // quoted run: literal up to \E
                std::size_t end = p.find("\\E", i + 2);
                i = end == std::string_view::npos ? p.size() : end + 2;
                continue;
            }
            if ((e >= '1' && e <= '9') || e == 'g' || e == 'k') return kBackReferenceText;
            if (e == 'K') return kMatchStartText;
            i += 2;
            continue;
        }
        if (c == '[') {
            i = skip_class(p, i);
            continue;
        }
        if (c == '(' && i + 1 < p.size()) {
            std::string_view rest = p.substr(i + 1);
            if (rest.starts_with('*')) return kVerbText;
            if (rest.starts_with("?=") || rest.starts_with("?!") || rest.starts_with("?<=") ||
                rest.starts_with("?<!") || rest.starts_with("?*"))
                return kLookAroundText;
            if (rest.starts_with("?P=")) return kBackReferenceText;
            if (rest.starts_with("?R") || rest.starts_with("?&") || rest.starts_with("?P>") ||
                (rest.size() > 1 && rest[0] == '?' &&
                 (is_ascii_digit(rest[1]) || ((rest[1] == '+' || rest[1] == '-') &&
                                              rest.size() > 2 && is_ascii_digit(rest[2])))))
                return kRecursionText;
            if (rest.starts_with("?(")) return kConditionalText;
        }
        ++i;
    }
    return std::nullopt;
}

std::size_t next_char_boundary(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return pos + 1;
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    return pos;
}

}  // namespace

std::string regex_error_message(std::string_view pattern, std::string_view detail) {
    std::string message = "regex pattern /";
    message += pattern;
    message += "/: ";
    message += detail;
    return message;
}

std::optional<std::string_view> RegexMatch::group_text(std::string_view subject,
                                                       std::size_t index) const {
    if (index >= groups.size()) return std::nullopt;
    std::optional<Span> span = groups[index];
    if (!span) return std::nullopt;
    return subject.substr(span->begin, span->end - span->begin);
}

struct CompiledRegex::State {
    std::string pattern;
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* jit_stack = nullptr;
    pcre2_match_data* data = nullptr;
    std::size_t jit_stack_bytes = 0;
    std::uint32_t group_count = 0;
    bool jitted = false;
    // Only a match starting where the subject starts is possible (a leading
    // `^` of a single branch, no options): a search from further on fails
    // without running, as the engine would fail it.
    bool starts_at_subject_start = false;
    // Set when the whole pattern is one repeated class: short ASCII subjects
    // are searched without entering the engine.
    std::optional<ClassRun> class_run;

    // Gives a long subject the JIT stack its size allows, before matching:
    // the stack is address space whose pages are taken only as a match
    // reaches them, so the allowance costs nothing a match does not use,
    // and no match runs twice to find out that it needs it. Without room
    // for it, the stack stays as it is.
    void fit_jit_stack(std::size_t subject_bytes) {
        if (!jit_stack) return;
        constexpr std::size_t kLongest = kMaxJitStackBytes / kJitStackBytesPerSubjectByte;
        const std::size_t allowed =
            std::min(subject_bytes, kLongest) * kJitStackBytesPerSubjectByte;
        if (jit_stack_bytes >= allowed) return;
        pcre2_jit_stack* grown = pcre2_jit_stack_create(32 * 1024, allowed, nullptr);
        if (!grown) return;
        pcre2_jit_stack_assign(context, nullptr, grown);
        pcre2_jit_stack_free(jit_stack);
        jit_stack = grown;
        jit_stack_bytes = allowed;
    }

    ~State() {
        pcre2_match_data_free(data);
        pcre2_jit_stack_free(jit_stack);
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

// The patterns one run compiled, by their text. Compiling costs far more
// than most matches, and a lambda applies the same few patterns per item.
// Bounded in entries and in pattern size; emptied when full, which costs a
// script of ever new patterns nothing it did not pay before.
class RegexCache {
  public:
    using State = CompiledRegex::State;

    std::shared_ptr<State> find(std::string_view pattern) {
        // The few patterns a lambda applies per item are found by comparing
        // texts, without hashing the pattern at every use.
        for (std::shared_ptr<State>& recent : recent_) {
            if (!recent || recent->pattern != pattern) continue;
            if (recent->jit_stack_bytes > kJitStackBytes) break;
            return recent;
        }
        auto found = states_.find(pattern);
        if (found == states_.end()) return nullptr;
        // A stack grown for a long subject stays with its last user only,
        // so the run does not hold its pages.
        if (found->second->jit_stack_bytes > kJitStackBytes) {
            for (std::shared_ptr<State>& recent : recent_)
                if (recent == found->second) recent.reset();
            states_.erase(found);
            return nullptr;
        }
        note_recent(found->second);
        return found->second;
    }

    void keep(const std::shared_ptr<State>& state) {
        if (state->pattern.size() > kMaxKeptPatternBytes) return;
        if (states_.size() >= kMaxKept) {
            states_.clear();
            for (std::shared_ptr<State>& recent : recent_) recent.reset();
        }
        states_.emplace(state->pattern, state);
        note_recent(state);
    }

  private:
    void note_recent(const std::shared_ptr<State>& state) {
        recent_[next_recent_] = state;
        next_recent_ = (next_recent_ + 1) % kRecent;
    }

    static constexpr std::size_t kRecent = 4;
    std::shared_ptr<State> recent_[kRecent];
    std::size_t next_recent_ = 0;
    static constexpr std::size_t kMaxKept = 64;
    static constexpr std::size_t kMaxKeptPatternBytes = 4096;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, std::shared_ptr<State>, Hash, std::equal_to<>> states_;
};

CompiledRegex::CompiledRegex(std::shared_ptr<State> state) : state_(std::move(state)) {}
CompiledRegex::CompiledRegex(CompiledRegex&&) noexcept = default;
CompiledRegex& CompiledRegex::operator=(CompiledRegex&&) noexcept = default;
CompiledRegex::~CompiledRegex() = default;

const std::string& CompiledRegex::pattern() const { return state_->pattern; }

EvalResult<CompiledRegex> CompiledRegex::compile(std::string_view pattern) {
    // Compiling recurses once per nested group: allow only as many levels as
    // the thread's stack has room for (a small host thread stack would
    // otherwise overflow on a pattern of a few hundred nested groups).
    const std::uint32_t nest_limit = static_cast<std::uint32_t>(
        std::min(stack_bytes_left() / kCompileBytesPerGroup, kMaxGroupNesting));
    // Only code compiled under the usual limit is kept and handed out, so a
    // pattern refused for want of stack is refused again where stack is short.
    RegexCache* cache = nullptr;
    if (running_budget && nest_limit == kMaxGroupNesting) {
        if (!running_budget->regexes) running_budget->regexes = std::make_shared<RegexCache>();
        cache = running_budget->regexes.get();
        if (std::shared_ptr<State> kept = cache->find(pattern)) return CompiledRegex(std::move(kept));
    }
    LORVEX_TRY(std::shared_ptr<State> state, compile_state(pattern, nest_limit));
    if (cache) cache->keep(state);
    return CompiledRegex(std::move(state));
}

namespace {

// Whether every match of compiled `code` must begin at the subject's start:
// the engine finds it anchored, and its text leaves no other reading (one
// branch led by `^` or `\A`, no inline options, no `\G`, which anchors
// where a search starts instead).
bool anchored_at_subject_start(const pcre2_code* code, std::string_view pattern) {
    std::uint32_t options = 0;
    if (pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &options) != 0) return false;
    if (!(options & PCRE2_ANCHORED) || (options & PCRE2_MULTILINE)) return false;
    if (!pattern.starts_with('^') && !pattern.starts_with("\\A")) return false;
    return pattern.find('|') == std::string_view::npos &&
           pattern.find("(?") == std::string_view::npos &&
           pattern.find("(*") == std::string_view::npos &&
           pattern.find("\\G") == std::string_view::npos;
}

}  // namespace

EvalResult<std::shared_ptr<CompiledRegex::State>> CompiledRegex::compile_state(
    std::string_view pattern, std::uint32_t nest_limit) {
    if (auto refused = refused_construct(pattern))
        return unsupported(regex_error_message(pattern, *refused));
    auto state = std::make_shared<State>();
    state->pattern = std::string(pattern);
    pcre2_compile_context* compile_context = pcre2_compile_context_create(nullptr);
    if (!compile_context) return unsupported(regex_error_message(pattern, "out of memory"));
    pcre2_set_newline(compile_context, PCRE2_NEWLINE_LF);
    pcre2_set_parens_nest_limit(compile_context, nest_limit);
    int code = 0;
    PCRE2_SIZE offset = 0;
    state->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY |
                                    PCRE2_NEVER_BACKSLASH_C | PCRE2_USE_OFFSET_LIMIT,
                                &code, &offset, compile_context);
    pcre2_compile_context_free(compile_context);
    if (!state->code) return unsupported(regex_error_message(pattern, engine_error_text(code)));
    state->class_run = ClassRun::read(pattern);
    pcre2_pattern_info(state->code, PCRE2_INFO_CAPTURECOUNT, &state->group_count);
    state->starts_at_subject_start = anchored_at_subject_start(state->code, pattern);
    state->context = pcre2_match_context_create(nullptr);
    state->data = pcre2_match_data_create_from_pattern(state->code, nullptr);
    if (!state->context || !state->data)
        return unsupported(regex_error_message(pattern, "out of memory"));
    pcre2_set_match_limit(state->context, kMatchStepLimit);
    pcre2_set_depth_limit(state->context, kMatchDepthLimit);
    pcre2_set_heap_limit(state->context, kMatchHeapLimitKib);
    // JIT is an optimisation only: a pattern it cannot take runs interpreted.
    if (pcre2_jit_compile(state->code, PCRE2_JIT_COMPLETE) == 0) {
        state->jitted = true;
        state->jit_stack = pcre2_jit_stack_create(32 * 1024, kJitStackBytes, nullptr);
        if (state->jit_stack) {
            pcre2_jit_stack_assign(state->context, nullptr, state->jit_stack);
            state->jit_stack_bytes = kJitStackBytes;
        }
    }
    return state;
}

std::uint32_t CompiledRegex::group_count() const { return state_->group_count; }

std::optional<std::uint32_t> CompiledRegex::group_number(std::string_view name) const {
    std::string key(name);
    int number =
        pcre2_substring_number_from_name(state_->code, reinterpret_cast<PCRE2_SPTR>(key.c_str()));
    if (number < 0) return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

EvalResult<std::optional<RegexMatch>> CompiledRegex::search(std::string_view subject,
                                                            std::size_t from) const {
    RegexSearchBudget budget;
    return search(subject, from, budget);
}

EvalResult<std::optional<RegexMatch>> CompiledRegex::search(std::string_view subject,
                                                            std::size_t from,
                                                            RegexSearchBudget& budget) const {
    RegexMatch match;
    LORVEX_TRY(bool found, search_into(subject, from, budget, match));
    if (!found) return std::optional<RegexMatch>();
    return std::optional<RegexMatch>(std::move(match));
}

EvalResult<bool> CompiledRegex::search_into(std::string_view subject, std::size_t from,
                                            RegexSearchBudget& budget, RegexMatch& match) const {
    if (from > subject.size()) return false;
    // ASCII is valid UTF-8: the engine's own check, a byte at a time, is
    // left for other texts.
    if (!budget.subject_checked && is_ascii_text(subject))
        budget.subject_checked = budget.subject_ascii = true;
    if (state_->class_run && budget.subject_ascii &&
        subject.size() <= ClassRun::kMaxSubjectBytes) {
        std::optional<ClassRun::Span> span = state_->class_run->search(subject, from);
        if (!span) return false;
        match.groups.clear();
        match.groups.push_back(RegexMatch::Span{span->begin, span->end});
        return true;
    }
    const std::chrono::nanoseconds limit = match_time_limit(subject.size());
    if (from > 0 && state_->starts_at_subject_start && budget.subject_checked) {
        // As the first round of the loop below would end.
        if (budget.spent > limit)
            return unsupported(regex_error_message(state_->pattern, kTimeLimitText));
        return false;
    }
    const auto began = match_clock_now();
    int rc = PCRE2_ERROR_NOMATCH;
    std::size_t start = from;
    state_->fit_jit_stack(subject.size());
    for (bool first = true;; first = false) {
        // The first run starts with nothing spent since `began`.
        std::chrono::nanoseconds elapsed{0};
        if (!first) elapsed = match_clock_now() - began;
        if (budget.spent + elapsed > limit)
            return unsupported(regex_error_message(state_->pattern, kTimeLimitText));
        std::size_t last_start = std::min(subject.size(), start + kStartsPerCall - 1);
        pcre2_set_offset_limit(state_->context, last_start);
        // Once the subject's UTF-8 is checked, compiled code is entered
        // directly: the checks the general entry makes are all passed.
        if (budget.subject_checked && state_->jitted)
            rc = pcre2_jit_match(state_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                 subject.size(), start, PCRE2_NO_UTF_CHECK, state_->data,
                                 state_->context);
        else
            rc = pcre2_match(state_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                             subject.size(), start, budget.subject_checked ? PCRE2_NO_UTF_CHECK : 0,
                             state_->data, state_->context);
        budget.subject_checked = true;
        if (rc != PCRE2_ERROR_NOMATCH || last_start >= subject.size()) break;
        start = next_char_boundary(subject, last_start);
    }
    budget.spent += match_clock_now() - began;
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) return unsupported(regex_error_message(state_->pattern, engine_error_text(rc)));
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(state_->data);
    std::size_t groups = std::size_t{group_count()} + 1;
    match.groups.clear();
    match.groups.reserve(groups);
    for (std::size_t i = 0; i < groups; ++i) {
        PCRE2_SIZE begin = ovector[2 * i];
        PCRE2_SIZE end = ovector[2 * i + 1];
        if (i >= static_cast<std::size_t>(rc) || begin == PCRE2_UNSET || end < begin)
            match.groups.push_back(std::nullopt);
        else
            match.groups.push_back(RegexMatch::Span{begin, end});
    }
    return match.groups[0].has_value();
}

EvalResult<const RegexMatch*> RegexMatchWalk::step() {
    while (!done_ && position_ <= subject_.size()) {
        LORVEX_TRY(bool found, regex_->search_into(subject_, position_, budget_, current_));
        if (!found) break;
        if (current_.begin() == current_.end() && last_end_ && current_.end() == *last_end_) {
            // An empty match right where the previous one ended is skipped.
            position_ = next_char_boundary(subject_, *last_end_);
            last_end_.reset();
            continue;
        }
        position_ = current_.end();
        last_end_ = current_.end();
        return &current_;
    }
    done_ = true;
    return nullptr;
}

EvalResult<std::optional<RegexMatch>> RegexMatchWalk::next() {
    LORVEX_TRY(const RegexMatch* match, step());
    if (!match) return std::optional<RegexMatch>();
    return std::optional<RegexMatch>(*match);
}

EvalResult<bool> regex_matches_whole(const CompiledRegex& regex, std::string_view subject) {
    RegexMatchWalk walk(regex, subject);
    LORVEX_TRY(std::optional<RegexMatch> first, walk.next());
    return first && first->begin() == 0 && first->end() == subject.size();
}

bool append_replacement_template(std::string& out, std::string_view replacement,
                                 const CompiledRegex& regex, std::string_view subject,
                                 const RegexMatch& match, std::uint64_t limit) {
    bool fits = true;
    auto is_name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || c == '_';
    };
    auto append_group = [&](std::string_view name) {
        std::optional<std::size_t> number;
        std::size_t n = 0;
        auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
        if (ec == std::errc() && end == name.data() + name.size())
            number = n;
        else if (auto named = regex.group_number(name))
            number = *named;
        if (!number) return;
        if (auto text = match.group_text(subject, *number)) {
            fits = fits && std::uint64_t{out.size()} + text->size() <= limit;
            if (fits) out += *text;
        }
    };
    std::size_t i = 0;
    while (fits && i < replacement.size()) {
        char c = replacement[i];
        if (c != '$' || i + 1 >= replacement.size()) {
            out += c;
            ++i;
            continue;
        }
        char next = replacement[i + 1];
        if (next == '$') {
            out += '$';
            i += 2;
        } else if (next == '{') {
            std::size_t close = replacement.find('}', i + 2);
            std::string_view name = close == std::string_view::npos
                                        ? std::string_view()
                                        : replacement.substr(i + 2, close - i - 2);
            bool usable = !name.empty();
            for (char n : name) usable = usable && is_name_char(n);
            if (!usable) {
                out += '$';
                ++i;
                continue;
            }
            append_group(name);
            i = close + 1;
        } else {
            std::size_t end = i + 1;
            while (end < replacement.size() && is_name_char(replacement[end])) ++end;
            if (end == i + 1) {
                out += '$';
                ++i;
                continue;
            }
            append_group(replacement.substr(i + 1, end - i - 1));
            i = end;
        }
    }
    return fits && out.size() <= limit;
}

namespace {

// Each replacement can multiply the text, and results feed further
// replacements: refuse a result past the text size limit before building it.
std::unexpected<EvalError> replace_too_large() {
    return unsupported("replace result exceeds " + std::to_string(kMaxConcatTextBytes) + " bytes");
}

bool fits_text_limit(std::size_t built, std::size_t more) {
    return std::uint64_t{built} + more <= kMaxConcatTextBytes;
}

}  // namespace

EvalResult<std::string> regex_replace_all(const CompiledRegex& regex, std::string_view subject,
                                          std::string_view replacement) {
    bool templated = replacement.find('$') != std::string_view::npos;
    std::string out;
    std::size_t copied = 0;
    RegexMatchWalk walk(regex, subject);
    while (true) {
        LORVEX_TRY(const RegexMatch* match, walk.step());
        if (!match) break;
        if (!fits_text_limit(out.size(), match->begin() - copied + replacement.size()))
            return replace_too_large();
        out.append(subject.substr(copied, match->begin() - copied));
        if (!templated)
            out.append(replacement);
        else if (!append_replacement_template(out, replacement, regex, subject, *match,
                                              kMaxConcatTextBytes))
            return replace_too_large();
        copied = match->end();
    }
    if (!fits_text_limit(out.size(), subject.size() - copied)) return replace_too_large();
    out.append(subject.substr(copied));
    return out;
}

Array collect_group_texts(const RegexMatch& match, std::string_view subject, std::size_t first,
                          std::size_t last) {
    Array items;
    items.reserve(last - first + 1);
    for (std::size_t i = first; i <= last; ++i) {
        if (auto text = match.group_text(subject, i))
            items.push_back(Value::string(*text));
        else
            items.push_back(Value::null());
    }
    return items;
}

namespace {

// Up to this many bytes of texts, a match's array and texts share one
// block: a scan per line makes one allocation per match instead of one per
// group. A text kept alone keeps the block, so larger ones stay apart. A
// caller making one match per item of a collection hands its own arena:
// the matches are then carved one after another, and a block is freed
// once all its matches are, not one allocation a match.
constexpr std::size_t kMatchBlockTextBytes = 1024;

Value match_value(const RegexMatch& match, std::string_view subject, std::size_t groups,
                  detail::NodeArena* shared) {
    std::size_t node_bytes = detail::NodeArena::room_for(sizeof(detail::ArrayNode));
    std::size_t text_bytes = 0;
    for (std::size_t i = 0; i <= groups; ++i) {
        if (auto text = match.group_text(subject, i)) {
            text_bytes += text->size();
            node_bytes += detail::NodeArena::room_for(detail::text_node_bytes(text->size()));
        }
    }
    if (text_bytes > kMatchBlockTextBytes)
        return Value::array(collect_group_texts(match, subject, 0, groups));
    std::optional<detail::NodeArena> own;
    if (!shared) own.emplace(detail::NodeArena::Exact{node_bytes});
    detail::NodeArena& arena = shared ? *shared : *own;
    Array items;
    items.reserve(groups + 1);
    for (std::size_t i = 0; i <= groups; ++i) {
        if (auto text = match.group_text(subject, i))
            items.push_back(Value::string(*text, arena));
        else
            items.push_back(Value::null());
    }
    return Value::array(std::move(items), arena);
}

}  // namespace

EvalResult<std::optional<Value>> next_regex_match(RegexMatchWalk& walk, const CompiledRegex& regex,
                                                  std::string_view subject,
                                                  detail::NodeArena* arena) {
    LORVEX_TRY(const RegexMatch* match, walk.step());
    if (!match) return std::optional<Value>();
    return std::optional<Value>(match_value(*match, subject, regex.group_count(), arena));
}

EvalResult<std::optional<std::string_view>> RegexSplitWalk::next() {
    if (done_) return std::optional<std::string_view>();
    LORVEX_TRY(const RegexMatch* match, matches_.step());
    if (!match) {
        done_ = true;
        return std::optional<std::string_view>(subject_.substr(piece_start_));
    }
    std::string_view piece = subject_.substr(piece_start_, match->begin() - piece_start_);
    piece_start_ = match->end();
    return std::optional<std::string_view>(piece);
}

EvalResult<std::optional<std::string_view>> next_regex_split_piece(RegexSplitWalk& walk) {
    return walk.next();
}

// ---- The operators ------------------------------------------------------------------

namespace {

// Characters that make a `matches` pattern a regular expression (anchors
// and "{" of a counted repetition included).
constexpr std::string_view kMatchesSpecials = "[]*+?\\.|(){^$";
// Characters that put `replace` into regex mode.
constexpr std::string_view kReplaceSpecials = "^$*.+?()[]\\{|}";

bool all_chars(std::string_view text, bool (*accept)(char)) {
    for (char c : text)
        if (!accept(c)) return false;
    return true;
}

bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_alnum(char c) {
    return ascii_digit(c) || ascii_letter(c);
}

// The anchored forms answered without the engine; none for any other inner text.
std::optional<bool> direct_anchored_answer(std::string_view inner, std::string_view text) {
    if (inner == ".*") return true;
    if (inner == "\\d+" || inner == "[0-9]+") return !text.empty() && all_chars(text, ascii_digit);
    if (inner == "\\d*" || inner == "[0-9]*") return all_chars(text, ascii_digit);
    if (inner == "[A-Za-z]+") return !text.empty() && all_chars(text, ascii_letter);
    if (inner == "[A-Za-z0-9]+") return !text.empty() && all_chars(text, ascii_alnum);
    return std::nullopt;
}

}  // namespace

std::string_view strip_regex_slashes(std::string_view pattern) {
    if (pattern.size() >= 2 && pattern.front() == '/' && pattern.back() == '/')
        return pattern.substr(1, pattern.size() - 2);
    return pattern;
}

// The direct forms answer where they can: a few anchored classes, and a
// pattern (anchored or not) of plain characters, which only equal text
// matches. Every other pattern goes to the engine whole.
EvalResult<bool> is_regex_full_match(std::string_view text, std::string_view pattern) {
    std::string_view plain = pattern;
    if (pattern.size() >= 2 && pattern.front() == '^' && pattern.back() == '$') {
        plain = pattern.substr(1, pattern.size() - 2);
        if (auto answer = direct_anchored_answer(plain, text)) return *answer;
    }
    if (plain.find_first_of(kMatchesSpecials) == std::string_view::npos) return text == plain;
    LORVEX_TRY(CompiledRegex regex, CompiledRegex::compile(pattern));
    return regex_matches_whole(regex, text);
}

EvalResult<Value> apply_matches_operator(const Value& left, const Value& right) {
    if (left.is_null()) return Value::boolean(false);
    LORVEX_TRY(TextWithinBound text, TextWithinBound::of(left));
    LORVEX_TRY(TextWithinBound pattern, TextWithinBound::of(right));
    LORVEX_TRY(bool matched, is_regex_full_match(text.view(), strip_regex_slashes(pattern.view())));
    return Value::boolean(matched);
}

EvalResult<Value> eval_replace_with(const Value& text, const Value& pattern,
                                    const Value& replacement) {
    if (text.is_null()) return Value::null();
    LORVEX_TRY(TextWithinBound subject, TextWithinBound::of(text));
    std::string_view t = subject.view();
    if (pattern.is_null()) return Value::string(t);
    LORVEX_TRY(TextWithinBound pattern_text, TextWithinBound::of(pattern));
    std::string_view p = pattern_text.view();
    if (p.empty()) return Value::string(t);
    std::optional<TextWithinBound> replacement_text;
    if (!replacement.is_null()) {
        LORVEX_TRY(replacement_text, TextWithinBound::of(replacement));
    }
    std::string_view r = replacement_text ? replacement_text->view() : std::string_view();
    std::string_view regex_text;
    bool regex_mode = false;
    if (p.size() >= 2 && p.front() == '/' && p.back() == '/') {
        regex_text = p.substr(1, p.size() - 2);
        regex_mode = true;
    } else if (p.find_first_of(kReplaceSpecials) != std::string_view::npos) {
        regex_text = p;
        regex_mode = true;
    }
    if (!regex_mode) {
        std::string out;
        std::size_t copied = 0;
        for (std::size_t at = find_text(t, p); at != std::string_view::npos;
             at = find_text(t, p, copied)) {
            if (!fits_text_limit(out.size(), at - copied + r.size())) return replace_too_large();
            out.append(t.substr(copied, at - copied));
            out += r;
            copied = at + p.size();
        }
        if (!fits_text_limit(out.size(), t.size() - copied)) return replace_too_large();
        out.append(t.substr(copied));
        return Value::string(std::move(out));
    }
    LORVEX_TRY(CompiledRegex regex, CompiledRegex::compile(regex_text));
    LORVEX_TRY(std::string out, regex_replace_all(regex, t, r));
    return Value::string(std::move(out));
}

}  // namespace lorvex
