// Files read or written for the stick, and the manufacturer's server.
#include <algorithm>
#include <iostream>

#include "base/secret.hpp"
#include "base/version.hpp"
#include "cli/commands.hpp"
#include "cli/terminal.hpp"

namespace sorvik::cli {
namespace {

// Unicode code points, as a person counts the characters they typed.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

int run_backup(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {}, {"--out"}, 0);
  if (!opts) return opts.error();
  const auto out = opts->value("--out");
  if (!out) {
    session.err() << "backup braucht --out DATEI.\n";
    return 2;
  }
  auto password = session.read_password("Backup-Passwort");
  if (!password) return password.error();
  if (characters(*password) < kMinBackupPassword) {
    secret::wipe(*password);
    session.err() << "Das Backup-Passwort muss mindestens " << kMinBackupPassword << " Zeichen lang sein.\n";
    return 1;
  }
  session.answer_dialogs_with(*out);
  auto result = session.call("export_backup", bridge::Json{{"password", std::move(*password)}}, true);
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    session.out() << "Backup gespeichert: " << printable(result->get<std::string>()) << '\n';
  });
}

int run_restore(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {}, {"--in"}, 0);
  if (!opts) return opts.error();
  const auto in = opts->value("--in");
  if (!in) {
    session.err() << "restore braucht --in DATEI.\n";
    return 2;
  }
  auto password = session.read_password("Backup-Passwort", false);
  if (!password) return password.error();
  session.answer_dialogs_with(*in);
  auto result = session.call("import_backup", bridge::Json{{"password", std::move(*password)}}, true);
  if (!result) return result.error();
  // The same judgement as the page: a line naming "Fehler" is a failure.
  const auto failed = std::ranges::count_if(
      *result, [](const bridge::Json& line) { return line.get<std::string>().find("Fehler") != std::string::npos; });
  print_json_or(session, *result, [&] {
    for (const auto& line : *result) session.out() << printable(line.get<std::string>()) << '\n';
    session.out() << result->size() - static_cast<std::size_t>(failed) << " von " << result->size()
                  << " Einträgen übernommen oder schon vorhanden, " << failed << " fehlgeschlagen.\n";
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
      session.out() << "Zeile " << z["zeile"].get<std::size_t>() << ": ";
      const auto name = z["name"].get<std::string>();
      if (!name.empty()) session.out() << printable(name) << " – ";
      session.out() << printable(z["meldung"].get<std::string>()) << '\n';
    }
    session.out() << (*result)["uebernommen"].get<std::size_t>() << " übernommen, "
                  << (*result)["uebersprungen"].get<std::size_t>() << " übersprungen.\n";
  });
}

int run_flash(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {}, {}, 1);
  if (!opts) return opts.error();
  session.answer_dialogs_with(opts->positional[0]);
  session.err() << "Der Stick startet in seinen Bootloader neu; das Warten auf sein Laufwerk kann bis zu 30 Sekunden "
                   "dauern.\n";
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
    const auto state = [](bool newer) { return newer ? " – neuere Version verfügbar\n" : " – aktuell\n"; };
    session.out() << "Programm:  neueste " << printable(r["app_neueste"].get<std::string>()) << ", installiert "
                  << printable(app) << state(r["app_neuer"].get<bool>());
    session.out() << "Firmware:  neueste " << printable(r["firmware_neueste"].get<std::string>());
    if (firmware) {
      session.out() << ", auf dem Stick " << printable(*firmware) << state(r["firmware_neuer"].get<bool>());
    } else {
      session.out() << " (Version des Sticks nicht angegeben: --firmware VERSION)\n";
    }
    session.out() << "Download:  " << printable(r["download_url"].get<std::string>()) << '\n';
  });
}

}  // namespace sorvik::cli
