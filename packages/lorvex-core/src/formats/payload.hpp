// Reading the payload of a run from text in a named input format.
#pragma once

#include <optional>
#include <string_view>

#include "core/shared_texts.hpp"
#include "lorvex/interrupt.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

struct CsvReaderOptions {
    char32_t separator = U',';
    char32_t quote = U'"';
    bool header = true;
};

// The payload as the script sees it: unchanged without a format, else its
// text read in that format. A format whose reader the engine lacks is
// declined with none, so that the caller hands the
// call on as one it does not serve; errors are reader errors.
// The reader answers `interrupt` (Ctrl-C) as a run does, ending with the
// run's interrupted error once it says stop.
EvalResult<std::optional<Value>> read_payload(Value payload, std::optional<std::string_view> format,
                                              const std::optional<Value>& options,
                                              InterruptCheck interrupt = {});
// The same for a payload given as its text; with LeafTexts::Borrow the text
// must outlive every value of the run.
EvalResult<std::optional<Value>> read_payload_text(std::string_view text, std::string_view format,
                                                   const std::optional<Value>& options,
                                                   LeafTexts leaves = LeafTexts::Copy,
                                                   InterruptCheck interrupt = {});

// Whether a value is a binary marker and nothing else.
bool is_binary_payload(const Value& payload);
// The bytes of a binary marker as text; bytes that are not UTF-8 are an error
// naming `subject`.
EvalResult<std::string> read_bytes_as_text(const Value& payload, std::string_view subject);
// Whether `bytes` are whole UTF-8 characters throughout.
bool is_utf8_text(std::string_view bytes);

// Header flag of the CSV and Markdown readers; true unless "header" says otherwise.
bool is_header_option_enabled(const std::optional<Value>& options);
// The first Unicode scalar value of an option's text, or none for an empty text.
std::optional<char32_t> read_option_first_char(const Value& option);
CsvReaderOptions read_csv_reader_options(const std::optional<Value>& options);

}  // namespace lorvex
