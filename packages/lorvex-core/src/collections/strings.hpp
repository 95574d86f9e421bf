// The dw::core::Strings built-ins: case and word forms, search, cutting,
// padding, wrapping, counting, splitting and distances of texts, the
// character tests and codes, and the lambdas applied to each character.
#pragma once

#include <cstddef>
#include <cstdint>

#include "builtins/calls.hpp"
#include "ops/operators.hpp"

namespace lorvex {

// Texts that a built-in builds from a number argument (repeat, paddings) or
// by multiplying its inputs (replacements, wrappers) are refused past this
// size rather than allowed to exhaust the host's memory.
inline constexpr std::uint64_t kMaxBuiltTextBytes = kMaxConcatTextBytes;
// Arrays of pieces cut from a text are refused past this many items.
inline constexpr std::size_t kMaxBuiltItems = kMaxConcatItems;

// One table each: the one- and three-argument call forms with the call
// forms of the character lambdas, the two-argument value built-ins (call and
// infix form), and the infix character lambdas.
void register_string_builtins(BuiltinTable& table);
void register_string_builtins(BinaryBuiltinTable& table);
void register_string_builtins(LambdaBuiltinTable& table);

}  // namespace lorvex
