// The texts of the exceptions that a failed native run becomes: where a parse
// error is reported, and the two rewrites that match the legacy engine's
// wording for a failed number coercion and an unresolved reference.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lorvex {

inline constexpr std::string_view kParseErrorPrefix = "DataWeave parse error:";

inline constexpr std::string_view kCannedCoercionText =
    "You called the function '+' with these arguments, but it expects one of these "
    "combinations:\n(Number, Number)\n\nLocation:\nmain (line: 1, column: 1)";

// Ends the message of a call refused with the fallback off, after what was
// refused.
inline constexpr std::string_view kRefusalStrictTail = " (legacy fallback is disabled)";

// The longest prefix of ASCII letters, digits and "_".
std::string_view collect_identifier(std::string_view text);

// The parse error text with the line and column appended: the place the run
// found (`line` from 1), else the second comma of the script's first ",,",
// or the end of the script.
std::string append_parse_location(std::string_view message, std::string_view script,
                                  std::size_t line = 0, std::size_t column = 0);

// The text of a non-parse error: the canned coercion text, the unresolved
// reference text found in the script, or the message unchanged.
std::string choose_evaluation_error_text(std::string_view message, std::string_view script);

// The first line of the form "} name {", as the legacy engine reports it.
std::optional<std::string> find_unresolved_reference_text(std::string_view script);

}  // namespace lorvex
