/*
 * Turns the stick's reply lines into success or an error text, and checks field values before they
 * go into a command. The two reply checks differ in strictness: one takes the first verdict line
 * wherever it stands, the other accepts only a final "OK" and words a refusal through
 * translate_error.
 */
#include "serial/reply.hpp"

#include "base/messages.hpp"
#include "base/text.hpp"

namespace sorvik::serial {

std::expected<void, std::string> erfolg_pruefen(const Lines& lines) {
  for (const auto& line : lines) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed == "OK") return {};
    // Lines before the verdict are skipped. "ERR: busy" gives "busy", as the second trim drops the
    // blank after the colon.
    if (text::starts_with(trimmed, "ERR:")) return std::unexpected(std::string(text::trim(trimmed.substr(4))));
  }
  return std::unexpected(msg::text(msg::Id::stick_no_confirmation));
}

std::expected<void, std::string> letzte_zeile_pruefen(const Lines& lines) {
  if (!lines.empty() && lines.back() == "OK") return {};
  // An empty reply becomes an empty line, so back() is not called on an empty list.
  return std::unexpected(translate_error(lines.empty() ? std::string_view{} : std::string_view(lines.back())));
}

std::string translate_error(std::string_view line) {
  if (text::starts_with(line, "ERR: ")) return std::string(text::trim(line.substr(5)));
  if (text::starts_with(line, "ERR:")) return std::string(text::trim(line.substr(4)));
  return msg::text(msg::Id::stick_error_line, {line});
}

std::expected<void, std::string> validate_field(std::string_view label, std::string_view value, std::size_t max) {
  if (value.empty()) return std::unexpected(msg::text(msg::Id::field_empty, {label}));
  // size() counts bytes: "Müller" takes 7 in UTF-8.
  if (value.size() > max) return std::unexpected(msg::text(msg::Id::field_too_long, {label, max}));
  if (value.find(';') != std::string_view::npos)
    return std::unexpected(msg::text(msg::Id::field_has_semicolon, {label}));
  // A command is one line: a line break would end it early.
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    return std::unexpected(msg::text(msg::Id::field_has_line_break, {label}));
  }
  return {};
}

}  // namespace sorvik::serial
