#include "serial/reply.hpp"

#include "base/text.hpp"

namespace sorvik::serial {

std::expected<void, std::string> erfolg_pruefen(const Lines& lines) {
  for (const auto& line : lines) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed == "OK") return {};
    if (text::starts_with(trimmed, "ERR:")) return std::unexpected(std::string(text::trim(trimmed.substr(4))));
  }
  return std::unexpected(std::string("Keine Bestätigung vom Stick."));
}

std::expected<void, std::string> letzte_zeile_pruefen(const Lines& lines) {
  if (!lines.empty() && lines.back() == "OK") return {};
  return std::unexpected(translate_error(lines.empty() ? std::string_view{} : std::string_view(lines.back())));
}

std::string translate_error(std::string_view line) {
  if (text::starts_with(line, "ERR: ")) return std::string(text::trim(line.substr(5)));
  if (text::starts_with(line, "ERR:")) return std::string(text::trim(line.substr(4)));
  return "Fehler vom Stick: " + std::string(line);
}

std::expected<void, std::string> validate_field(std::string_view label, std::string_view value, std::size_t max) {
  const std::string name(label);
  if (value.empty()) return std::unexpected(name + " darf nicht leer sein.");
  if (value.size() > max) return std::unexpected(name + " ist zu lang (max. " + std::to_string(max) + " Zeichen).");
  if (value.find(';') != std::string_view::npos) return std::unexpected(name + " darf kein Semikolon (;) enthalten.");
  // A command is one line: a line break would end it early.
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    return std::unexpected(name + " darf keinen Zeilenumbruch enthalten.");
  }
  return {};
}

}  // namespace sorvik::serial
