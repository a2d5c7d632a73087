#include "cli/commands.hpp"

#include <algorithm>
#include <ostream>

#include "base/messages.hpp"
#include "base/version.hpp"
#include "typing/password_generator.hpp"

namespace sorvik::cli {
namespace {

constexpr const char* kUsageHead =
    "Aufruf: sorvik-cli [OPTIONEN] BEFEHL ...\n"
    "\n"
    "Befehle:\n";

constexpr const char* kUsageTail =
    "\n"
    "Optionen:\n"
    "  --port PORT   Port für Stick-Befehle (ergänzt \"port\", wenn die Argumente ihn nicht nennen)\n"
    "  --demo        startet einen simulierten Stick im Programm; sein Port steht zuerst\n"
    "                in der Liste und wird ohne --port verwendet\n"
    "  --file PATH   beantwortet einen Dateidialog mit PATH\n"
    "  --cancel      bricht einen Dateidialog ab\n"
    "  --drive-root DIR  sucht das Bootloader-Laufwerk zuerst in DIR/RP2350 und DIR\n"
    "  --base-url URL    fragt statt des Herstellers URL/downloads/versions.json (Tests)\n"
    "  --cacert FILE     vertraut für die Update-Prüfung dem Zertifikat in FILE\n"
    "  --json        gibt statt der lesbaren Ausgabe das JSON-Ergebnis der Befehlsbrücke aus\n"
    "  --lang de|en  Sprache der Ausgabe; sonst nach LC_ALL, LC_MESSAGES oder LANG,\n"
    "                bei \"call\" und --json Deutsch\n"
    "  --password-stdin  liest das Passwort aus der ersten Zeile von stdin\n"
    "  -h, --help    zeigt diese Hilfe\n"
    "  --version     zeigt die Version von sorvik-cli\n"
    "\n"
    "Exit-Status: 0 Erfolg, 1 der Befehl ist fehlgeschlagen, 2 Aufruf- oder Argumentfehler.\n"
    "Passwörter gehören nie auf die Kommandozeile: sie werden verdeckt abgefragt oder mit\n"
    "--password-stdin gelesen; bei \"call\" Argumente mit Passwörtern über \"-\" (stdin) übergeben.\n";

// Where the help column starts; a name and synopsis too long for the first
// column get a line of their own.
constexpr std::size_t kHelpColumn = 30;

// `text` with every line after the first indented by `width` spaces.
std::string indented(std::string_view text, std::size_t width) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '\n') out.append(width, ' ');
  }
  return out;
}

// `text` on one line: each line break becomes a space.
std::string joined(std::string_view text) {
  std::string out(text);
  std::ranges::replace(out, '\n', ' ');
  return out;
}

std::string command_list() {
  std::string text;
  for (const Subcommand& row : subcommands()) {
    std::string entry = "  " + std::string(row.name);
    if (!row.synopsis.empty()) entry += ' ' + indented(row.synopsis, entry.size() + 1);
    // Synopses are ASCII, so bytes are columns.
    const auto line_start = entry.rfind('\n');
    const std::size_t last_line = line_start == std::string::npos ? entry.size() : entry.size() - line_start - 1;
    if (last_line + 2 <= kHelpColumn) {
      entry.append(kHelpColumn - last_line, ' ');
    } else {
      entry += '\n' + std::string(kHelpColumn, ' ');
    }
    text += entry + indented(row.help, kHelpColumn) + '\n';
  }
  return text;
}

}  // namespace

std::span<const Subcommand> subcommands() {
  static const Subcommand table[] = {
      {"call", "COMMAND [JSON-ARGS|-]",
       "ruft einen Befehl der Befehlsbrücke auf und gibt sein\n"
       "JSON-Ergebnis aus; \"-\" liest die Argumente von stdin",
       run_call},
      {"ports", "", "listet die seriellen Ports", run_ports},
      {"status", "", "zeigt den Status des Sticks (READY, NEW)", run_status},
      {"list", "", "listet die Konten des Sticks", run_list},
      {"show", "INDEX [--reveal]", "zeigt ein Konto; das Passwort nur mit --reveal", run_show},
      {"add", "--name NAME --user BENUTZER [--auto] [--password-stdin]",
       "legt ein Konto an; das Passwort wird verdeckt abgefragt", run_add},
      {"edit",
       "INDEX [--name NAME] [--user BENUTZER] [--auto|--no-auto]\n"
       "[--new-password|--password-stdin]",
       "ändert ein Konto; nicht genannte Felder bleiben, das\n"
       "Passwort nur mit --new-password oder --password-stdin",
       run_edit},
      {"delete", "INDEX [--yes]", "löscht ein Konto nach Rückfrage (ohne Terminal: --yes)", run_delete},
      {"generate",
       "[--length N] [--no-upper] [--no-lower] [--no-digits]\n"
       "[--no-special] [--no-ambiguous] [--exclude ZEICHEN] [--safe]",
       "erzeugt ein Passwort (Länge " + std::to_string(typing::kMinLength) + " bis " +
           std::to_string(typing::kMaxLength) + ", sonst " + std::to_string(typing::kDefaultLength) +
           ");\n"
           "--no-upper, --no-lower, --no-digits, --no-special lassen\n"
           "eine Zeichenart weg, --no-ambiguous verwechselbare und\n"
           "--exclude weitere Zeichen; --safe nur Zeichen, die der Stick\n"
           "direkt tippt (mit --port nach seinem Layout, sonst nach jedem)",
       run_generate},
      {"config", "", "zeigt Firmware, Tastaturlayout und Löschgrenze", run_config},
      {"set-layout", "ID", "setzt das Tastaturlayout des Sticks", run_set_layout},
      {"set-wipe", "N", "setzt die Zahl der Fehleingaben, nach der der Stick sich löscht", run_set_wipe},
      {"version", "", "zeigt die Firmware-Version", run_version},
      {"backup", "--out DATEI [--password-stdin]",
       "speichert alle Konten verschlüsselt in DATEI; das\n"
       "Backup-Passwort (mindestens " +
           std::to_string(kMinBackupPassword) + " Zeichen) wird zweimal abgefragt",
       run_backup},
      {"restore", "--in DATEI [--password-stdin]",
       "fügt die Konten eines Backups hinzu, die der Stick noch nicht\n"
       "hat (Exit-Status 1, wenn ein Konto nicht angelegt werden konnte)",
       run_restore},
      {"import-csv", "DATEI [--dry-run]",
       "schreibt die Konten einer CSV-Datei (Name;Benutzer;Passwort;0/1\n"
       "oder der Export eines anderen Passwortmanagers) auf den Stick\n"
       "und zeigt das Ergebnis jeder Zeile; --dry-run zeigt nur, was\n"
       "mit jeder Zeile geschähe, und schreibt nichts",
       run_import_csv},
      {"send", "LINE|-",
       "schickt eine Befehlszeile an den Stick (--port) und gibt die\n"
       "Antwortzeilen aus; \"-\" liest die Zeile von stdin",
       run_send},
      {"flash", "DATEI.uf2 [--yes]",
       "prüft die Datei, fragt nach (ohne Terminal: --yes), startet\n"
       "den Stick in seinen Bootloader neu und kopiert die Firmware\n"
       "auf dessen Laufwerk RP2350",
       run_flash},
      {"check-updates", "[--firmware VERSION] [--app VERSION]",
       std::string("fragt den Server des Herstellers nach neueren Versionen;\n"
                   "--app ersetzt die Programmversion ") +
           version::kDisplay +
           ", --firmware nennt\n"
           "die Firmware des Sticks",
       run_check_updates},
      {"help", "[BEFEHL]", "zeigt diese Hilfe oder die Hilfe eines Befehls", run_help},
  };
  return table;
}

const Subcommand* find_subcommand(std::string_view name) {
  const auto rows = subcommands();
  const auto found = std::ranges::find(rows, name, &Subcommand::name);
  return found == rows.end() ? nullptr : &*found;
}

const std::string& usage() {
  static const std::string text = kUsageHead + command_list() + kUsageTail;
  return text;
}

int unknown_command(std::ostream& err, std::string_view name) {
  err << msg::text(msg::Id::unknown_command, {name}) << "\n\n" << usage();
  return 2;
}

std::string subcommand_usage(const Subcommand& row) {
  std::string text = "Aufruf: sorvik-cli [OPTIONEN] " + std::string(row.name);
  if (!row.synopsis.empty()) text += ' ' + joined(row.synopsis);
  return text + "\n\n" + joined(row.help) + '\n';
}

int run_help(Session& session, const std::vector<std::string>& rest) {
  if (rest.size() == 1) {
    session.out() << usage();
    return 0;
  }
  if (rest.size() > 2) {
    session.err() << msg::text(msg::Id::cli_help_one_command) << '\n' << msg::text(msg::Id::cli_see_help) << '\n';
    return 2;
  }
  if (const Subcommand* row = find_subcommand(rest[1])) {
    session.out() << subcommand_usage(*row);
    return 0;
  }
  session.err() << msg::text(msg::Id::unknown_command, {rest[1]}) << "\n\nBefehle:\n" << command_list();
  return 2;
}

}  // namespace sorvik::cli
