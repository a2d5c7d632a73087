// CSV files: decoding always gives valid UTF-8 (the input itself when it was
// UTF-8), lines never hold a line feed, and an accepted line gives trimmed,
// non-empty fields within the stick's limits and without a semicolon.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "base/text.hpp"
#include "import/csv.hpp"
#include "serial/records.hpp"

namespace {

void check_field(const std::string& field, std::size_t limit) {
  if (field.empty() || field.size() > limit) std::abort();
  if (field.find(';') != std::string::npos) std::abort();
  if (sorvik::text::trim(field) != field) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = sorvik::csv::bytes_zu_text(bytes);
  if (!sorvik::text::is_valid_utf8(text)) std::abort();
  const std::string_view body =
      std::string_view(bytes).starts_with("\xEF\xBB\xBF") ? std::string_view(bytes).substr(3) : std::string_view(bytes);
  if (sorvik::text::is_valid_utf8(body) ? text != body : text.size() < body.size()) std::abort();

  for (const auto line : sorvik::csv::zeilen_teilen(text)) {
    if (line.find('\n') != std::string_view::npos) std::abort();
    const auto outcome = sorvik::csv::zeile_zerlegen(line);
    if (const auto* konto = std::get_if<sorvik::csv::ImportKonto>(&outcome)) {
      check_field(konto->name, sorvik::serial::kMaxName);
      check_field(konto->username, sorvik::serial::kMaxUsername);
      check_field(konto->password, sorvik::serial::kMaxPassword);
      if (line.find(konto->password) == std::string_view::npos) std::abort();
    } else if (const auto* error = std::get_if<sorvik::csv::LineError>(&outcome)) {
      if (error->meldung.empty() || !sorvik::text::is_valid_utf8(error->meldung)) std::abort();
    }
  }
  return 0;
}
