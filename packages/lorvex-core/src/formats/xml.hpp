// XML: the document reader and the compact element writer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// Elements nested deeper than this are refused rather than read: every pass
// over the document descends once per level.
inline constexpr std::size_t kMaxXmlDepth = 256;
// Shared subtrees can make a small value expand into an enormous document.
inline constexpr std::size_t kMaxXmlOutputBytes = std::size_t{1} << 30;

// One document: {root name: element value}, namespaces resolved into the
// "{uri}local" form and xsi:nil elements made null, wrapped with its docType
// as metadata when it declares an external one. The five predefined entities
// and character references are decoded (a reference to a character XML does
// not allow fails); nothing is fetched and no DTD is processed. A leading
// byte-order mark is dropped.
EvalResult<Value> read_xml(std::string_view text);

// The compact text of one element: "@" keys as attributes, "#text" as text,
// list markers as repeated siblings, arrays as "item" children. A "{uri}local"
// name is written as "nsN:local" (N counting URIs in order of first use) with
// its xmlns declaration on the element where the URI is first needed. Fails on a
// name that is not an XML name (or "{uri}" and one), on a character XML 1.0
// cannot hold, and when the text would pass kMaxXmlOutputBytes.
EvalResult<std::string> write_xml_element(std::string_view name, const Value& value);

}  // namespace lorvex
