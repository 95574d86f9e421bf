#include "core/text_search.hpp"

#include <string.h>

#include <string>

namespace lorvex {

namespace {

// Up to this length the standard search stays within a few compares a byte
// and is the faster one; memmem (two-way) is linear for any needle.
constexpr std::size_t kShortNeedle = 32;

}  // namespace

std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.size() <= kShortNeedle || from > text.size()) return text.find(needle, from);
    const void* at = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data())
              : std::string_view::npos;
}

std::size_t rfind_text(std::string_view text, std::string_view needle) {
    if (needle.size() <= kShortNeedle || needle.size() > text.size()) return text.rfind(needle);
    // The last occurrence is the first of the reversed needle in the reversed text.
    std::string reversed_text(text.rbegin(), text.rend());
    std::string reversed_needle(needle.rbegin(), needle.rend());
    std::size_t at = find_text(reversed_text, reversed_needle);
    return at == std::string_view::npos ? at : text.size() - at - needle.size();
}

}  // namespace lorvex
