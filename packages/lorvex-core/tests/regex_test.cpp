// The match and split walks that the scanning built-ins are built on.
#include "ops/regex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvex {
namespace {

// Steps a match walk until next_regex_match returns no match, and records each match as a compact
// JSON array of the whole match, then each group, with null for a group that did not take part. A
// failed step fails the test.
std::vector<std::string> all_matches(std::string_view pattern, std::string_view text) {
    auto regex = CompiledRegex::compile(pattern);
    EXPECT_TRUE(regex.has_value());
    std::vector<std::string> out;
    RegexMatchWalk walk(*regex, text);
    while (true) {
        auto step = next_regex_match(walk, *regex, text);
        EXPECT_TRUE(step.has_value());
        if (!*step) break;
        out.push_back(to_compact_json(**step));
    }
    return out;
}

// Steps a split walk the same way until no piece is left, and collects each piece as text.
std::vector<std::string> all_pieces(std::string_view pattern, std::string_view text) {
    auto regex = CompiledRegex::compile(pattern);
    EXPECT_TRUE(regex.has_value());
    std::vector<std::string> out;
    RegexSplitWalk walk(*regex, text);
    while (true) {
        auto piece = next_regex_split_piece(walk);
        EXPECT_TRUE(piece.has_value());
        if (!*piece) break;
        out.emplace_back(**piece);
    }
    return out;
}

using Texts = std::vector<std::string>;

TEST(RegexWalk, MatchesWithGroups) {
    // The optional second group does not match, so it shows as null. Both (?<w>) and (?P<d>)
    // declare groups.
    EXPECT_EQ(all_matches("(a)(x)?", "aba"), (Texts{R"(["a","a",null])", R"(["a","a",null])"}));
    EXPECT_EQ(all_matches("\\d+", "no digits"), Texts{});
    EXPECT_EQ(all_matches("(?<w>\\w)(?P<d>\\d)", "a1 b2"),
              (Texts{R"(["a1","a","1"])", R"(["b2","b","2"])"}));
}

// In "baac" the walk yields an empty match at 0, "aa", then an empty match at the end. No empty
// match follows directly where "aa" ended. In "héj" there are four empty matches, one per
// character plus the end, because é counts once and not per byte.
TEST(RegexWalk, EmptyMatches) {
    // One match for a* in "aaa"; the empty pattern before every character and at the end.
    EXPECT_EQ(all_matches("a*", "aaa"), Texts{R"(["aaa"])"});
    EXPECT_EQ(all_matches("", "héj"), (Texts{R"([""])", R"([""])", R"([""])", R"([""])"}));
    EXPECT_EQ(all_matches("a*", "baac"), (Texts{R"([""])", R"(["aa"])", R"([""])"}));
}

// Adjacent separators and separators at either end give empty pieces, and text with no match comes
// back as one piece.
TEST(RegexWalk, SplitPieces) {
    EXPECT_EQ(all_pieces(",", "a,b,,c"), (Texts{"a", "b", "", "c"}));
    EXPECT_EQ(all_pieces(",", ",a,"), (Texts{"", "a", ""}));
    EXPECT_EQ(all_pieces(",", "abc"), Texts{"abc"});
    EXPECT_EQ(all_pieces("\\s+", "a  b\tc"), (Texts{"a", "b", "c"}));
}

TEST(RegexWalk, WordBoundariesAndClassesAreUnicode) {
    // \w and \b treat é as a word character, and \s matches a no-break space. Without (?m), $
    // matches only at the end of the text.
    EXPECT_EQ(all_matches("\\b\\w+\\b", "été ok"), (Texts{R"(["été"])", R"(["ok"])"}));
    EXPECT_EQ(all_matches("\\s", "a\u00a0b"), Texts{"[\"\u00a0\"]"});
    EXPECT_EQ(all_matches("a$", "a\na"), Texts{R"(["a"])"});
    EXPECT_EQ(all_matches("(?m)a$", "a\na"), (Texts{R"(["a"])", R"(["a"])"}));
}

TEST(RegexWalk, ReplacementTemplates) {
    auto regex = CompiledRegex::compile("(?<word>\\w+)-(\\d)");
    ASSERT_TRUE(regex.has_value());
    // $2 and ${word} insert groups, and $word1 names a group that does not exist, so it inserts
    // nothing. $$ gives a dollar sign, and a lone trailing $ stays as it is.
    auto replaced = regex_replace_all(*regex, "ab-1 cd-2", "[$2|${word}|$word1|$$|$]");
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(*replaced, "[1|ab||$|$] [2|cd||$|$]");
}

TEST(RegexWalk, RefusedConstructs) {
    // Backreferences, lookaround, recursion, verbs and \K fail to compile. The second list shows
    // that \1 inside a class, a lookahead inside \Q...\E, named groups, non-capturing groups and
    // inline flags are accepted.
    for (std::string_view pattern : {"(a)\\1", "(?=a)", "(?!a)", "(?<=a)b", "(?<!a)b", "\\k<n>",
                                     "(?P=n)", "(?R)", "(?1)", "(*ACCEPT)", "\\Ka"}) {
        auto regex = CompiledRegex::compile(pattern);
        EXPECT_FALSE(regex.has_value()) << pattern;
    }
    for (std::string_view pattern : {"[\\1]", "\\Q(?=\\E", "(?<name>a)", "(?:a)", "(?i)a"}) {
        auto regex = CompiledRegex::compile(pattern);
        EXPECT_TRUE(regex.has_value()) << pattern;
    }
}

}  // namespace
}  // namespace lorvex
