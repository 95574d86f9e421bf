/*
 * Covers output-directive support and payload format lookup. A parameterized suite feeds each
 * DirectiveCase script to is_script_output_supported and expects its served or refused flag;
 * PrintTo and directive_case_name make failures and test names show the script. Two plain tests
 * check the eighteen exact payload format names and which option keys each format group accepts.
 */
#include "native_support.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace lorvex {
namespace {

// One script and whether is_script_output_supported is expected to accept it.
struct DirectiveCase {
    const char* script;
    bool supported;
};

// Shown in failure messages and test listings as the script itself.
void PrintTo(const DirectiveCase& c, std::ostream* os) {
    *os << testing::PrintToString(std::string(c.script))
        << (c.supported ? " (served)" : " (refused)");
}

// A stable, readable test name: the case's position, then the words of its
// script ("07_output_json_indent_2"); the position keeps names unique where
// scripts differ only in punctuation.
std::string directive_case_name(const testing::TestParamInfo<DirectiveCase>& info) {
    // Zero-padded to two digits so names sort by position; with fewer than 100 cases every index
    // fits.
    std::string name = (info.index < 10 ? "0" : "") + std::to_string(info.index);
    bool gap = true;
    // Each run of alphanumerics becomes "_word" and everything else is dropped, so index 7,
    // "output json indent = 2\n---\n1", becomes "07_output_json_indent_2_1"; appending stops once
    // the name reaches 48 characters, and a word starting at 47 still adds its underscore and one
    // character.
    for (const char* c = info.param.script; *c && name.size() < 48; ++c) {
        bool word = std::isalnum(static_cast<unsigned char>(*c)) != 0;
        if (word && gap) name += '_';
        if (word) name += *c;
        gap = !word;
    }
    return name;
}

class OutputDirectiveCheck : public testing::TestWithParam<DirectiveCase> {};

// Each case checks only the boolean; the script is streamed again so the failing input shows next
// to the expected flag.
TEST_P(OutputDirectiveCheck, DecidesFromTheHeader) {
    EXPECT_EQ(is_script_output_supported(GetParam().script), GetParam().supported)
        << GetParam().script;
}

// The cases pin the header rules: only lines before the first "---" outside a string count;
// "indent = 2" and "indent= 2" pass but "indent =2" fails; an indent that overflows 64 bits fails
// while 18446744073709551615 passes; csv takes header, columns, separator and quote but refuses
// indent, as xml and yaml also refuse indent; text/plain and application/python accept any
// options; format names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Scripts, OutputDirectiveCheck,
    testing::Values(
        DirectiveCase{"payload", true},
        DirectiveCase{"%dw 2.0\n---\noutput csv", true},  // after the separator: not a directive
        DirectiveCase{"output csv\n---\npayload", false},
        DirectiveCase{"  output   application/json  \r\n---\n1", true},
        DirectiveCase{"output application/json with binary\n---\n1", true},
        DirectiveCase{"output application/json with json indent=2\n---\n1", true},
        DirectiveCase{"output application/json indent=2 with binary\n---\n1", false},
        DirectiveCase{"output json indent = 2\n---\n1", true},
        DirectiveCase{"output json indent= 2\n---\n1", true},
        DirectiveCase{"output json indent=2\n---\n1", true},
        DirectiveCase{"output json indent =2\n---\n1", false},
        DirectiveCase{"output json indent=\n---\n1", false},
        DirectiveCase{"output json indent\n---\n1", false},
        DirectiveCase{"output json indent=-1\n---\n1", false},
        DirectiveCase{"output json indent=two\n---\n1", false},
        DirectiveCase{"output json indent=+\n---\n1", false},
        DirectiveCase{"output json indent=2.0\n---\n1", false},
        DirectiveCase{"output json indent=+4\n---\n1", true},
        DirectiveCase{"output json indent=false\n---\n1", true},
        DirectiveCase{"output json indent=\"4\"\n---\n1", true},
        DirectiveCase{"output json indent=1024\n---\n1", true},
        // The cap of 1,024 is the writer's; the check only reads the count.
        DirectiveCase{"output json indent=1025\n---\n1", true},
        DirectiveCase{"output json indent=18446744073709551615\n---\n1", true},
        DirectiveCase{"output json indent=18446744073709551616\n---\n1", false},
        DirectiveCase{"output json indent=99999999999999999999\n---\n1", false},
        DirectiveCase{"output json pretty=true\n---\n1", false},
        DirectiveCase{"output json sort_keys=True ensure_ascii=false\n---\n1", true},
        DirectiveCase{"output json sort_keys=yes\n---\n1", false},
        DirectiveCase{"output json duplicateKeyAsArray=true\n---\n1", true},
        DirectiveCase{"output application/ld+json indent=x\n---\n1", false},
        DirectiveCase{"output application/ld+json\n---\n1", true},
        DirectiveCase{"output +json sort_keys=true\n---\n1", true},
        DirectiveCase{"output ld+jso\n---\n1", false},
        DirectiveCase{"output application/csv header=false\n---\n1", true},
        DirectiveCase{"output application/csv columns=a separator=; quote=' \n---\n1", true},
        DirectiveCase{"output application/csv indent=2\n---\n1", false},
        DirectiveCase{"output text/csv\n---\n1", false},
        DirectiveCase{"output xml\n---\n1", false},
        DirectiveCase{"output application/xml root=doc inlineCloseOn=empty\n---\n1", true},
        DirectiveCase{"output application/xml indent=2\n---\n1", false},
        DirectiveCase{"output text/plain anything at all\n---\n1", true},
        DirectiveCase{"output application/python x=1\n---\n1", true},
        DirectiveCase{"output application/yaml writeDeclaration=true skipNullOn=everywhere\n---\n1",
                      true},
        DirectiveCase{"output yaml indent=2\n---\n1", false},
        DirectiveCase{"output markdown header=false columns=a\n---\n1", true},
        DirectiveCase{"output md root=x\n---\n1", false},
        DirectiveCase{"output JSON\n---\n1", false},
        // Comments are not removed first, and only the first output line counts.
        DirectiveCase{"// output csv\noutput json\n---\n1", true},
        DirectiveCase{"output json\noutput csv\n---\n1", true},
        DirectiveCase{"output\tcsv\n---\n1", true},
        // Without a separator the whole script is the header region.
        DirectiveCase{"output csv\npayload", false},
        // A separator inside a string is no separator.
        DirectiveCase{"var a = \"---\"\noutput csv\n---\n1", false}),
    directive_case_name);

// Names match whole and case-sensitively: no trimming, no upper case, no near-aliases such as
// text/json.
TEST(PayloadFormats, EighteenExactNames) {
    for (const char* name : {"json", "application/json", "yml", "yaml", "text/yaml",
                             "text/x-yaml", "application/yaml", "application/x-yaml", "xml",
                             "text/xml", "application/xml", "csv", "text/csv", "application/csv",
                             "md", "markdown", "text/markdown", "text/x-markdown"})
        EXPECT_TRUE(find_payload_format_group(name)) << name;
    for (const char* name : {"JSON", "text/json", "", " json", "application/x-markdown"})
        EXPECT_FALSE(find_payload_format_group(name)) << name;
}

// Keys are allowed per group: Csv accepts separator, quote and header but not columns; Markdown
// accepts header but not separator; Json refuses header; with no group, header is refused.
TEST(PayloadFormats, OptionKeysByGroup) {
    EXPECT_TRUE(is_payload_option_key_allowed(PayloadFormatGroup::Csv, "separator"));
    EXPECT_TRUE(is_payload_option_key_allowed(PayloadFormatGroup::Csv, "quote"));
    EXPECT_TRUE(is_payload_option_key_allowed(PayloadFormatGroup::Csv, "header"));
    EXPECT_FALSE(is_payload_option_key_allowed(PayloadFormatGroup::Csv, "columns"));
    EXPECT_TRUE(is_payload_option_key_allowed(PayloadFormatGroup::Markdown, "header"));
    EXPECT_FALSE(is_payload_option_key_allowed(PayloadFormatGroup::Markdown, "separator"));
    EXPECT_FALSE(is_payload_option_key_allowed(PayloadFormatGroup::Json, "header"));
    EXPECT_FALSE(is_payload_option_key_allowed(std::nullopt, "header"));
}

}  // namespace
}  // namespace lorvex
