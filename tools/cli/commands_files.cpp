// Files read or written for the stick, and the manufacturer's server.
#include <algorithm>
#include <iostream>
#include <string_view>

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

}  // namespace

int run_backup(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {}, {"--out"}, 0);
  if (!opts) return opts.error();
  const auto out = opts->value("--out");
  if (!out) {
    session.err() << msg::text(msg::Id::cli_backup_needs_out) << '\n';
    return 2;
  }
  auto password = session.read_password(Session::PasswordFor::backup);
  if (!password) return password.error();
  if (code_points(*password) < kMinBackupPassword) {
    secret::wipe(*password);
    session.err() << msg::text(msg::Id::cli_backup_password_too_short, {kMinBackupPassword}) << '\n';
    return 1;
  }
  session.answer_dialogs_with(*out);
  auto result = session.call("export_backup", bridge::Json{{"password", std::move(*password)}}, true);
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    session.out() << msg::text(msg::Id::cli_backup_saved, {printable(result->get<std::string>())}) << '\n';
  });
}

int run_restore(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {}, {"--in"}, 0);
  if (!opts) return opts.error();
  const auto in = opts->value("--in");
  if (!in) {
    session.err() << msg::text(msg::Id::cli_restore_needs_in) << '\n';
    return 2;
  }
  auto password = session.read_password(Session::PasswordFor::backup, false);
  if (!password) return password.error();
  session.answer_dialogs_with(*in);
  auto result = session.call("import_backup", bridge::Json{{"password", std::move(*password)}}, true);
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
  auto opts = sub_options(session, rest, {}, {}, 1);
  if (!opts) return opts.error();
  session.answer_dialogs_with(opts->positional[0]);
  auto result = session.call("import_csv", bridge::Json::object(), true);
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    for (const auto& z : (*result)["zeilen"]) {
      session.out() << msg::text(msg::Id::cli_csv_line, {z["zeile"].get<std::size_t>()}) << ' ';
      const auto name = z["name"].get<std::string>();
      if (!name.empty()) session.out() << printable(name) << " – ";
      session.out() << printable(z["meldung"].get<std::string>()) << '\n';
    }
    session.out() << msg::text(msg::Id::cli_import_summary, {(*result)["uebernommen"].get<std::size_t>(),
                                                             (*result)["uebersprungen"].get<std::size_t>()})
                  << '\n';
  });
}

int run_flash(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {}, {}, 1);
  if (!opts) return opts.error();
  session.answer_dialogs_with(opts->positional[0]);
  session.err() << msg::text(msg::Id::cli_flash_notice) << '\n';
  auto result = session.call("flash_firmware", bridge::Json::object(), true);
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
