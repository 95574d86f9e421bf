#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/script.hpp"

namespace lorvex {
namespace {

TEST(SplitScript, HeaderBodyAndOutput) {
    struct Case {
        std::string_view script;
        std::string_view header;
        std::string_view body;
        std::optional<std::string_view> output;
    } cases[] = {
        {"%dw 2.0\noutput application/json\n---\n{a: 1}", "%dw 2.0\noutput application/json",
         "{a: 1}", "application/json"},
        // no separator: the output line stays in the body
        {"output json\npayload", "", "output json\npayload", "json"},
        {"---payload", "", "---payload", std::nullopt},  // "---" followed by a letter
        {"--- payload", "", "payload", std::nullopt},
        {"---", "", "", std::nullopt},
        {"  %dw 2.0  \r\n---\r\n  1 + 2  ", "%dw 2.0", "1 + 2", std::nullopt},
        {"var x = \"---\"\n---\nx", "var x = \"---\"", "x", std::nullopt},
        {"var x = [1,\n---\n]\n", "", "var x = [1,\n---\n]", std::nullopt},
        // comments hide separators and are blanked in both parts
        {"// ---\noutput json\n---\nx // note", "output json", "x", "json"},
        {"/* a\n---\n*/ output json\n---\nx", "output json", "x", "json"},
        {"output json /* c */\n--- 1", "output json", "1", "json"},
        // a regex literal in the header hides neither a quote's end nor a bracket
        {"var r = /\"/\n---\nx", "var r = /\"/", "x", std::nullopt},
        {"var r = /\\(/\n---\nx", "var r = /\\(/", "x", std::nullopt},
        {"var r = /a---b/\n---\nx", "var r = /a---b/", "x", std::nullopt},
        // only the first separator splits
        {"a\n---\nb\n---\nc", "a", "b\n---\nc", std::nullopt},
        {"x\u3000---\u00a0y", "x", "y", std::nullopt},
        {"a ---- b", "", "a ---- b", std::nullopt},
    };
    for (const auto& c : cases) {
        ScriptParts parts = split_script(c.script);
        EXPECT_EQ(parts.header, c.header) << c.script;
        EXPECT_EQ(parts.body, c.body) << c.script;
        EXPECT_EQ(parts.output, c.output) << c.script;
    }
}

TEST(FindHeaderSeparator, Positions) {
    struct Case {
        std::string_view text;
        std::optional<std::pair<std::size_t, std::size_t>> found;
    } cases[] = {
        {"---", {{0, 3}}},
        {"a\n---\nb", {{2, 5}}},
        {"a\n---", {{2, 5}}},
        {"a ---b", std::nullopt},
        {"a---", std::nullopt},
        {"// x", std::nullopt},  // a line comment without a line feed ends the search
        {"ns a http://x ---\n1", std::nullopt},  // "//" is a comment here, even after ":"
        {"/* /* */ --- */\n--- 1", {{16, 19}}},  // block comments nest
        {"'it\\'s ---'\n--- 1", {{12, 15}}},
        {"`---` --- 1", {{6, 9}}},
        {"(a) ] --- [ [ ---", std::nullopt},  // depth below zero, then inside a bracket
        {"f(x) / 2\n--- 1", {{9, 12}}},      // division, not a regex
        {"fun f(s) = s splitBy /'/\n--- 1", {{25, 28}}},  // a regex after an infix word
        // a quote that is a whole option value of the output line opens nothing
        {"output application/csv quote='\n--- 1", {{31, 34}}},
        {"output application/csv quote=' header=false\n--- 1", {{44, 47}}},
        {"var q ='\n--- 1'", std::nullopt},
        {"output x q='a\n--- 1'", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(find_header_separator(c.text), c.found) << c.text;
}

TEST(StripComments, BlanksKeepLinesAndColumns) {
    struct Case {
        std::string_view text;
        std::string_view stripped;
    } cases[] = {
        {"a // comment\nb", "a           \nb"},
        {"a /* x /* y */ z */ b", "a                   b"},
        {"/* a\nb */c", "    \n    c"},
        {"a /* unclosed\nrest", "a            \n    "},
        {"\"a // b\" // c", "\"a // b\"     "},
        {"'unclosed // x", "'unclosed // x"},
        {"ns a http://example.com/x", "ns a http://example.com/x"},
        {"ns a \"http://x\" // c", "ns a \"http://x\"     "},
        {"f(/a\\//) // c", "f(/a\\//)     "},
        {"x = /a/* not a comment */", "x = /a/* not a comment */"},  // the regex ends at its "/"
        {"[/ // /]", "[/ // /]"},
        {"a / 2 // half", "a / 2        "},
        {"s splitBy /\\// // c", "s splitBy /\\//     "},  // a regex after an infix word
        {"first / 2 // c", "first / 2     "},
        {"x // \u00e9\u00e9\n", "x      \n"},  // one blank per character
        {"/* \u00e9 */", "       "},
        {"a /", "a /"},
        {"output application/csv quote='\nvar a = 1 // c", "output application/csv quote='\nvar a = 1     "},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_comments(c.text), c.stripped) << c.text;
}

TEST(FindOutputDirective, Lines) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> output;
    } cases[] = {
        {"output application/json", "application/json"},
        {"  output   application/csv header=false  \r\nx", "application/csv header=false"},
        {"a\noutput json\noutput xml", "json"},
        {"output\njson", std::nullopt},
        {"output\tjson", std::nullopt},
        {"outputs json", std::nullopt},
        {"x output json", std::nullopt},
        {"output ", std::nullopt},
        {"\u00a0output application/json with binary", "application/json with binary"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(find_output_directive(c.text), c.output) << c.text;
}

}  // namespace
}  // namespace lorvex
