// The checks that decide, from option keys and raw script text alone, whether
// the native engine serves an execute call at all. They run before any
// conversion, so a call that is not served costs nothing.
#pragma once

#include "formats/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lorvex {

enum class PayloadFormatGroup { Json, Yaml, Xml, Csv, Markdown };

// The group of one of the eighteen payload format names (exact, case-sensitive).
std::optional<PayloadFormatGroup> find_payload_format_group(std::string_view name);
// Whether this build has the reader of a payload format group.
bool has_native_payload_reader(PayloadFormatGroup group);
// Whether a payload option key is allowed for the format group (none when
// the format is absent or has no options).
bool is_payload_option_key_allowed(std::optional<PayloadFormatGroup> group, std::string_view key);

// Whether the native writers serve a directive (its MIME token and options).
bool is_output_directive_supported(std::string_view directive);
// Whether the script's output directive, if any, is served; the directive is
// read as the engine's script split reads it.
bool is_script_output_supported(std::string_view script);

// Why the native engine declines a call, told to the caller in the refusal's
// message, naming what it refused; none when the check passes. The checks are
// the ones above.
std::optional<std::string> refuse_payload_format(std::string_view payload_format);
std::optional<std::string> refuse_payload_options(const Value& options,
                                                  std::optional<std::string_view> payload_format);
std::optional<std::string> refuse_output_directive(std::string_view directive);
// What is wrong with the values of reader options whose keys passed
// refuse_payload_options (a key given twice, a separator of two
// characters, ...), naming option and value; none when all are sound.
std::optional<std::string> check_payload_option_values(const Value& options);
std::optional<std::string> refuse_script_output(std::string_view script);

bool is_json_writer_option_supported(std::string_view key, std::string_view value);

}  // namespace lorvex
