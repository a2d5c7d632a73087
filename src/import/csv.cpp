#include "import/csv.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "base/files.hpp"
#include "base/messages.hpp"
#include "base/secret.hpp"
#include "base/text.hpp"
#include "import/plan.hpp"
#include "serial/accounts.hpp"

namespace sorvik::csv {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The file holds every password it imports; its buffers are wiped when a
// run lets go of them.
using secret::wipe;
using secret::WipeOnExit;

bool plain_ascii(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x80;
}

// Most fields carry no blanks around them; those skip the decoding.
std::string_view trimmed(std::string_view s) {
  if (!s.empty() && plain_ascii(s.front()) && plain_ascii(s.back())) return s;
  return text::trim(s);
}

bool is_header(std::string_view first) {
  constexpr std::array<std::string_view, 4> kWords = {"name", "title", "account", "accountname"};
  std::array<char, 11> lower{};
  if (first.size() > lower.size()) return false;
  for (std::size_t i = 0; i < first.size(); ++i) {
    const char c = first[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view folded(lower.data(), first.size());
  return std::ranges::find(kWords, folded) != kWords.end();
}

struct FieldRule {
  msg::Id empty;
  msg::Id too_long;
  std::size_t limit;
};

constexpr std::array<FieldRule, 3> kRules = {{
    {msg::Id::csv_name_empty, msg::Id::csv_name_too_long, serial::kMaxName},
    {msg::Id::csv_username_empty, msg::Id::csv_username_too_long, serial::kMaxUsername},
    {msg::Id::csv_password_empty, msg::Id::csv_password_too_long, serial::kMaxPassword},
}};

// Why the dialog's answer cannot be opened as a path, if it cannot.
std::optional<std::string> path_problem(const std::string& path) {
  if (path.empty()) return msg::text(msg::Id::csv_path_empty);
  if (path.find('\0') != std::string::npos) return msg::text(msg::Id::csv_path_has_nul);
  return std::nullopt;
}

}  // namespace

Decoded decode(std::string bytes) {
  if (bytes.size() >= kBom.size() && std::string_view(bytes).substr(0, kBom.size()) == kBom) {
    bytes.erase(0, kBom.size());
  }
  if (text::is_valid_utf8(bytes)) return {std::move(bytes), false};

  // Windows-1252: Latin-1 but for 0x80-0x9F, where it has typographic
  // signs; the five it leaves undefined keep their own value.
  static constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    text::append_utf8(out, c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c);
  }
  wipe(bytes);
  return {std::move(out), true};
}

std::string bytes_zu_text(std::string bytes) { return decode(std::move(bytes)).text; }

std::expected<Decoded, std::string> read_file(const std::string& path) {
  auto bytes = files::read_whole_file(path);
  if (!bytes) return std::unexpected(msg::text(msg::Id::csv_cannot_read, {bytes.error()}));
  return decode(std::move(*bytes));
}

std::expected<std::string, std::string> datei_lesen(const std::string& path) {
  auto file = read_file(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return std::move(file->text);
}

std::expected<Decoded, std::string> choose_and_read(platform::Platform& platform) {
  const platform::FileDialog dialog{msg::text(msg::Id::csv_open_title), "", {{"CSV/Text", {"csv", "txt"}}}};
  const auto chosen = platform.open_file(dialog);
  if (!chosen) return std::unexpected(msg::text(msg::Id::cancelled));
  if (const auto problem = path_problem(*chosen)) {
    return std::unexpected(msg::text(msg::Id::file_path_invalid, {*problem}));
  }
  return read_file(*chosen);
}

std::vector<std::string_view> zeilen_teilen(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const void* hit = std::memchr(text.data() + start, '\n', text.size() - start);
    if (hit == nullptr) {
      lines.push_back(text.substr(start));  // keeps a trailing CR
      break;
    }
    const auto end = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

LineOutcome zeile_zerlegen(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  line = trimmed(line);
  if (line.empty() || line.front() == '#') return Skip{};

  // Only the first four fields are looked at; the rest are counted.
  std::array<std::string_view, 4> fields{};
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const void* hit = std::memchr(line.data() + start, ';', line.size() - start);
    const std::size_t end =
        hit == nullptr ? line.size() : static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
    if (count < fields.size()) fields[count] = trimmed(line.substr(start, end - start));
    ++count;
    if (hit == nullptr) break;
    start = end + 1;
  }

  if (is_header(fields[0])) return Skip{};
  if (count != 3 && count != 4) {
    return LineError{msg::text(msg::Id::csv_column_count, {count})};
  }
  for (std::size_t i = 0; i < kRules.size(); ++i) {
    const auto& rule = kRules[i];
    if (fields[i].empty()) return LineError{msg::text(rule.empty)};
    if (fields[i].size() > rule.limit) return LineError{msg::text(rule.too_long, {fields[i].size(), rule.limit})};
  }
  bool auto_type = false;
  if (count == 4 && !fields[3].empty()) {
    if (fields[3] == "1") {
      auto_type = true;
    } else if (fields[3] != "0") {
      return LineError{msg::text(msg::Id::csv_bad_auto_type)};
    }
  }
  return ImportKonto{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), auto_type};
}

std::string name_key(std::string_view name) { return text::unicode_lower(name); }

std::expected<ImportErgebnis, std::string> import_csv(platform::Platform& platform, const std::string& port,
                                                      const serial::ExchangeOptions& caller_options,
                                                      const progress::ProgressFn& progress, std::stop_token stop) {
  // The file first: a missing stick is reported only after a file was read.
  auto file = choose_and_read(platform);
  if (!file) return std::unexpected(std::move(file.error()));
  const WipeOnExit wipe_text{file->text};

  // The whole run holds the port, taken after the dialog so that an open
  // dialog keeps no other command waiting.
  const serial::ExchangeOptions options = serial::holding_port(port, caller_options);
  // Without a preview every row goes to the stick, which says when it is
  // full, as the import always did.
  auto plan = plan_against_stick(*file, port, options, false);
  if (!plan) return std::unexpected(std::move(plan.error()));
  return run_plan(*plan, port, false, options, progress, stop);
}

}  // namespace sorvik::csv
