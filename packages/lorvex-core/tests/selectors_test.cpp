/*
 * Evaluates payload paths end to end: each case text is run against a payload or scope through the
 * eval helpers, and the compact-JSON result or error text is compared with the expected string.
 * The cases cover key, multi-value, descendant, key-value, existence and assertion steps over
 * nested objects and arrays, repeated keys, XML-shaped maps and metadata wrappers. Later tests
 * cover malformed paths, the step list that parse_selector_path builds, and direct calls to
 * select_key and collect_descendants. The last test builds a chain of 200000 nested objects, which
 * a recursive walk would have to descend one native frame per level.
 */
#include "eval/selectors.hpp"

#include <gtest/gtest.h>

#include <string>

#include "eval_helpers.hpp"

namespace lorvex {
namespace {

using testing::outcome;
using testing::run;
using testing::value_of;

using testing::Case;
using testing::expect_cases;

TEST(SelectorPaths, NestedObjectsAndArrays) {
    // The keys 'a-b' and 'a.b' are not plain names, so only quoted steps reach them. e and z are
    // an empty object and an empty array, which keeps existence apart from emptiness.
    Value payload = value_of(
        R"dw({a: {b: [{id: 1, n: "x"}, {id: 2}, 3]}, e: {}, z: [], 'a-b': 5, 'a.b': 6})dw");
    // A key step over an array maps into each element. For payload.a.b.id, the array
    // [{id:1,..},{id:2},3] yields [1,2]: the 3 and any element without the key drop out. '?'
    // answers existence, and here the empty array z counts as absent while the empty object e does
    // not. '!' turns absence into an error, and '&' keeps matches as key-value pairs inside the
    // object-pairs wrapper.
    expect_cases(
        {
            {"payload.a.b.id", "[1,2]"},
            {"payload.a.b.n", "[\"x\"]"},
            {"payload.a.b.*id", "[1,2]"},
            {"payload.missing", "null"},
            {"payload.missing.x.y", "null"},
            {"payload.a?", "true"},
            {"payload.missing?", "false"},
            {"payload.z?", "false"},
            {"payload.e?", "true"},
            {"payload.a?.b.id", "[1,2]"},
            {"payload.missing!", "Unsupported: There is no key named 'missing'"},
            {"payload.z!", "Unsupported: There is no key named 'z'"},
            {"payload.e!", "{}"},
            {"payload.'a-b'", "5"},
            {"payload.\"a.b\"", "6"},
            {"payload..id", "[1,2]"},
            {"payload.a.&b",
             R"dw({"__lorvex_object_pairs":[{"key":"b","value":[{"id":1,"n":"x"},{"id":2},3]}]})dw"},
            {"payload.e.&b", "null"},
            {"payload..&id", R"dw([{"id":1},{"id":2}])dw"},
            {"payload..&id?", "true"},
        },
        payload);
}

// Each text goes straight to select_payload_path, so the message comes from the path reader alone
// and quotes the part after 'payload'. A quote or index that never closes fails as Parse; a
// well-formed but unknown shape fails as Unsupported.
TEST(SelectorPaths, MalformedPaths) {
    Value payload = value_of("{a: [1]}");
    // Unsupported shapes include a hyphen, a leading digit, an inner space, a bracket without a
    // key, a bare or leading '?', a namespace colon, '..*' or '..&' with no name, and text after
    // '!'.
    for (const Case& c : std::initializer_list<Case>{
             {"payload.", "Parse: empty path segment ."},
             {"payload.a[0", "Parse: unterminated path index .a[0"},
             {"payload.a[x]", "Unsupported: path .a[x]"},
             {"payload.'a", "Parse: unterminated path segment .'a"},
             {"payload.a-b", "Unsupported: path .a-b"},
             {"payload.1a", "Unsupported: path .1a"},
             {"payload.a b", "Unsupported: path .a b"},
             {"payload.[0]", "Unsupported: path .[0]"},
             {"payload.?", "Unsupported: path .?"},
             {"payload.?a", "Unsupported: path .?a"},
             {"payload.ns:item", "Unsupported: path .ns:item"},
             {"payload..*", "Unsupported: path ..*"},
             {"payload..&", "Unsupported: path ..&"},
             {"payload.a.b!x", "Unsupported: path .a.b!x"},
         })
        EXPECT_EQ(outcome(select_payload_path(c.text, payload, true)), c.expected) << c.text;
    // Inside a whole expression the same texts may split as operators first.
    EXPECT_EQ(run("payload.", payload), "Parse: empty path segment .");
}

// '!' and '?' attach as flags to their own step instead of forming steps of their own.
TEST(SelectorPaths, ParsedSteps) {
    using Kind = SelectorSegment::Kind;
    // This text yields nine steps. For example, '..*d?' becomes one descendant step with both
    // multi and exists set, and '..&e' becomes one step with key_value set and the name e.
    auto steps = parse_selector_path("a.@id.&k!..*d?[-2]..&e.^m.#.@");
    ASSERT_TRUE(steps.has_value());
    ASSERT_EQ(steps->size(), 9u);
    const auto& s = *steps;
    EXPECT_EQ(s[0].kind, Kind::Key);
    EXPECT_EQ(s[0].name, "a");
    EXPECT_EQ(s[1].name, "@id");
    EXPECT_EQ(s[2].kind, Kind::KeyValue);
    EXPECT_TRUE(s[2].assert);
    EXPECT_EQ(s[3].kind, Kind::Descendant);
    EXPECT_TRUE(s[3].multi);
    EXPECT_TRUE(s[3].exists);
    EXPECT_EQ(s[4].kind, Kind::Index);
    EXPECT_EQ(s[4].index, -2);
    EXPECT_TRUE(s[5].key_value);
    EXPECT_EQ(s[5].name, "e");
    EXPECT_EQ(s[6].kind, Kind::Metadata);
    EXPECT_EQ(s[6].name, "m");
    EXPECT_EQ(s[7].name, "#");
    EXPECT_EQ(s[8].name, "@");

    // A quoted name keeps its backslash escape as written, so the segment name holds the backslash
    // as well as the quote.
    auto quoted = parse_selector_path(R"dw('a\'b')dw");
    ASSERT_TRUE(quoted.has_value());
    EXPECT_EQ((*quoted)[0].name, R"dw(a\'b)dw");
    // A bare '..' still parses into one step, and that step carries no name.
    auto trailing = parse_selector_path("..");
    ASSERT_TRUE(trailing.has_value());
    EXPECT_FALSE((*trailing)[0].has_name);
    // '.@.id' folds into a single attribute step named @id, not an '@' step followed by an 'id'
    // step.
    auto attribute_dot = parse_selector_path(".@.id");
    ASSERT_TRUE(attribute_dot.has_value());
    EXPECT_EQ((*attribute_dot)[0].name, "@id");
}

// The payload has the shape of converted XML. The list marker holds repeated item elements, keys
// carry '{urn}' or 'prefix:' qualifiers or an '@' prefix, and the key-namespace entry is what a
// '#' step reads.
TEST(SelectorPaths, XmlShapedValues) {
    Value payload = value_of(R"dw({root: {
        item: {"__lorvex_xml_list": [{"@id": "1", "#text": "a"}, {"@id": "2", "#text": "b"}]},
        "{urn:x}name": "n",
        "ns0:code": "c",
        "@version": "3",
        "__lorvex_xml_key_namespace": "urn:r",
        plain: {"#text": "t"}
    }})dw");
    // A plain key step matches the local name, past the '{urn:x}' or 'ns0:' qualifier and the '@'
    // prefix. An element holding only text reduces to that text. '.' takes the first repeated
    // element, while '.*' returns each element whole.
    expect_cases(
        {
            {"payload.root.item", "\"a\""},
            {"payload.root.*item", R"dw([{"@id":"1","#text":"a"},{"@id":"2","#text":"b"}])dw"},
            {"payload.root.item.@id", "\"1\""},
            // A repeated element's attributes are its first element's.
            {"payload.root.item.@", R"dw({"id":"1"})dw"},
            {"payload.root.name", "\"n\""},
            {"payload.root.code", "\"c\""},
            {"payload.root.version", "\"3\""},
            {"payload.root.@", R"dw({"version":"3"})dw"},
            {"payload.root.#", "\"urn:r\""},
            {"payload.root.plain", "\"t\""},
            {"payload.root.*plain", "[\"t\"]"},
            // Like ".*", key-value steps keep an element with attributes whole.
            {"payload.root.&item",
             R"dw({"__lorvex_object_pairs":[{"key":"item","value":{"@id":"1","#text":"a"}},{"key":"item","value":{"@id":"2","#text":"b"}}]})dw"},
            {"payload.root.&plain", R"dw({"__lorvex_object_pairs":[{"key":"plain","value":"t"}]})dw"},
            {"payload..item", R"dw([{"@id":"1","#text":"a"}])dw"},
            {"payload..*item", R"dw([{"@id":"1","#text":"a"},{"@id":"2","#text":"b"}])dw"},
            {"payload..&name", R"dw([{"name":"n"}])dw"},
            {"payload.root.item.@missing!", "Unsupported: There is no key named 'missing'"},
        },
        payload);
    // Trailing selectors, like paths, simplify the last step only.
    EXPECT_EQ(run("(payload.root).plain", payload), "\"t\"");
    // After the split at '(payload)', the rest '.root.item.@id' is still read as one path and
    // reaches the first item's attribute.
    EXPECT_EQ(run("(payload).root.item.@id", payload), "\"1\"");
}

// With duplicate keys, '.' returns the first match (1), '.*' returns every match in source order,
// and '&' returns each matching pair. A key that is not present gives null.
TEST(SelectorPaths, RepeatedKeysAndMetadata) {
    Value pairs = value_of("{k: 1, k: 2, j: 3}");
    expect_cases(
        {
            {"payload.k", "1"},
            {"payload.*k", "[1,2]"},
            {"payload.&k",
             R"dw({"__lorvex_object_pairs":[{"key":"k","value":1},{"key":"k","value":2}]})dw"},
            {"payload.j", "3"},
            {"payload.x", "null"},
        },
        pairs);
    // wrap_with_metadata attaches the second value as metadata, and '^' steps read it. Ordinary
    // key steps still see the wrapped object. An unwrapped object answers null to '^class'.
    Value wrapped = wrap_with_metadata(value_of("{a: 1}"), value_of("{class: \"C\"}"));
    expect_cases({{"payload.a", "1"}, {"payload.^class", "\"C\""}, {"payload.^other", "null"}},
                 wrapped);
    expect_cases({{"payload.^class", "null"}}, value_of("{a: 1}"));
}

// Bound names act as path roots: '$', '$$' and the ordinary identifier x all work, and '?.' after
// a root still selects. The unbound root y is reported as Unsupported, quoting the whole text.
TEST(SelectorPaths, ScopeRoots) {
    Scope scope = Scope()
                      .bind("$", value_of("{a: 1}"))
                      .bind("$$", Value::integer(2))
                      .bind("x", value_of("{a: {b: 3}}"));
    expect_cases(
        {
            {"$", "{\"a\":1}"},
            {"$.a", "1"},
            {"$?.a", "1"},
            {"$$", "2"},
            {"x.a.b", "3"},
            {"x?.a.b", "3"},
            {"x.a?", "true"},
            {"y.a", "Unsupported: y.a"},
        },
        Value(), scope);
}

// With no name given, every value below the root is gathered, each container before its contents:
// first the array, then 1 and 2. The root object itself is not included.
TEST(Selection, DescendantsWithoutName) {
    Array found;
    collect_descendants(value_of("{a: [1, 2]}"), std::nullopt, false, found);
    EXPECT_EQ(to_compact_json(Value::array(found)), "[[1,2],1,2]");
}

// When a plain key and an '@' attribute share a name, the plain key wins ("e"); with only the
// attribute present, the attribute answers. An array maps over its object elements and skips
// non-objects, but does not descend into a nested array ([[{a:1}]] gives []). In the XML list, 'a'
// gives 2, passing over the first element's null. '@' gathers attributes without their prefix,
// reading an attribute element's #text. Scalars give null.
TEST(Selection, KeyRules) {
    struct Case {
        const char* value;
        const char* name;
        const char* expected;
    } cases[] = {
        {R"dw({"@id": "7", name: "n"})dw", "id", "\"7\""},
        {R"dw({id: "e", "@id": "7"})dw", "id", "\"e\""},
        {R"dw({"{urn:a}item": 1})dw", "item", "1"},
        {R"dw([{a: 1}, 2, {b: 3}, {a: 4}])dw", "a", "[1,4]"},
        {R"dw([[{a: 1}]])dw", "a", "[]"},
        {R"dw({"__lorvex_xml_list": [{a: null, b: 1}, {a: 2}]})dw", "a", "2"},
        {R"dw({"__lorvex_xml_list": []})dw", "a", "null"},
        {R"dw({"@a": {"#text": "x"}, b: 2})dw", "@", R"dw({"a":"x"})dw"},
        {R"dw([{"@a": "1"}, {"@a": "2"}])dw", "@", R"dw([{"a":"1"},{"a":"2"}])dw"},
        {"\"text\"", "@", "null"},
        {"5", "a", "null"},
    };
    // Every result is unwrapped with value(), so each of these inputs must select without an
    // error.
    for (const Case& c : cases)
        EXPECT_EQ(to_compact_json(select_key(value_of(c.value), c.name).value()), c.expected)
            << c.value << " " << c.name;
}

// A value nested far deeper than the native stack allows is searched safely.
TEST(Selection, DeepValuesAreSearchedWithoutRecursion) {
    // Each round wraps the previous value as 'next' of a new object whose id is the round counter.
    // The outermost object therefore holds id 199999, and the innermost value is the integer 1.
    Value deep = Value::integer(1);
    for (int i = 0; i < 200000; ++i) {
        ObjectMap map;
        map.append_unique("id", Value::integer(i));
        map.append_unique("next", std::move(deep));
        deep = Value::object(std::move(map));
    }
    Array found;
    collect_descendants(deep, std::string_view("id"), false, found);
    // Every one of the 200000 objects contributes its id. The outermost object's id comes first,
    // so a parent is visited before the objects under it.
    EXPECT_EQ(found.size(), 200000u);
    EXPECT_EQ(to_compact_json(found.front()), "199999");
}

}  // namespace
}  // namespace lorvex
