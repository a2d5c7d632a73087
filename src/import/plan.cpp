/*
 * Turns decoded CSV text and the names already on the stick into a plan of one row per usable or
 * refused entry, then carries that plan out. plan_text picks the path by the header: a known
 * export goes through plan_foreign and settle_names, anything else is read as the stick's own
 * lines. The limit on free slots is applied last, when the actions are final. run_plan then walks
 * the rows in file order and sends those marked add or rename. Passwords travel inside the rows,
 * and are wiped as rows are dealt with or when the plan is destroyed.
 */
#include "import/plan.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/messages.hpp"
#include "base/secret.hpp"
#include "base/text.hpp"
#include "import/formats.hpp"
#include "serial/accounts.hpp"
#include "serial/parse.hpp"

namespace sorvik::csv {
namespace {

// The longest prefix of `s` within `limit` bytes that ends on a character
// boundary, without blanks left at its end.
std::string cut_to(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return std::string(s);
  // s[end] exists because s is longer than limit here. Stepping back over continuation bytes drops
  // a character that would be split: "abcdé" is 6 bytes, so a limit of 5 lands on the second byte
  // of "é", moves to 4 and gives "abcd".
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(text::trim_end(s.substr(0, end)));
}

bool has_control(std::string_view s) {
  return std::ranges::any_of(s, [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20 without
    // this cast.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// Why the stick cannot take this field as it is; nothing when it can.
std::optional<std::string> unfit(std::string_view value, msg::Id label, msg::Id empty, msg::Id too_long,
                                 std::size_t limit) {
  // The first reason found is the one reported, and lengths are in bytes. Quoted fields of a
  // foreign file may hold semicolons and line breaks, hence the tests for them.
  if (value.empty()) return msg::text(empty);
  if (value.size() > limit) return msg::text(too_long, {value.size(), limit});
  if (value.find(';') != std::string_view::npos) return msg::text(msg::Id::field_has_semicolon, {msg::text(label)});
  // Tested before has_control, which would also catch CR and LF but gives the more general
  // message.
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    return msg::text(msg::Id::field_has_line_break, {msg::text(label)});
  }
  if (has_control(value)) return msg::text(msg::Id::csv_field_control, {msg::text(label)});
  return std::nullopt;
}

// The host of the first address in a cell (Bitwarden joins several with
// commas), without "www.": the name of a row that has none.
std::string host_of(std::string_view cell) {
  cell = text::trim(cell);
  cell = cell.substr(0, std::min(cell.find_first_of(", \t\r\n"), cell.size()));
  if (const auto scheme = cell.find("://"); scheme != std::string_view::npos) cell.remove_prefix(scheme + 3);
  // The path goes before the search for '@', so an '@' within the path is not taken for the end of
  // a user name.
  cell = cell.substr(0, std::min(cell.find_first_of("/?#"), cell.size()));
  if (const auto at = cell.rfind('@'); at != std::string_view::npos) cell.remove_prefix(at + 1);
  // A bracketed IPv6 address has colons of its own, so it is kept whole, including a port after
  // the bracket.
  if (!cell.empty() && cell.front() != '[') {
    if (const auto colon = cell.rfind(':'); colon != std::string_view::npos) cell = cell.substr(0, colon);
  }
  std::string host(cell);
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (host.starts_with("www.")) host.erase(0, 4);
  return host;
}

constexpr std::array<std::string_view, 5> kEntities = {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"};

// Points out text that looks HTML-escaped without changing the value. Returning at the first find
// gives at most one hint per field.
void entity_hints(std::string_view value, msg::Id label, std::vector<std::string>& hints) {
  for (const auto entity : kEntities) {
    if (value.find(entity) != std::string_view::npos) {
      hints.push_back(msg::text(msg::Id::csv_entity_hint, {msg::text(label), entity}));
      return;
    }
  }
}

void mark_no_room(ImportPlan& plan) {
  if (!plan.free) return;
  std::size_t sent = 0;
  for (auto& row : plan.rows) {
    if (row.action != Action::add && row.action != Action::rename) continue;
    // Counts the row first, so with 2 free slots the third row to be sent is the first without
    // room. Skipped and refused rows use up no slot.
    if (++sent <= *plan.free) continue;
    row.action = Action::no_room;
    row.meldung = msg::text(msg::Id::csv_plan_no_room);
  }
}

std::unordered_set<std::string> keys_of(const std::vector<std::string>& names) {
  std::unordered_set<std::string> keys;
  for (const auto& name : names) keys.insert(name_key(name));
  return keys;
}

serial::Done fits_the_stick(const std::string& name, const std::string& username, const std::string& password) {
  serial::BackupEntry account{name, username, password};
  auto fits = serial::validate_account(account);
  // The entry was built just for this check, so its password is wiped before returning, whether or
  // not the account fits.
  secret::wipe(account.password);
  return fits;
}

// Lines of the stick's own format, with the messages and the duplicate
// rules the import always had.
void plan_stick_lines(std::string_view text, const std::vector<std::string>& stick_names, ImportPlan& plan) {
  plan.format = "stick";
  plan.format_label = msg::text(msg::Id::csv_format_stick);
  const auto on_stick = keys_of(stick_names);
  std::unordered_set<std::string> in_file;
  const auto lines = zeilen_teilen(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto outcome = zeile_zerlegen(lines[i]);
    if (std::holds_alternative<Skip>(outcome)) continue;
    PlanRow row;
    // Taken from the position in the file and not from the number of rows, so skipped lines still
    // count.
    row.zeile = i + 1;
    if (auto* error = std::get_if<LineError>(&outcome)) {
      row.action = Action::refuse;
      row.meldung = std::move(error->meldung);
      plan.rows.push_back(std::move(row));
      continue;
    }
    auto& konto = std::get<ImportKonto>(outcome);
    // Copied, not moved: the key below and stored_name still need the name.
    row.name = konto.name;
    row.username = std::move(konto.username);
    std::string key = name_key(konto.name);
    // Asked before in_file, so a name on the stick gets that message each time it occurs and is
    // not reported as a repeat within the file.
    if (on_stick.contains(key)) {
      row.action = Action::skip;
      row.meldung = msg::text(msg::Id::csv_on_stick);
    } else if (!in_file.insert(std::move(key)).second) {
      row.action = Action::skip;
      row.meldung = msg::text(msg::Id::csv_twice_in_file);
    } else if (auto fits = fits_the_stick(konto.name, row.username, konto.password); !fits) {
      // What the stick's ADD would refuse (a lone CR in a field) is refused
      // here, with the same words, so the plan says what the run will do.
      row.action = Action::refuse;
      row.meldung = std::move(fits.error());
    } else {
      row.action = Action::add;
      row.stored_name = std::move(konto.name);
      row.meldung = msg::text(msg::Id::csv_plan_add);
      row.password = std::move(konto.password);
      row.auto_type = konto.auto_type;
    }
    // Reached by all the branches above; a skipped or refused account did not hand its password to
    // the row, so it is wiped here.
    secret::wipe(konto.password);
    plan.rows.push_back(std::move(row));
  }
}

// A foreign row that can be stored, before names are settled.
struct Candidate {
  // An index and not a pointer, because plan.rows keeps growing while candidates are collected and
  // may move its elements.
  std::size_t row = 0;  // index into plan.rows
  std::string base;     // the name within the stick's limit
};

// Takes the suffix off the limit before cutting, so the number survives: for " 2" the name may
// fill kMaxName - 2 bytes.
std::string numbered(std::string_view name, std::size_t number) {
  const std::string suffix = " " + std::to_string(number);
  return cut_to(name, serial::kMaxName - suffix.size()) + suffix;
}

// Settles the names: several rows of one name carry their user name, and
// what still collides in the file gets a number; a name already on the
// stick leaves its row out.
void settle_names(ImportPlan& plan, std::vector<Candidate>& candidates, const std::vector<std::string>& stick_names) {
  std::vector<std::string> base_keys;
  std::unordered_map<std::string, std::size_t> group_size;
  // emplace_back returns the new key, which is stored at the candidate's index and counted in one
  // go. All groups must be counted before the first name is settled, since the first row of a
  // group gets its user name too.
  for (const auto& candidate : candidates) ++group_size[base_keys.emplace_back(name_key(candidate.base))];
  const auto on_stick = keys_of(stick_names);
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, std::size_t> next_number;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    PlanRow& row = plan.rows[candidates[i].row];
    std::string stored = candidates[i].base;
    // Holds unless a case below replaces it: with no user name and no number added, the stored
    // name can differ from row.name only by having been cut.
    msg::Id why = msg::Id::csv_plan_shortened;
    if (group_size[base_keys[i]] > 1) {
      // Built from the full name, not from the shortened base. The cut may remove the user name
      // again, and rows that become alike that way get a number below.
      stored = cut_to(row.name + " (" + row.username + ")", serial::kMaxName);
      why = msg::Id::csv_plan_with_user;
    }
    std::string key = name_key(stored);
    if (taken.contains(key)) {
      // Each name counts on from where it stopped, so many alike stay linear.
      std::size_t& number = next_number.try_emplace(key, 2).first->second;
      while (taken.contains(name_key(numbered(stored, number)))) ++number;
      // Three rows "Mail" of user "me" become "Mail (me)", "Mail (me) 2" and "Mail (me) 3", as far
      // as the limit leaves room; the increment lets the third start at 3.
      stored = numbered(stored, number++);
      key = name_key(stored);
      why = msg::Id::csv_plan_numbered;
    }
    // Reserved even if the stick already has the name, so a later row that comes to the same name
    // gets a number and is checked against the stick under that one.
    taken.insert(key);
    if (on_stick.contains(key)) {
      row.action = Action::skip;
      row.meldung =
          stored == row.name ? msg::text(msg::Id::csv_on_stick) : msg::text(msg::Id::csv_on_stick_as, {stored});
      secret::wipe(row.password);
      row.password.clear();
      continue;
    }
    // Compared with the name as the file gave it, so a cut, an added user name and a number all
    // make the row a rename.
    row.action = stored == row.name ? Action::add : Action::rename;
    if (row.action == Action::add) {
      row.meldung = msg::text(msg::Id::csv_plan_add);
    } else if (why == msg::Id::csv_plan_shortened) {
      row.meldung = msg::text(why, {serial::kMaxName, row.name});
    } else {
      row.meldung = why == msg::Id::csv_plan_with_user ? msg::text(why, {row.name}) : msg::text(why);
    }
    row.stored_name = std::move(stored);
  }
}

// Gives an empty view when the format has no such column or the record is too short. The view
// points into the record, so it must not be used after the fields are wiped or the next record is
// read.
std::string_view cell(const Record& record, const std::optional<std::size_t>& column) {
  if (!column || *column >= record.fields.size()) return {};
  return record.fields[*column];
}

void plan_foreign(std::string_view text, const Header& header, const std::vector<std::string>& stick_names,
                  ImportPlan& plan) {
  const Format& format = *header.format;
  plan.format = std::string(format.id);
  plan.format_label = std::string(format.label);
  // The column lookup takes the leftmost of a repeated name, so the user is told which names were
  // ambiguous.
  for (const auto& column : header.duplicates) {
    plan.notes.push_back(msg::text(msg::Id::csv_duplicate_column, {column}));
  }
  RecordReader reader(text, format.escapes);
  Record record;
  (void)reader.next(record);  // the header
  std::vector<Candidate> candidates;
  while (reader.next(record)) {
    PlanRow row;
    row.zeile = record.line;
    if (record.unterminated) {
      row.action = Action::refuse;
      row.meldung = msg::text(msg::Id::csv_unterminated_quote);
      plan.rows.push_back(std::move(row));
      continue;
    }
    // Must come before the column count, which would refuse a blank line as too short.
    if (record.fields.size() == 1 && text::trim(record.fields[0]).empty()) continue;  // a blank line
    if (record.fields.size() < header.columns.size()) {
      row.action = Action::refuse;
      row.meldung = msg::text(msg::Id::csv_fewer_columns, {record.fields.size(), header.columns.size()});
      plan.rows.push_back(std::move(row));
      // A row that is too short may still contain a password, so its fields are wiped before it is
      // left.
      for (auto& field : record.fields) secret::wipe(field);
      continue;
    }
    const std::string_view url = cell(record, header.url);
    row.name = std::string(text::trim(cell(record, header.name)));
    if (row.name.empty()) row.name = host_of(url);
    row.username = std::string(text::trim(cell(record, header.user)));
    // Only "protonpass" sets the email column; for the other formats this leaves the user name
    // empty, and unfit then refuses the row unless an earlier test settles it.
    if (row.username.empty()) row.username = std::string(text::trim(cell(record, header.email)));
    // Kept untrimmed because blanks may belong to the password; trimming is used below just to
    // tell whether there is one.
    const std::string_view password = cell(record, header.password);
    if (format.lastpass) {
      entity_hints(row.name, msg::Id::field_label_name, row.hints);
      entity_hints(row.username, msg::Id::field_label_username, row.hints);
      entity_hints(password, msg::Id::field_label_password, row.hints);
    }

    const std::string type = std::string(text::trim(cell(record, header.type)));
    std::optional<std::string> refused;
    // The first matching case decides. Entries that are no login, a secure note or without a
    // password switch this to skip; the later cases leave it at refuse.
    Action action = Action::refuse;
    if (header.type && type != format.login_type) {
      action = Action::skip;
      refused = msg::text(msg::Id::csv_not_login, {type});
    } else if (format.lastpass && text::trim(url) == "http://sn") {
      action = Action::skip;
      refused = msg::text(msg::Id::csv_secure_note);
    } else if (text::trim(password).empty()) {
      action = Action::skip;
      refused = msg::text(msg::Id::csv_no_password);
    } else if (row.name.empty()) {
      refused = msg::text(msg::Id::csv_no_name);
    } else if (auto name = unfit(row.name, msg::Id::field_label_name, msg::Id::csv_name_empty,
                                 msg::Id::csv_name_too_long, std::string::npos)) {
      // With npos as its limit, unfit has no complaint about the length of a name, since a long
      // one is cut and not refused.
      refused = std::move(name);
    } else if (auto user = unfit(row.username, msg::Id::field_label_username, msg::Id::csv_username_empty,
                                 msg::Id::csv_username_too_long, serial::kMaxUsername)) {
      refused = std::move(user);
    } else if (auto secret = unfit(password, msg::Id::field_label_password, msg::Id::csv_password_empty,
                                   msg::Id::csv_password_too_long, serial::kMaxPassword)) {
      refused = std::move(secret);
    }
    if (refused) {
      row.action = action;
      row.meldung = std::move(*refused);
    } else {
      // plan.rows.size() is the index this row gets from the push_back below, so nothing may be
      // added to plan.rows in between.
      candidates.push_back({plan.rows.size(), cut_to(row.name, serial::kMaxName)});
      // Copied before the fields are wiped below, because `password` is only a view into them.
      row.password = std::string(password);
    }
    for (auto& field : record.fields) secret::wipe(field);
    plan.rows.push_back(std::move(row));
  }
  for (auto& field : record.fields) secret::wipe(field);
  // Runs after the last record, since whether a name needs its user name depends on all the
  // candidates.
  settle_names(plan, candidates, stick_names);
}

}  // namespace

std::string_view action_key(Action action) {
  switch (action) {
    case Action::add: return "add";
    case Action::rename: return "rename";
    case Action::skip: return "skip";
    case Action::refuse: return "refuse";
    case Action::no_room: return "no_room";
  }
  // Reached only by a value outside the enumerators, which is treated as refused.
  return "refuse";
}

// Covers the rows a run did not reach, because it was stopped or not started at all; they still
// hold their passwords.
ImportPlan::~ImportPlan() {
  for (auto& row : rows) secret::wipe(row.password);
}

std::size_t ImportPlan::to_send() const {
  return static_cast<std::size_t>(std::ranges::count_if(
      rows, [](const PlanRow& row) { return row.action == Action::add || row.action == Action::rename; }));
}

ImportPlan plan_text(std::string_view text, bool windows_1252, const std::vector<std::string>& stick_names,
                     std::optional<std::size_t> free) {
  ImportPlan plan;
  plan.windows_1252 = windows_1252;
  plan.free = free;
  // Counts as zeilen_teilen does: "a\nb" and "a\nb\n" are both 2 lines, and an empty text is 0.
  plan.lines =
      static_cast<std::size_t>(std::ranges::count(text, '\n')) + (!text.empty() && text.back() != '\n' ? 1 : 0);
  RecordReader probe(text);
  Record first;
  std::optional<Header> header;
  if (probe.next(first) && !first.unterminated) header = detect(first.fields);
  // A KeePass file is read with its backslash escapes throughout, its header
  // too, so the columns are those its rows are cut by.
  if (header && header->format->escapes != Escapes::doubled) {
    // The header was first read with doubled quotes, as the escapes are unknown until the format
    // is. If the second reading is not recognised, the first result stays.
    RecordReader escaped(text, header->format->escapes);
    if (escaped.next(first) && !first.unterminated) {
      if (auto again = detect(first.fields)) header = std::move(again);
    }
  }
  if (header) {
    plan_foreign(text, *header, stick_names, plan);
  } else {
    plan_stick_lines(text, stick_names, plan);
  }
  // Needs the final actions, because settle_names can still turn a candidate into a skipped row
  // that takes no slot.
  mark_no_room(plan);
  return plan;
}

std::expected<ImportPlan, std::string> plan_against_stick(const Decoded& file, const std::string& port,
                                                          const serial::ExchangeOptions& options, bool limit_to_free) {
  const auto listed = serial::list_accounts(port, options);
  if (!listed) return std::unexpected(listed.error());
  std::vector<std::string> names;
  for (const auto& entry : *listed) names.push_back(entry.name);
  std::optional<std::size_t> free;
  // The min keeps the unsigned subtraction from wrapping if the list is longer than kMaxSlots; the
  // result is then 0. Left unset, the plan has no limit.
  if (limit_to_free) free = serial::kMaxSlots - std::min(listed->size(), serial::kMaxSlots);
  auto plan = plan_text(file.text, file.windows_1252, names, free);
  plan.port = port;
  return plan;
}

std::expected<ImportPlan, std::string> prepare_import(platform::Platform& platform, const std::string& port,
                                                      const serial::ExchangeOptions& options) {
  auto file = choose_and_read(platform);
  if (!file) return std::unexpected(std::move(file.error()));
  // Wipes the decoded text on every way out of here. The plan can outlive it because its rows hold
  // strings of their own, not views.
  const secret::WipeOnExit wipe_text{file->text};
  return plan_against_stick(*file, port, options, true);
}

std::expected<ImportErgebnis, std::string> run_plan(ImportPlan& plan, const std::string& port, bool fresh_list,
                                                    const serial::ExchangeOptions& caller_options,
                                                    const progress::ProgressFn& progress, std::stop_token stop) {
  // The whole run holds the port: no other command comes between the list
  // and the last ADD.
  const serial::ExchangeOptions options = serial::holding_port(port, caller_options);
  std::unordered_set<std::string> on_stick;
  // Time may have passed since the plan was made, so names added meanwhile are looked up again.
  // Without a fresh list the set stays empty, and the check before each ADD finds nothing.
  if (fresh_list) {
    const auto listed = serial::list_accounts(port, options);
    if (!listed) return std::unexpected(listed.error());
    for (const auto& entry : *listed) on_stick.insert(name_key(entry.name));
  }
  ImportErgebnis result;
  const auto note = [&](const PlanRow& row, bool ok, std::string meldung) {
    ImportZeile line{row.zeile, row.name, ok, std::move(meldung)};
    if (ok && row.stored_name != row.name) line.gespeichert_als = row.stored_name;
    result.zeilen.push_back(std::move(line));
    // Exactly one counter goes up for each line stored, which keeps the two together equal to
    // zeilen.size().
    ++(ok ? result.uebernommen : result.uebersprungen);
  };
  // Progress counts the file's lines, those that carry nothing included, so
  // the bar moves as the file goes by; a stop is heard before each line.
  std::size_t lines_done = 0;
  const auto report_up_to = [&](std::size_t line) {
    for (; lines_done < std::min(line, plan.lines); ++lines_done) {
      progress::report(progress, {progress::Phase::lines, lines_done + 1, plan.lines});
    }
  };
  // False once asked to stop, after the lines before `line` are reported.
  const auto go_on_to = [&](std::size_t line) {
    for (; lines_done + 1 < line && lines_done < plan.lines; ++lines_done) {
      if (stop.stop_requested()) return false;
      progress::report(progress, {progress::Phase::lines, lines_done + 1, plan.lines});
    }
    return !stop.stop_requested();
  };
  // Accounts sent before the stop remain on the stick, so the message carries how many were taken
  // as well as how far the file was read.
  const auto stopped = [&] {
    return std::unexpected(msg::text(msg::Id::csv_stopped, {lines_done, plan.lines, result.uebernommen}));
  };
  for (auto& row : plan.rows) {
    if (!go_on_to(row.zeile)) return stopped();
    if (row.action != Action::add && row.action != Action::rename) {
      note(row, false, row.meldung);
    } else if (on_stick.contains(name_key(row.stored_name))) {
      note(row, false, msg::text(msg::Id::csv_on_stick));
    } else {
      serial::BackupEntry account{row.stored_name, row.username, row.password};
      // A failed ADD does not end the run; its error becomes the row's message and the next row
      // follows.
      const auto added = serial::add_account(port, account, row.auto_type, options);
      secret::wipe(account.password);
      note(row, added.has_value(), added ? msg::text(msg::Id::csv_taken) : added.error());
    }
    // Wiped whether the row was sent or not, so a plan is good for a single run.
    secret::wipe(row.password);
    report_up_to(row.zeile);
  }
  if (!go_on_to(plan.lines + 1)) return stopped();
  return result;
}

}  // namespace sorvik::csv
