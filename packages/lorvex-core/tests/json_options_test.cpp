/*
 * Checks how parse_json_writer_options reads a directive into JsonWriterOptions, and how
 * parse_bool_option reads one boolean word. A directive headed by json or application/json has its
 * following words read as key=value options. An empty directive, or one with any other head, keeps
 * the defaults and leaves later words unread, even invalid ones. Each accepted case is compared
 * field by field against Expected, and each refused case against its full unsupported error.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/json.hpp"

namespace lorvex {
namespace {

// The defaults here are the writer's: no indent, ensure_ascii on and the other two off. A case
// names only its leading fields, in this order.
struct Expected {
    std::optional<std::size_t> indent;
    bool ensure_ascii = true;
    bool sort_keys = false;
    bool duplicate_key_as_array = false;
};

TEST(ParseJsonWriterOptions, ReadsOptions) {
    // A later indent=false clears an earlier indent. Spaces after '=' are allowed, and tabs and
    // U+3000 separate words. "with" followed by binary or json is skipped as one word pair.
    struct Case {
        const char* directive;
        Expected expected;
    } cases[] = {
        {"json", {}},
        {"application/json", {}},
        {"", {}},
        {"application/json indent=2", {2}},
        {"json indent = 2", {2}},
        {"json indent= 2", {2}},
        {"json indent=\"4\"", {4}},
        {"json indent=+4", {4}},
        {"json indent=0", {0}},
        {"json indent=1024", {1024}},
        {"json indent=2 indent=false", {}},
        {"json ensure_ascii=False", {std::nullopt, false}},
        {"json sort_keys=True duplicateKeyAsArray=true", {std::nullopt, true, true, true}},
        {"json sort_keys=\"true\"", {std::nullopt, true, true}},
        {"json with binary indent=2", {2}},
        {"json with json", {}},
        {"json\tindent=3\u3000sort_keys=true", {3, true, true}},
        {"text/json indent=x", {}},
        {"application/x+json indent=x", {}},
        {"JSON indent=x", {}},
    };
    for (const auto& c : cases) {
        auto options = parse_json_writer_options(c.directive);
        // The parser's error message is printed so a wrongly refused directive shows why.
        ASSERT_TRUE(options) << c.directive << ": " << options.error().message;
        EXPECT_EQ(options->indent, c.expected.indent) << c.directive;
        EXPECT_EQ(options->ensure_ascii, c.expected.ensure_ascii) << c.directive;
        EXPECT_EQ(options->sort_keys, c.expected.sort_keys) << c.directive;
        EXPECT_EQ(options->duplicate_key_as_array, c.expected.duplicate_key_as_array)
            << c.directive;
    }
}

TEST(ParseJsonWriterOptions, RefusesInvalidOptions) {
    // Indent must be a decimal count of at most 1024, optionally quoted or with a single plus.
    // "indent =2" is refused although "indent = 2" is read. An unknown key is named without its
    // value, and "with xml" is refused like a lone "with".
    struct Case {
        const char* directive;
        const char* message;
    } cases[] = {
        {"json indent =2", "JSON output option indent"},
        {"json indent=", "JSON output option indent="},
        {"json indent=-1", "JSON indent -1"},
        {"json indent=true", "JSON indent true"},
        {"json indent=False", "JSON indent False"},
        {"json indent=++4", "JSON indent ++4"},
        {"json indent=\"\"", "JSON indent "},
        {"json indent=99999999999999999999", "JSON indent 99999999999999999999"},
        // A count of spaces per level this large would only exhaust memory.
        {"json indent=1025", "JSON indent 1025 exceeds the limit of 1024"},
        {"json indent=18446744073709551615",
         "JSON indent 18446744073709551615 exceeds the limit of 1024"},
        {"json sort_keys=yes", "Boolean output option sort_keys=yes"},
        {"json ensure_ascii=TRUE", "Boolean output option ensure_ascii=TRUE"},
        {"json duplicateKeyAsArray=1", "Boolean output option duplicateKeyAsArray=1"},
        {"json foo=1", "JSON output option foo"},
        {"json foo=1 bar", "JSON output option bar"},
        {"json with", "JSON output option with"},
        {"json with xml", "JSON output option with"},
        {"json =2", "JSON output option "},
    };
    for (const auto& c : cases) {
        auto options = parse_json_writer_options(c.directive);
        ASSERT_FALSE(options) << c.directive;
        // Both the kind, unsupported, and the whole message must match.
        EXPECT_EQ(options.error(), EvalError::unsupported(c.message)) << c.directive;
    }
}

// Only these exact four spellings are accepted.
TEST(ParseBoolOption, AcceptsFourWords) {
    EXPECT_EQ(parse_bool_option("true", "k"), true);
    EXPECT_EQ(parse_bool_option("True", "k"), true);
    EXPECT_EQ(parse_bool_option("false", "k"), false);
    EXPECT_EQ(parse_bool_option("False", "k"), false);
    // The message is "Boolean output option " followed by key=text, so empty text ends the message
    // at "key=".
    for (const char* text : {"", "1", "yes", "TRUE", "on"})
        EXPECT_EQ(parse_bool_option(text, "key").error(),
                  EvalError::unsupported(std::string("Boolean output option key=") + text));
}

}  // namespace
}  // namespace lorvex
