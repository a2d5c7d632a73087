// CSV records and the import's plan. The first byte chooses the plan's
// settings (the file's encoding flag, the stick's free slots and names),
// the rest is the file.
//
// Records, in both escape modes: line numbers start at 1, never go back and
// stay within the text; fields hold only bytes of the input and never more
// of them than it has; a record is empty only when a quote in it is never
// closed; without quotes and CRs a record is its line, cut at the commas.
//
// The plan: rows in file order; what it would send fits the stick (names of
// 1-31 bytes of UTF-8, user names and passwords within their limits, none
// with a semicolon or a line break), no two sent names alike or already on
// the stick, no more sent than there is room for; rows left out keep no
// password. And no password reaches a text that leaves the core: each
// password that stands once in the file is swapped for other letters and
// the file planned again; a name, message or hint that held it and reads
// differently now carried the password.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "import/csv.hpp"
#include "import/csv_reader.hpp"
#include "import/plan.hpp"
#include "serial/records.hpp"

namespace {

using sorvik::csv::Action;

void check(bool holds) {
  if (!holds) std::abort();
}

std::size_t line_count(std::string_view text) {
  std::size_t lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

void check_records(std::string_view input, sorvik::csv::Escapes escapes) {
  bool present[256] = {};
  for (const char c : input) present[static_cast<unsigned char>(c)] = true;
  const bool plain = input.find_first_of("\"\r") == std::string_view::npos;
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const auto end = input.find('\n', start);
    lines.push_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  std::size_t previous = 1;
  std::size_t bytes = 0;
  for (const auto& record : sorvik::csv::read_records(input, escapes)) {
    check(record.line >= previous && record.line <= lines.size());
    previous = record.line;
    check(!record.fields.empty() || record.unterminated);
    if (record.unterminated) check(input.find('"') != std::string_view::npos);
    std::string joined;
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
      for (const char c : record.fields[i]) check(present[static_cast<unsigned char>(c)]);
      bytes += record.fields[i].size();
      if (i > 0) joined += ',';
      joined += record.fields[i];
    }
    if (plain) check(joined == lines[record.line - 1]);
  }
  check(bytes <= input.size());
}

bool fits(std::string_view value, std::size_t limit) {
  return value.size() <= limit && value.find_first_of(";\r\n") == std::string_view::npos;
}

bool sent(Action action) { return action == Action::add || action == Action::rename; }

// The plan's own rules, with `names` on the stick.
void check_plan(const sorvik::csv::ImportPlan& plan, const std::string& text, bool windows_1252,
                const std::vector<std::string>& names, std::optional<std::size_t> free) {
  check(!plan.format.empty() && !plan.format_label.empty());
  check(plan.windows_1252 == windows_1252 && plan.free == free);
  for (const auto& note : plan.notes) check(!note.empty() && sorvik::text::is_valid_utf8(note));
  std::unordered_set<std::string> taken;
  for (const auto& name : names) taken.insert(sorvik::csv::name_key(name));
  const std::size_t lines = line_count(text);
  std::size_t previous = 0;
  std::size_t to_send = 0;
  bool any_no_room = false;
  for (const auto& row : plan.rows) {
    check(row.zeile > previous && row.zeile <= lines);
    previous = row.zeile;
    check(!row.meldung.empty() && sorvik::text::is_valid_utf8(row.meldung));
    for (const auto& hint : row.hints) check(!hint.empty() && sorvik::text::is_valid_utf8(hint));
    check(sorvik::text::is_valid_utf8(row.name) && sorvik::text::is_valid_utf8(row.username));
    if (!row.stored_name.empty() || sent(row.action) || row.action == Action::no_room) {
      check(!row.stored_name.empty() && fits(row.stored_name, sorvik::serial::kMaxName) &&
            sorvik::text::is_valid_utf8(row.stored_name));
    }
    if (sent(row.action)) {
      ++to_send;
      check((row.action == Action::add) == (row.stored_name == row.name));
      check(!row.password.empty() && fits(row.password, sorvik::serial::kMaxPassword));
      check(fits(row.username, sorvik::serial::kMaxUsername));
      // Once sent, a name is taken: neither the stick nor the file has it twice.
      check(taken.insert(sorvik::csv::name_key(row.stored_name)).second);
    } else if (row.action == Action::no_room) {
      any_no_room = true;
    } else {
      check(row.password.empty());
    }
  }
  check(to_send == plan.to_send());
  if (free) check(to_send <= *free && (!any_no_room || to_send == *free));
  if (!free) check(!any_no_room);
}

// The texts of a row that leave the core.
std::vector<const std::string*> shown(const sorvik::csv::PlanRow& row) {
  std::vector<const std::string*> texts = {&row.name, &row.stored_name, &row.username, &row.meldung};
  for (const auto& hint : row.hints) texts.push_back(&hint);
  return texts;
}

void check_no_password_shown(const sorvik::csv::ImportPlan& plan, const std::string& text, bool windows_1252,
                             const std::vector<std::string>& names, std::optional<std::size_t> free) {
  // Passwords that stand verbatim and once in the file: that one place is
  // their cell, so swapping it changes nothing else of the file. The header
  // is found with doubled quotes and read again in the format's escapes,
  // which may end it elsewhere in a malformed file: a password the header
  // holds in either reading is left out.
  std::vector<std::string> header_fields;
  for (const auto escapes : {sorvik::csv::Escapes::doubled, sorvik::csv::Escapes::backslash}) {
    sorvik::csv::RecordReader reader(text, escapes);
    sorvik::csv::Record first;
    if (reader.next(first)) header_fields.insert(header_fields.end(), first.fields.begin(), first.fields.end());
  }
  const auto in_header = [&](const std::string& password) {
    for (const auto& field : header_fields) {
      if (field.find(password) != std::string::npos) return true;
    }
    return false;
  };
  std::vector<std::string> passwords;
  std::vector<std::pair<std::size_t, std::size_t>> places;  // position, length
  for (const auto& row : plan.rows) {
    const std::string& password = row.password;
    if (password.size() < 4 || password.find_first_of("\"\\") != std::string::npos) continue;
    const auto at = text.find(password);
    if (at == std::string::npos || text.find(password, at + 1) != std::string::npos || in_header(password)) continue;
    passwords.push_back(password);
    places.emplace_back(at, password.size());
  }
  if (passwords.empty()) return;
  std::string swapped = text;
  for (std::size_t i = 0; i < places.size(); ++i) {
    for (std::size_t k = 0; k < places[i].second; ++k) {
      swapped[places[i].first + k] = static_cast<char>('a' + (i + k) % 26);
    }
  }
  const auto again = sorvik::csv::plan_text(swapped, windows_1252, names, free);
  // Swapping letters in a password changes no row: which rows there are
  // does not hang on a secret.
  check(again.rows.size() == plan.rows.size() && again.notes == plan.notes);
  const auto holds_password = [&](const std::string& shown_text) {
    for (const auto& password : passwords) {
      if (shown_text.find(password) != std::string::npos) return true;
    }
    return false;
  };
  for (std::size_t r = 0; r < plan.rows.size(); ++r) {
    const auto before = shown(plan.rows[r]);
    const auto after = shown(again.rows[r]);
    check(before.size() == after.size());
    for (std::size_t t = 0; t < before.size(); ++t) {
      if (holds_password(*before[t])) check(*before[t] == *after[t]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t settings = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  check_records(bytes, sorvik::csv::Escapes::doubled);
  check_records(bytes, sorvik::csv::Escapes::backslash);

  const bool windows_1252 = (settings & 1) != 0;
  std::optional<std::size_t> free;
  if (settings & 2) free = static_cast<std::size_t>((settings >> 2) & 7);
  std::vector<std::string> names;
  if (settings & 0x20) names = {"Bank", "github.com", "Mail (anna)", "\xC3\x84rger"};

  const std::string text = sorvik::csv::bytes_zu_text(bytes);
  const auto plan = sorvik::csv::plan_text(text, windows_1252, names, free);
  check_plan(plan, text, windows_1252, names, free);
  check_no_password_shown(plan, text, windows_1252, names, free);
  return 0;
}
