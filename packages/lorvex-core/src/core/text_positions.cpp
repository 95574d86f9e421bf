#include "core/text_positions.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/scope.hpp"
#include "core/utf8.hpp"

namespace lorvex {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Reads `text` on from where `marks` stopped (a text only grows at its end,
// by whole characters).
void read_on(CharacterIndex::Marks& marks, std::string_view text) {
    std::string_view tail = text.substr(marks.bytes);
    marks.bytes = text.size();
    if (marks.ascii && is_ascii_text(tail)) {
        marks.count += tail.size();
        return;
    }
    if (marks.ascii) {
        // An ASCII prefix: its characters lie at their own byte offsets.
        marks.ascii = false;
        for (std::size_t c = 0; c < marks.count; c += CharacterIndex::kStride)
            marks.every_stride.push_back(c);
    }
    for (std::size_t i = text.size() - tail.size(); i < text.size(); ++i) {
        if (is_continuation(text[i])) continue;
        if (marks.count % CharacterIndex::kStride == 0) marks.every_stride.push_back(i);
        ++marks.count;
    }
}

std::shared_ptr<const CharacterIndex::Marks> read_marks(std::string_view text) {
    auto marks = std::make_shared<CharacterIndex::Marks>();
    read_on(*marks, text);
    return marks;
}

// Shorter texts are read again at each use: that costs less than looking
// them up, and holding them would keep accumulators from growing in place.
constexpr std::size_t kRememberFrom = 256;

// The marks a growable text keeps in its node, read on to its present end.
std::shared_ptr<const CharacterIndex::Marks> grown_marks(const Value& text) {
    std::shared_ptr<void>* memo = text.text_memo();
    if (!memo) return nullptr;
    if (!*memo) *memo = std::make_shared<CharacterIndex::Marks>();
    auto marks = std::static_pointer_cast<CharacterIndex::Marks>(*memo);
    if (marks->bytes != text.text().size()) read_on(*marks, text.text());
    return marks;
}

}  // namespace

std::size_t character_count(const Value& text) {
    if (text.text().size() >= kRememberFrom) {
        if (auto marks = grown_marks(text)) return marks->count;
        // Counted once per run, as indexing reads it.
        if (running_budget) return CharacterIndex(text, running_budget).size();
    }
    return utf8_length(text.text());
}

// The last few long texts a run indexed, each held with what was read of it.
// A held value keeps its node alive and shared, so no other text takes its
// address and no builder grows it in place: address and size name it.
struct RememberedTexts {
    struct Entry {
        Value text;
        std::shared_ptr<const CharacterIndex::Marks> marks;
    };
    static constexpr std::size_t kEntries = 4;
    std::array<Entry, kEntries> entries;
    std::size_t next = 0;
};

CharacterIndex::CharacterIndex(const Value& text, EvalBudget* budget) : text_(text.text()) {
    if (text_.size() < kRememberFrom && is_ascii_text(text_)) {
        ascii_ = true;
        count_ = text_.size();
        return;
    }
    if (text_.size() < kRememberFrom || !budget) {
        marks_ = read_marks(text_);
    } else if (auto grown = grown_marks(text)) {
        marks_ = std::move(grown);
    } else {
        if (!budget->remembered_texts)
            budget->remembered_texts = std::make_shared<RememberedTexts>();
        RememberedTexts& held = *budget->remembered_texts;
        for (const RememberedTexts::Entry& entry : held.entries) {
            if (!entry.marks) continue;
            std::string_view known = entry.text.text();
            if (known.data() == text_.data() && known.size() == text_.size()) {
                marks_ = entry.marks;
                break;
            }
        }
        if (!marks_) {
            marks_ = read_marks(text_);
            held.entries[held.next] = {text, marks_};
            held.next = (held.next + 1) % RememberedTexts::kEntries;
        }
    }
    count_ = marks_->count;
}

std::size_t CharacterIndex::offset(std::size_t i) const {
    if (ascii_ || marks_->ascii) return i;
    if (i >= count_) return text_.size();
    std::size_t pos = marks_->every_stride[i / kStride];
    for (std::size_t k = i % kStride; k > 0; --k) {
        ++pos;
        while (pos < text_.size() && is_continuation(text_[pos])) ++pos;
    }
    return pos;
}

}  // namespace lorvex
