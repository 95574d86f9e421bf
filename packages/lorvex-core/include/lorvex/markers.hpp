// Marker objects: DataWeave kinds that JSON cannot hold, carried as objects
// with a reserved key. Readers never fail: a value without the shape is
// simply not that marker.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lorvex/value.hpp"

namespace lorvex {

inline constexpr std::string_view kMetadataValueKey = "__lorvex_metadata_value";
inline constexpr std::string_view kMetadataKey = "__lorvex_metadata";
inline constexpr std::string_view kObjectPairsKey = "__lorvex_object_pairs";
inline constexpr std::string_view kXmlListKey = "__lorvex_xml_list";
inline constexpr std::string_view kBinaryKey = "__lorvex_binary";
inline constexpr std::string_view kNonFiniteKey = "__lorvex_nonfinite";
inline constexpr std::string_view kTemporalKey = "__lorvex_temporal";
inline constexpr std::string_view kPeriodKey = "__lorvex_period";
inline constexpr std::string_view kLambdaKey = "__lambda";
inline constexpr std::string_view kFunctionRefKey = "__function_ref";
inline constexpr std::string_view kXmlKeyNamespace = "__lorvex_xml_key_namespace";
inline constexpr std::string_view kXmlKeyAttributes = "__lorvex_xml_key_attributes";

using ObjectPair = ObjectMap::Entry;

Value wrap_with_metadata(Value inner, Value metadata);
// One layer: the inner value of a metadata wrapper, or none.
std::optional<Value> unwrap_metadata(const Value& v);
// The innermost value under any number of metadata wrappers (the value itself otherwise).
const Value& look_through_metadata(const Value& v);

Value make_object_pairs(std::vector<ObjectPair> pairs);
std::optional<std::vector<ObjectPair>> read_object_pairs(const Value& v);

// The items of an XML list marker, read in place, or nullptr.
const Array* read_xml_list(const Value& v);
Value to_xml_simple_value(const Value& v);
std::string_view to_local_name(std::string_view key);

Value make_binary_marker(std::span<const std::uint8_t> bytes);
Value make_binary_marker(std::string_view bytes);
// The bytes of a value for binary built-ins and writers (as a byte string).
EvalResult<std::string> to_binary_bytes(const Value& v);
bool is_empty_value(const Value& v);

// The non-finite marker word ("nan", "inf" or "-inf") of a one-entry marker, or none.
std::optional<std::string_view> read_nonfinite(const Value& v);

}  // namespace lorvex
