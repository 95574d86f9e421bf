/*
 * Checks the error-text helpers: append_parse_location places a parse error at the second comma of
 * the script's first ",," or else at the script's end, unless the run supplied a nonzero line;
 * choose_evaluation_error_text substitutes a canned coercion text or an unresolved-reference text
 * built from the first line shaped "} word {", and otherwise keeps the message.
 */
#include "error_text.hpp"

#include <gtest/gtest.h>

namespace lorvex {
namespace {

TEST(ParseLocation, SecondCommaOfTheFirstDoubleComma) {
    EXPECT_EQ(append_parse_location("m", "[1,,2]"), "m (line: 1, column: 4)");
    EXPECT_EQ(append_parse_location("m", "a\nb,,c,,"), "m (line: 2, column: 3)");
}

TEST(ParseLocation, EndOfScriptWithoutDoubleComma) {
    EXPECT_EQ(append_parse_location("m", "0123456789"), "m (line: 1, column: 11)");
    EXPECT_EQ(append_parse_location("m", "abc\n"), "m (line: 2, column: 1)");
    EXPECT_EQ(append_parse_location("m", ""), "m (line: 1, column: 1)");
}

TEST(ParseLocation, ColumnsCountCharactersAndCarriageReturns) {
    // "é" is two bytes, one character; "\r" counts as a column.
    EXPECT_EQ(append_parse_location("m", "\xC3\xA9\xC3\xA9,,"), "m (line: 1, column: 4)");
    EXPECT_EQ(append_parse_location("m", "a\r\nb"), "m (line: 2, column: 2)");
}

TEST(ParseLocation, APlaceTheRunFoundWinsOverTheScriptRule) {
    EXPECT_EQ(append_parse_location("m", "[1,,2]", 3, 7), "m (line: 3, column: 7)");
    EXPECT_EQ(append_parse_location("m", "abc", 1, 1), "m (line: 1, column: 1)");
    // No place (line 0): the script rule.
    EXPECT_EQ(append_parse_location("m", "[1,,2]", 0, 0), "m (line: 1, column: 4)");
}

TEST(EvaluationErrorText, CoercionMessagesGetTheCannedText) {
    EXPECT_EQ(kCannedCoercionText.size(), 145u);
    // The message alone decides here: the script "} a {" would match the reference rule, yet the
    // canned coercion text takes priority.
    EXPECT_EQ(choose_evaluation_error_text("x expected number, got String", "1"),
              kCannedCoercionText);
    EXPECT_EQ(choose_evaluation_error_text("cannot coerce string 'a' to Number", "} a {"),
              kCannedCoercionText);
    // Half of the pair is not enough.
    EXPECT_EQ(choose_evaluation_error_text("cannot coerce string 'a'", "1"),
              "cannot coerce string 'a'");
}

TEST(EvaluationErrorText, UnresolvedReferenceLine) {
    // In "} foo {" the brace is column 1 and the space column 2, so foo starts at column 3; in the
    // second script the "\r" is dropped from the quoted line and an identifier may start with a
    // digit.
    std::string text = choose_evaluation_error_text("anything", "%dw 2.0\n---\n} foo {\n");
    EXPECT_EQ(text,
              "Unable to resolve reference of `foo`.\n\n3| } foo {\n\nLocation:\nmain (line: 3, "
              "column: 3)");
    EXPECT_EQ(find_unresolved_reference_text("x\r\n}  1x{\r\n").value(),
              "Unable to resolve reference of `1x`.\n\n2| }  1x{\n\nLocation:\nmain (line: 2, "
              "column: 4)");
}

TEST(EvaluationErrorText, LinesThatDoNotMatchKeepTheMessage) {
    for (const char* script : {"} foo-bar {", "} foo", "{ foo }", "}{", "} foo\n{", ""})
        EXPECT_EQ(choose_evaluation_error_text("msg", script), "msg") << script;
}

// Keywords and operators sitting between braces, such as else, default or orElse, keep the
// original message.
TEST(EvaluationErrorText, AWordBetweenTwoOperandsIsNoReference) {
    for (const char* script : {"if (c) {} else {a: 1}", "{} ++ {}", "} default {", "} orElse {",
                               "} mapObject {"})
        EXPECT_EQ(choose_evaluation_error_text("msg", script), "msg") << script;
}

TEST(EvaluationErrorText, OnlyTheFirstBraceOfALineCounts) {
    // The first "}" is followed by "-", so the line fails even though "foo {" comes later.
    EXPECT_EQ(choose_evaluation_error_text("msg", "} - } foo {"), "msg");
}

TEST(CollectIdentifier, AsciiWordCharactersOnly) {
    // Collection stops at "-"; a leading non-ASCII byte yields an empty identifier.
    EXPECT_EQ(collect_identifier("ab_9-x"), "ab_9");
    EXPECT_EQ(collect_identifier("\xC3\xA9x"), "");
}

}  // namespace
}  // namespace lorvex
