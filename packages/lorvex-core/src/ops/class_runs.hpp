// A pattern that is one character class, possibly repeated (`\s+`, `[^0-9]`,
// `\d{3}`), searched in an ASCII text by a loop over its bytes: the engine
// would find the same leftmost, greedy match, at many times the cost of a
// call into it for each of the short searches a split or a replace makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lorvex {

class ClassRun {
  public:
    // The class and repetition the whole pattern is, as the engine reads it
    // (UTF, UCP, no option set), or none for any other pattern.
    static std::optional<ClassRun> read(std::string_view pattern);

    // The subjects searched here: ASCII (where the Unicode classes are their
    // ASCII members) and short, so that no search could come near the
    // engine's step or time limits, which then never decide a result.
    static constexpr std::size_t kMaxSubjectBytes = 8 * 1024;

    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    // The first match starting at or after `from` (at most the subject's
    // size) in an ASCII subject: the first place whose run of members is at
    // least `min` long, taking at most `max` of them.
    std::optional<Span> search(std::string_view subject, std::size_t from) const;

    // Whether a match may be empty (a run of at least no members).
    bool matches_empty() const { return min_ == 0; }

    bool contains(unsigned char c) const {
        return c < 128 && ((members_[c >> 6] >> (c & 63)) & 1) != 0;
    }

  private:
    void add(unsigned char c) { members_[c >> 6] |= std::uint64_t{1} << (c & 63); }
    void add_range(unsigned char first, unsigned char last) {
        for (unsigned c = first; c <= last; ++c) add(static_cast<unsigned char>(c));
    }
    bool add_escape_class(char e);
    void negate() {
        members_[0] = ~members_[0];
        members_[1] = ~members_[1];
    }
    static std::optional<std::size_t> read_class(std::string_view p, std::size_t i, ClassRun& run);
    static bool read_repeat(std::string_view p, std::size_t i, ClassRun& run);

    std::uint64_t members_[2] = {0, 0};
    std::uint32_t min_ = 1;
    std::uint32_t max_ = 1;
};

}  // namespace lorvex
