#pragma once
// Judging the stick's replies and checking account fields before sending.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "serial/exchange.hpp"
#include "serial/records.hpp"

namespace sorvik::serial {

// Success on the first "OK" line, failure with the text of the first "ERR:"
// line (the stick's own words), stick_no_confirmation if neither occurs.
[[nodiscard]] std::expected<void, std::string> erfolg_pruefen(const Lines& lines);

// Success exactly if the last line is "OK"; otherwise translate_error of it.
[[nodiscard]] std::expected<void, std::string> letzte_zeile_pruefen(const Lines& lines);

// The user's message for one refusal line.
[[nodiscard]] std::string translate_error(std::string_view line);

// Not empty, at most `max` bytes of UTF-8, no semicolon, no line break.
// `label` names the field as the subject of the message's sentence.
[[nodiscard]] std::expected<void, std::string> validate_field(std::string_view label, std::string_view value,
                                                              std::size_t max);

}  // namespace sorvik::serial
