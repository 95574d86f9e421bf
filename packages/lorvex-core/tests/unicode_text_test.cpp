/*
 * Checks the Unicode text helpers: full case mappings that change length or depend on where a
 * letter stands, U+FFFD in place of malformed bytes, case mapping of texts longer than one
 * internal piece, character offsets and splitting by code point, and character classes.
 */
#include "collections/unicode_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lorvex {
namespace {

TEST(UnicodeText, FullCaseMappingsOfTextsAndCharacters) {
    EXPECT_EQ(unicode_upper("straße"), "STRASSE");
    // A capital sigma at the end of a word lowers to the final sigma.
    EXPECT_EQ(unicode_lower("ΟΔΟΣ ΟΔΟΣ"), "οδος οδος");
    EXPECT_EQ(unicode_lower("İ"), "i\u0307");
    std::string out;
    append_upper_char(out, U'ß');
    append_lower_char(out, U'Σ');
    append_upper_char(out, U'😀');
    EXPECT_EQ(out, "SSσ😀");
}

TEST(UnicodeText, MalformedBytesMapToTheReplacementCharacter) {
    EXPECT_EQ(unicode_upper(std::string("a\xff") + "b"), "A\uFFFDB");
}

TEST(UnicodeText, TextsLongerThanOneMappingPieceMapWhole) {
    // Supplementary characters take two UTF-16 units; a piece never splits one.
    std::string text;
    // Each repetition is five bytes, so the text passes 40 MB; A and 😀 keep their byte lengths
    // when mapped, so the upper text must match the input in size.
    for (int i = 0; i < (1 << 23) + 3; ++i) text += "a😀";
    std::string upper = unicode_upper(text);
    ASSERT_EQ(upper.size(), text.size());
    EXPECT_EQ(upper.substr(0, 10), "A😀A😀");
    EXPECT_EQ(upper.substr(upper.size() - 10), "A😀A😀");
    EXPECT_EQ(upper.find('a'), std::string::npos);
}

TEST(UnicodeText, CharacterPositions) {
    // é takes two bytes, so character 2 starts at byte 3; a position past the end gives the byte
    // length, 6.
    EXPECT_EQ(char_offset("héllo", 2), 3u);
    EXPECT_EQ(char_offset("héllo", 99), 6u);
    EXPECT_EQ(split_chars("a😀é").size(), 3u);
}

TEST(UnicodeText, CharacterClasses) {
    EXPECT_TRUE(is_numeric_char(U'²'));
    EXPECT_TRUE(is_numeric_char(U'Ⅻ'));
    EXPECT_FALSE(is_numeric_char(U'a'));
    EXPECT_TRUE(is_alphabetic_char(U'日'));
    EXPECT_TRUE(is_lowercase_char(U'ß'));
    EXPECT_TRUE(is_uppercase_char(U'À'));
}

}  // namespace
}  // namespace lorvex
