// The date and period markers a run made last, by their content. A marker
// made again shares the nodes of the one kept, as a copy of it would (values
// are immutable and copied on write), so a run that makes the same few dates
// or periods item after item builds and frees each once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "core/periods.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// Direct-mapped: a slot keeps the last marker whose hash falls on it, and a
// marker is taken from it only after its content compares equal. A run that
// makes few markers gets a few slots; one whose markers keep missing gets
// more, up to a bound, so the days of a few years fit.
template <class Key, class Known = std::monostate>
class MarkerSlots {
  public:
    struct Slot {
        std::uint64_t hash = 0;
        Key key{};
        Value marker;
        // A second hold of the marker's node: with it no count of holders
        // that includes the slot reads as a node held alone, or alone but
        // for one lender, so nothing builds in a kept marker in place.
        Value held_again;
        // What readers learn of the marker, kept with it.
        Known known{};
    };
    // The slot of the marker kept for `key`, or null.
    const Slot* find(std::uint64_t hash, const Key& key) const {
        if (slots_.empty()) return nullptr;
        const Slot& slot = slots_[hash & (slots_.size() - 1)];
        if (slot.marker.is_null() || slot.hash != hash || !(slot.key == key)) return nullptr;
        return &slot;
    }
    // Called after a miss.
    const Slot& keep(std::uint64_t hash, const Key& key, const Value& marker, const Known& known = {}) {
        if (slots_.empty() || (++misses_ > 2 * slots_.size() && slots_.size() < kMostSlots)) {
            // What was kept is dropped, as a slot's marker is when replaced.
            std::size_t count = slots_.empty() ? kFirstSlots : slots_.size() * 4;
            slots_.clear();
            slots_.resize(count);
            misses_ = 0;
        }
        Slot& slot = slots_[hash & (slots_.size() - 1)];
        slot.hash = hash;
        slot.key = key;
        slot.marker = marker;
        slot.held_again = marker;
        slot.known = known;
        return slot;
    }

  private:
    static constexpr std::size_t kFirstSlots = 64;
    static constexpr std::size_t kMostSlots = 8192;
    std::vector<Slot> slots_;
    std::size_t misses_ = 0;
};

// A date marker's kind and text, as bytes compared whole; longer texts are
// not kept.
struct DateMarkerKey {
    static constexpr std::size_t kLongest = 46;
    std::uint8_t kind_size = 0;
    std::uint8_t text_size = 0;
    std::array<char, kLongest> bytes{};
    bool operator==(const DateMarkerKey&) const = default;
};

// A period marker's fields, the real ones as their bits (so -0.0 and 0.0,
// written alike, still make two keys, and a NaN matches itself).
struct PeriodMarkerKey {
    std::array<std::uint64_t, 7> fields{};
    bool operator==(const PeriodMarkerKey&) const = default;
};

// A date's text and the calendar fields of a period it is moved by.
struct ShiftedDateKey {
    static constexpr std::size_t kLongest = 16;
    std::uint8_t text_size = 0;
    std::array<char, kLongest> text{};
    std::int64_t years = 0, months = 0, days = 0;
    bool operator==(const ShiftedDateKey&) const = default;
};

// What a start of day, hour, week, month or year is made of: the call, the
// value's kind, date, hour (read by the hour's start alone) and zone.
struct DayStartKey {
    static constexpr std::size_t kLongestZone = 24;
    std::uint8_t call = 0;
    std::uint8_t kind = 0;
    std::uint8_t zone_size = 0;
    std::array<char, kLongestZone> zone{};
    std::int64_t year = 0, month = 0, day = 0, hour = 0;
    bool operator==(const DayStartKey&) const = default;
};

struct MarkerCache {
    MarkerSlots<DateMarkerKey> dates;
    // The start a date's value begins at (each record's day to its week).
    MarkerSlots<DayStartKey> day_starts;
    // The date marker a date moved by a period made (a month start plus a
    // month, per item), kept by what it was made of.
    MarkerSlots<ShiftedDateKey> shifted_dates;
    // Each period with its fields as `read_period_value` reads them back.
    MarkerSlots<PeriodMarkerKey, PeriodParts> periods;
    // The period marker handed out last and its fields read back: a period
    // is mostly read right after it is made (a difference counted in a
    // unit, a literal added to a date), and is then not read again.
    Value last_period;
    Value last_period_held_again;  // as a slot holds its marker twice
    PeriodParts last_period_fields;
    // Period markers read lately that a slot held when they were read (the
    // literals of a body, read per item), each held twice as a slot holds
    // its marker, with their fields.
    struct ReadPeriod {
        Value marker;
        Value held_again;
        PeriodParts fields;
    };
    std::array<ReadPeriod, 4> read_periods;
    std::size_t next_read_period = 0;
};

// The cache of the run under way on this thread, made on its first use and
// freed with the run; null outside a run.
MarkerCache* running_marker_cache();
// The same, never made: null before the run's first marker.
MarkerCache* running_marker_cache_if_made();

}  // namespace lorvex
