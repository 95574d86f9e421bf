// YAML: the system's own line-based reader and the libyaml-backed writer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/evaluator.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// Blocks nested deeper than this (by indentation) are refused rather than read:
// the engine's own nesting bound, so what the writer writes reads back.
inline constexpr std::size_t kMaxYamlDepth = kMaxEvalDepth;
// Shared subtrees can make a small value expand into an enormous document.
inline constexpr std::size_t kMaxYamlOutputBytes = std::size_t{1} << 30;

// Block mappings and sequences by space indentation, with plain or quoted
// scalars and literal block scalars; no comments, flow collections (but the
// empty "[]" and "{}"), anchors, aliases, tags or multi-line plain scalars. Errors are
// Parse errors ("invalid YAML mapping", ...). Empty text reads as null; a
// leading byte-order mark is dropped.
EvalResult<Value> parse_yaml(std::string_view text);
// One scalar's trimmed text as the reader takes it: null, booleans, numbers
// (integers with every digit), "[]" and "{}", quoted texts, else the text.
EvalResult<Value> parse_yaml_scalar(std::string_view text);
// The colon that ends a mapping key on a trimmed line, as the reader splits
// it; npos on a line that holds no key.
std::size_t find_yaml_key_colon(std::string_view text);

// The YAML text of a value, always ending with a line feed; YAML 1.1 boolean
// words such as "yes" and "off" are single-quoted. A text past `max_bytes`
// is an Unsupported error naming the bound.
EvalResult<Value> render_yaml(const Value& value, std::size_t max_bytes = kMaxYamlOutputBytes);

// render_yaml with the directive's writer options skipNullOn and writeDeclaration.
EvalResult<Value> write_yaml(std::string_view directive, const Value& value);

}  // namespace lorvex
