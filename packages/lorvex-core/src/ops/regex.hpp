// Regular expressions: the one wrapper over the platform engine (PCRE2 with
// UTF, UCP and DOLLAR_ENDONLY) that every operator and built-in uses, and the
// `matches` and `replace ... with` operators built on it.
//
// Matching is leftmost-first (backtracking); successive matches never overlap
// and an empty match that ends where the previous one ended is skipped. Every
// match runs under step, depth and heap limits, so a runaway pattern ends
// with an error instead of hanging the call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// The message of every regex error: "regex pattern /{pattern}/: {engine text}".
std::string regex_error_message(std::string_view pattern, std::string_view detail);

// One match: byte spans into the subject, group 0 the whole match. A group
// that took no part in the match has no span.
struct RegexMatch {
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    // The spans of a match's groups: the first few lie in the match itself,
    // so a search allocates nothing for an ordinary pattern.
    class Groups {
      public:
        std::size_t size() const { return size_; }
        std::optional<Span> operator[](std::size_t i) const {
            const Span& span = i < kInline ? inline_[i] : more_[i - kInline];
            if (span.begin == kUnset) return std::nullopt;
            return span;
        }
        void reserve(std::size_t n) {
            if (n > kInline) more_.reserve(n - kInline);
        }
        void clear() {
            size_ = 0;
            more_.clear();
        }
        void push_back(std::optional<Span> span) {
            Span kept = span ? *span : Span{kUnset, kUnset};
            if (size_ < kInline)
                inline_[size_] = kept;
            else
                more_.push_back(kept);
            ++size_;
        }

      private:
        // The begin of a group that took no part.
        static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
        static constexpr std::size_t kInline = 6;
        std::size_t size_ = 0;
        Span inline_[kInline]{};
        std::vector<Span> more_;
    };
    Groups groups;

    std::size_t begin() const { return groups[0]->begin; }
    std::size_t end() const { return groups[0]->end; }
    // The text of group `index`; none when it took no part or does not exist.
    std::optional<std::string_view> group_text(std::string_view subject, std::size_t index) const;
};

// What successive searches of one subject share.
struct RegexSearchBudget {
    // Time spent matching, summed over the searches of one walk: what the
    // caller does between searches (building a replacement) does not count.
    std::chrono::nanoseconds spent{0};
    bool subject_checked = false;
    bool subject_ascii = false;
};

// A compiled pattern. Move-only; not shared between threads. Within a run,
// compiling a pattern the run compiled before hands out the same compiled
// code (with its JIT code and match data): a search copies its match out
// before it returns and never re-enters evaluation, so the users of one
// pattern, nested or not, do not disturb each other.
class CompiledRegex {
  public:
    // Refuses back-references and look-around (which the dialect lacks) and
    // any pattern the engine rejects, with "regex pattern /{}/: {}".
    static EvalResult<CompiledRegex> compile(std::string_view pattern);

    CompiledRegex(CompiledRegex&&) noexcept;
    CompiledRegex& operator=(CompiledRegex&&) noexcept;
    ~CompiledRegex();

    const std::string& pattern() const;
    // The number of capture groups (group 0 not counted).
    std::uint32_t group_count() const;
    // The number of a named group, or none.
    std::optional<std::uint32_t> group_number(std::string_view name) const;

    // The first match that starts at or after `from`; none when there is none.
    EvalResult<std::optional<RegexMatch>> search(std::string_view subject, std::size_t from) const;
    // The same, as one of several searches of one subject that share a time
    // bound (and check the subject's UTF-8 once).
    EvalResult<std::optional<RegexMatch>> search(std::string_view subject, std::size_t from,
                                                 RegexSearchBudget& budget) const;
    // The same, written into `match`: false, with `match` unspecified, when
    // there is none.
    EvalResult<bool> search_into(std::string_view subject, std::size_t from,
                                 RegexSearchBudget& budget, RegexMatch& match) const;

  private:
    struct State;
    explicit CompiledRegex(std::shared_ptr<State> state);
    static EvalResult<std::shared_ptr<State>> compile_state(std::string_view pattern,
                                                            std::uint32_t nest_limit);
    std::shared_ptr<State> state_;
    friend class RegexCache;
};

// The successive matches of a pattern in a text, left to right.
class RegexMatchWalk {
  public:
    RegexMatchWalk(const CompiledRegex& regex, std::string_view subject)
        : regex_(&regex), subject_(subject) {}
    // The next match, or none at the end; an error when the engine gives up.
    EvalResult<std::optional<RegexMatch>> next();
    // The same, kept in the walk until the next step (null at the end), so
    // that a walk copies no match.
    EvalResult<const RegexMatch*> step();

  private:
    const CompiledRegex* regex_;
    RegexMatch current_;
    std::string_view subject_;
    std::size_t position_ = 0;
    std::optional<std::size_t> last_end_;
    RegexSearchBudget budget_;
    bool done_ = false;
};

// Whether the whole text is the first match of the pattern.
EvalResult<bool> regex_matches_whole(const CompiledRegex& regex, std::string_view subject);

// Every match replaced: literally when `replacement` holds no "$", otherwise
// read as a template ("$$", "$name", "${name}").
EvalResult<std::string> regex_replace_all(const CompiledRegex& regex, std::string_view subject,
                                          std::string_view replacement);
// False, with `out` cut short, when the text would pass `limit` bytes.
bool append_replacement_template(std::string& out, std::string_view replacement,
                                 const CompiledRegex& regex, std::string_view subject,
                                 const RegexMatch& match, std::uint64_t limit);

// ---- The steps built-ins walk with ------------------------------------------------

// For group numbers first..last, each group's String, or null.
Array collect_group_texts(const RegexMatch& match, std::string_view subject, std::size_t first,
                          std::size_t last);

// The next match as [whole, group 1, ...], or none at the end; its nodes
// are carved from `arena` when one is given.
EvalResult<std::optional<Value>> next_regex_match(RegexMatchWalk& walk, const CompiledRegex& regex,
                                                  std::string_view subject,
                                                  detail::NodeArena* arena = nullptr);

// The pieces of a text between the matches of a pattern, empty pieces included.
class RegexSplitWalk {
  public:
    RegexSplitWalk(const CompiledRegex& regex, std::string_view subject)
        : matches_(regex, subject), subject_(subject) {}
    // Each piece is a view into the subject.
    EvalResult<std::optional<std::string_view>> next();

  private:
    RegexMatchWalk matches_;
    std::string_view subject_;
    std::size_t piece_start_ = 0;
    bool done_ = false;
};
EvalResult<std::optional<std::string_view>> next_regex_split_piece(RegexSplitWalk& walk);

// ---- The operators ------------------------------------------------------------------

EvalResult<bool> is_regex_full_match(std::string_view text, std::string_view pattern);
EvalResult<Value> apply_matches_operator(const Value& left, const Value& right);
EvalResult<Value> eval_replace_with(const Value& text, const Value& pattern,
                                    const Value& replacement);

// A pattern written as a regex literal loses its two slashes.
std::string_view strip_regex_slashes(std::string_view pattern);

}  // namespace lorvex
