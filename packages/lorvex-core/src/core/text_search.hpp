// Searches of one text for another in time linear in their lengths. The
// standard search compares the whole needle wherever its first byte matches,
// so a long needle that nearly matches everywhere (a thousand "a"s and a
// "b" in a text of "a"s) took hours on a text of a few megabytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace lorvex {

// Where `needle` first occurs in `text` at or after byte `from`, or npos; an
// empty needle occurs at `from` (while `from` is within the text).
std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from = 0);
// Where `needle` last occurs in `text`, or npos; an empty needle at the end.
std::size_t rfind_text(std::string_view text, std::string_view needle);

}  // namespace lorvex
