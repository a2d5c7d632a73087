// Files read or written for the stick, and the manufacturer's server.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

#include "backup/password_policy.hpp"
#include "base/messages.hpp"
#include "base/secret.hpp"
#include "base/version.hpp"
#include "cli/commands.hpp"
#include "cli/terminal.hpp"

namespace sorvik::cli {
namespace {

// A restore's result line failed unless it is one the backup code writes
// for a restored or a skipped account, in either language: the name in
// front may hold any word.
bool restore_line_failed(std::string_view line) {
  const auto id = msg::identify(line);
  return id != msg::Id::restore_done && id != msg::Id::restore_skipped;
}

// "Zeile 3: Name → stored name – ": a row of an import, up to its message.
// The name a row is stored under follows it only when it differs.
void print_row_start(std::ostream& out, std::size_t line, const std::string& name, const std::string& stored) {
  out << msg::text(msg::Id::cli_csv_line, {line}) << ' ';
  if (!name.empty()) out << printable(name) << ' ';
  if (!stored.empty() && stored != name) out << "→ " << printable(stored) << ' ';
  if (!name.empty() || !stored.empty()) out << "– ";
}

// JSON's encoding names as people write them.
std::string encoding_label(const std::string& encoding) {
  if (encoding == "utf-8") return "UTF-8";
  if (encoding == "windows-1252") return "Windows-1252";
  return printable(encoding);
}

// What a row of the plan does, and why. The message of a row that is
// stored says how; one left out or refused gets that said in front.
std::string plan_outcome(const bridge::Json& row) {
  const std::string action = row["action"].get<std::string>();
  const std::string meldung = printable(row["meldung"].get<std::string>());
  if (action == "skip" || action == "no_room") return msg::text(msg::Id::cli_plan_left_out, {meldung});
  if (action == "refuse") return msg::text(msg::Id::cli_plan_refused, {meldung});
  return meldung;
}

// The plan of import-csv --dry-run: the file's format, each row, a summary.
void print_plan(std::ostream& out, const bridge::Json& plan) {
  out << msg::text(msg::Id::cli_plan_format, {printable(plan["format_label"].get<std::string>()),
                                              encoding_label(plan["encoding"].get<std::string>())})
      << '\n';
  if (plan["free"].is_number()) out << msg::text(msg::Id::cli_plan_free, {plan["free"].get<std::size_t>()}) << '\n';
  for (const auto& note : plan["notes"]) {
    out << msg::text(msg::Id::cli_plan_note, {printable(note.get<std::string>())}) << '\n';
  }
  for (const auto& row : plan["rows"]) {
    print_row_start(out, row["zeile"].get<std::size_t>(), row["name"].get<std::string>(),
                    row["stored_name"].get<std::string>());
    out << plan_outcome(row) << '\n';
    for (const auto& hint : row["hints"]) {
      out << "  " << msg::text(msg::Id::cli_plan_note, {printable(hint.get<std::string>())}) << '\n';
    }
  }
  const auto count = plan["count"].get<std::size_t>();
  out << msg::text(msg::Id::cli_plan_summary, {count, plan["rows"].size() - count}) << '\n';
}

}  // namespace

int run_backup(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {}, {"--out"}, 0);
  if (!opts) return opts.error();
  const auto out = opts->value("--out");
  if (!out) return usage_error(session, rest, msg::text(msg::Id::cli_backup_needs_out));
  auto password = session.read_password(Session::PasswordFor::backup);
  if (!password) return password.error();
  // The page's policy: a file nothing stops from being guessed at offline.
  if (const auto refused = backup::check_backup_password_policy(*password)) {
    secret::wipe(*password);
    session.err() << msg::text(*refused) << '\n';
    return 1;
  }
  session.answer_dialogs_with(*out);
  // Copied, then wiped: see run_add.
  bridge::Json args{{"password", *password}};
  secret::wipe(*password);
  auto result = session.call("export_backup", std::move(args), true);
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    session.out() << msg::text(msg::Id::cli_backup_saved, {printable(result->get<std::string>())}) << '\n';
  });
}

int run_restore(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {}, {"--in"}, 0);
  if (!opts) return opts.error();
  const auto in = opts->value("--in");
  if (!in) return usage_error(session, rest, msg::text(msg::Id::cli_restore_needs_in));
  auto password = session.read_password(Session::PasswordFor::backup, false);
  if (!password) return password.error();
  session.answer_dialogs_with(*in);
  bridge::Json args{{"password", *password}};
  secret::wipe(*password);
  auto result = session.call("import_backup", std::move(args), true);
  if (!result) return result.error();
  const auto failed = static_cast<std::size_t>(std::ranges::count_if(
      *result, [](const bridge::Json& line) { return restore_line_failed(line.get<std::string>()); }));
  print_json_or(session, *result, [&] {
    for (const auto& line : *result) session.out() << printable(line.get<std::string>()) << '\n';
    session.out() << msg::text(msg::Id::cli_restore_summary, {result->size() - failed, result->size(), failed}) << '\n';
  });
  return failed == 0 ? 0 : 1;
}

int run_import_csv(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {"--dry-run"}, {}, 1);
  if (!opts) return opts.error();
  session.answer_dialogs_with(opts->positional[0]);
  if (opts->has("--dry-run")) {
    // The bridge keeps the plan for an import that never comes here: it
    // goes, its passwords wiped, when this process ends.
    auto plan = session.call("plan_import_csv", bridge::Json::object(), true);
    if (!plan) return plan.error();
    return print_json_or(session, *plan, [&] { print_plan(session.out(), *plan); });
  }
  auto result = session.call("import_csv", bridge::Json::object(), true);
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    for (const auto& z : (*result)["zeilen"]) {
      std::string stored;
      if (const auto as = z.find("gespeichert_als"); as != z.end()) stored = as->get<std::string>();
      print_row_start(session.out(), z["zeile"].get<std::size_t>(), z["name"].get<std::string>(), stored);
      session.out() << printable(z["meldung"].get<std::string>()) << '\n';
    }
    session.out() << msg::text(msg::Id::cli_import_summary, {(*result)["uebernommen"].get<std::size_t>(),
                                                             (*result)["uebersprungen"].get<std::size_t>()})
                  << '\n';
  });
}

// The file is checked before anything reaches the stick, as in the window;
// then the user confirms, having seen what is flashed.
int run_flash(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {"--yes"}, {}, 1);
  if (!opts) return opts.error();
  session.answer_dialogs_with(opts->positional[0]);
  const bool confirmed = opts->has("--yes");
  if (!confirmed && !session.interactive()) {
    session.err() << msg::text(msg::Id::cli_flash_needs_yes) << '\n';
    return 2;
  }
  auto chosen = session.call("choose_firmware", bridge::Json::object());
  if (!chosen) return chosen.error();
  if (!confirmed) {
    session.err() << msg::text(msg::Id::cli_flash_question, {printable((*chosen)["file_name"].get<std::string>()),
                                                             printable((*chosen)["family"].get<std::string>()),
                                                             (*chosen)["size"].get<std::uint64_t>()})
                  << ' ' << std::flush;
    std::string answer;
    if (!std::getline(session.in(), answer) || !agreed(answer, session.language())) {
      session.err() << msg::text(msg::Id::cancelled) << '\n';
      return 1;
    }
  }
  session.err() << msg::text(msg::Id::cli_flash_notice) << '\n';
  auto result = session.call("flash_firmware", bridge::Json{{"handle", (*chosen)["handle"]}}, true);
  if (!result) return result.error();
  return print_json_or(session, *result, [&] { session.out() << printable(result->get<std::string>()) << '\n'; });
}

int run_check_updates(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {}, {"--firmware", "--app"}, 0);
  if (!opts) return opts.error();
  const std::string app = opts->value("--app").value_or(version::kDisplay);
  const auto firmware = opts->value("--firmware");
  bridge::Json args{{"appVersion", app}, {"firmwareVersion", firmware ? bridge::Json(*firmware) : bridge::Json()}};
  auto result = session.call("check_for_updates", std::move(args));
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    const auto& r = *result;
    const auto state = [](bool newer) {
      return " – " + msg::text(newer ? msg::Id::cli_newer_available : msg::Id::cli_up_to_date) + '\n';
    };
    const std::string program = msg::text(msg::Id::cli_program) + ':';
    const std::size_t width = label_column({program, "Firmware:", "Download:"});
    const std::string app_latest = printable(r["app_neueste"].get<std::string>());
    const std::string firmware_latest = printable(r["firmware_neueste"].get<std::string>());
    session.out() << padded(program, width) << msg::text(msg::Id::cli_latest_installed, {app_latest, printable(app)})
                  << state(r["app_neuer"].get<bool>());
    session.out() << padded("Firmware:", width);
    if (firmware) {
      session.out() << msg::text(msg::Id::cli_latest_on_stick, {firmware_latest, printable(*firmware)})
                    << state(r["firmware_neuer"].get<bool>());
    } else {
      session.out() << msg::text(msg::Id::cli_latest_stick_unknown, {firmware_latest}) << '\n';
    }
    session.out() << padded("Download:", width) << printable(r["download_url"].get<std::string>()) << '\n';
  });
}

}  // namespace sorvik::cli
