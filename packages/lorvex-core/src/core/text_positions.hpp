// Character positions in a text, found in time independent of the position.
// A text is read once per run: an ASCII text needs nothing more, another
// keeps the byte offset of every kStride-th character, so finding a
// character walks fewer than kStride characters. The run remembers the
// last few long texts it indexed, holding their values so their nodes
// stay alive and unchanged; a text that grows in place (an accumulator)
// keeps its marks in its own node instead, read on as it grows, so that
// no holder keeps it from growing.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "lorvex/value.hpp"

namespace lorvex {

struct EvalBudget;

// Characters (Unicode scalar values) in a String's text; a long text grown
// in place counts only what it gained since it was last counted.
std::size_t character_count(const Value& text);

class CharacterIndex {
  public:
    // `text` is a String's text; `budget` the run's, or null outside one.
    CharacterIndex(const Value& text, EvalBudget* budget);
    std::string_view text() const { return text_; }
    // Characters (Unicode scalar values) in the text.
    std::size_t size() const { return count_; }
    // The byte offset of character `i`; size() gives the end of the text.
    std::size_t offset(std::size_t i) const;
    // Character `i` (i < size()) as bytes.
    std::string_view at(std::size_t i) const {
        return text_.substr(offset(i), offset(i + 1) - offset(i));
    }

    static constexpr std::size_t kStride = 32;
    // What the run remembers of one text.
    struct Marks {
        // The bytes read: a text grown in place is read on from there.
        std::size_t bytes = 0;
        std::size_t count = 0;
        bool ascii = true;
        // Byte offset of characters 0, kStride, 2 * kStride, ...; empty when ascii.
        std::vector<std::size_t> every_stride;
    };

  private:
    std::string_view text_;
    std::size_t count_ = 0;
    // A short ASCII text needs no marks: each character lies at its offset.
    bool ascii_ = false;
    std::shared_ptr<const Marks> marks_;
};

}  // namespace lorvex
