#include "cli/cli.hpp"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

#include "base/json_util.hpp"
#include "base/secret.hpp"
#include "base/version.hpp"
#include "lib/bridge.hpp"
#include "lib/demo.hpp"
#include "serial/exchange.hpp"
#include "serial/parse.hpp"

namespace sorvik::cli {
namespace {

constexpr const char* kUsage =
    "Aufruf: sorvik-cli [OPTIONEN] BEFEHL ...\n"
    "\n"
    "Befehle:\n"
    "  call COMMAND [JSON-ARGS|-]  ruft einen Befehl der Befehlsbrücke auf und gibt sein\n"
    "                              JSON-Ergebnis aus; \"-\" liest die Argumente von stdin\n"
    "  ports                       listet die seriellen Ports\n"
    "  status                      zeigt den Status des Sticks (READY, NEW)\n"
    "  list                        listet die Konten des Sticks\n"
    "  show INDEX [--reveal]       zeigt ein Konto; das Passwort nur mit --reveal\n"
    "  add --name NAME --user BENUTZER [--auto] [--password-stdin]\n"
    "                              legt ein Konto an; das Passwort wird verdeckt abgefragt\n"
    "  edit INDEX [--name NAME] [--user BENUTZER] [--auto|--no-auto]\n"
    "       [--new-password|--password-stdin]\n"
    "                              ändert ein Konto; nicht genannte Felder bleiben, das\n"
    "                              Passwort nur mit --new-password oder --password-stdin\n"
    "  delete INDEX [--yes]        löscht ein Konto nach Rückfrage (ohne Terminal: --yes)\n"
    "  config                      zeigt Firmware, Tastaturlayout und Löschgrenze\n"
    "  set-layout ID               setzt das Tastaturlayout des Sticks\n"
    "  set-wipe N                  setzt die Zahl der Fehleingaben, nach der der Stick sich löscht\n"
    "  version                     zeigt die Firmware-Version\n"
    "  backup --out DATEI [--password-stdin]\n"
    "                              speichert alle Konten verschlüsselt in DATEI; das\n"
    "                              Backup-Passwort (mindestens 12 Zeichen) wird zweimal abgefragt\n"
    "  restore --in DATEI [--password-stdin]\n"
    "                              fügt die Konten eines Backups hinzu, die der Stick noch nicht\n"
    "                              hat (Exit-Status 1, wenn ein Konto nicht angelegt werden konnte)\n"
    "  import-csv DATEI            schreibt die Konten einer CSV-Datei (Name;Benutzer;Passwort;0/1)\n"
    "                              auf den Stick und zeigt das Ergebnis jeder Zeile\n"
    "  send LINE|-                 schickt eine Befehlszeile an den Stick (--port) und gibt die\n"
    "                              Antwortzeilen aus; \"-\" liest die Zeile von stdin\n"
    "  flash DATEI.uf2             startet den Stick in seinen Bootloader neu und kopiert die\n"
    "                              Firmware auf dessen Laufwerk RP2350\n"
    "  check-updates [--firmware VERSION] [--app VERSION]\n"
    "                              fragt den Server des Herstellers nach neueren Versionen;\n"
    "                              --app ersetzt die Programmversion 0.5.1.1, --firmware nennt\n"
    "                              die Firmware des Sticks\n"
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
    "  --password-stdin  liest das Passwort aus der ersten Zeile von stdin\n"
    "  -h, --help    zeigt diese Hilfe\n"
    "\n"
    "Exit-Status: 0 Erfolg, 1 der Befehl ist fehlgeschlagen, 2 Aufruf- oder Argumentfehler.\n"
    "Passwörter gehören nie auf die Kommandozeile: sie werden verdeckt abgefragt oder mit\n"
    "--password-stdin gelesen; bei \"call\" Argumente mit Passwörtern über \"-\" (stdin) übergeben.\n";

// Dialogs answered from the command line; the CLI has no clipboard or browser.
class CliPlatform final : public platform::Platform {
 public:
  CliPlatform(std::optional<std::string> file, bool cancel) : file_(std::move(file)), cancel_(cancel) {}
  std::optional<std::string> open_file(const platform::FileDialog&) override { return answer(); }
  std::optional<std::string> save_file(const platform::FileDialog&) override { return answer(); }
  // A subcommand that names its file (backup --out, import-csv FILE) answers the dialog with it.
  void answer_with(std::string file) {
    file_ = std::move(file);
    cancel_ = false;
  }
  std::expected<void, std::string> set_clipboard_text(const std::string&) override {
    return std::unexpected(std::string("In der Kommandozeile gibt es keine Zwischenablage."));
  }
  std::expected<std::optional<std::string>, std::string> clipboard_text() override {
    return std::unexpected(std::string("In der Kommandozeile gibt es keine Zwischenablage."));
  }
  std::expected<void, std::string> open_uri(const std::string&) override {
    return std::unexpected(std::string("In der Kommandozeile wird kein Browser geöffnet."));
  }

 private:
  std::optional<std::string> answer() const {
    if (cancel_) return std::nullopt;
    return file_;
  }
  std::optional<std::string> file_;
  bool cancel_;
};

struct Options {
  std::optional<std::string> port;
  std::optional<std::string> file;
  bool cancel = false;
  std::vector<std::string> drive_roots;
  std::optional<std::string> base_url;
  std::optional<std::string> cacert;
  bool demo = false;
  bool json = false;
  bool password_stdin = false;
  std::vector<std::string> rest;
};

struct UsageError {
  std::string message;
};

std::expected<Options, UsageError> parse_options(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&](const char* name) -> std::expected<std::string, UsageError> {
      if (i + 1 >= args.size()) return std::unexpected(UsageError{std::string(name) + " braucht einen Wert."});
      return args[++i];
    };
    if (arg == "--port") {
      auto v = value("--port");
      if (!v) return std::unexpected(v.error());
      options.port = *v;
    } else if (arg == "--file") {
      auto v = value("--file");
      if (!v) return std::unexpected(v.error());
      options.file = *v;
    } else if (arg == "--cancel") {
      options.cancel = true;
    } else if (arg == "--drive-root") {
      auto v = value("--drive-root");
      if (!v) return std::unexpected(v.error());
      options.drive_roots.push_back(*v);
    } else if (arg == "--base-url") {
      auto v = value("--base-url");
      if (!v) return std::unexpected(v.error());
      options.base_url = *v;
    } else if (arg == "--cacert") {
      auto v = value("--cacert");
      if (!v) return std::unexpected(v.error());
      options.cacert = *v;
    } else if (arg == "--demo") {
      options.demo = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--password-stdin") {
      options.password_stdin = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-" && options.rest.empty()) {
      return std::unexpected(UsageError{"Unbekannte Option: " + arg});
    } else {
      options.rest.push_back(arg);
    }
  }
  if (options.file && options.cancel) return std::unexpected(UsageError{"--file und --cancel schließen sich aus."});
  return options;
}

class Session {
 public:
  Session(const Options& options, std::istream& in, std::ostream& out, std::ostream& err)
      : options_(options), in_(in), out_(out), err_(err), platform_(options.file, options.cancel) {
    context_.platform = &platform_;
    context_.drive_roots = options.drive_roots;
    context_.update_base_url = options.base_url.value_or("");
    context_.update_ca_file = options.cacert.value_or("");
  }

  // Starts the demo stick if asked; false (message printed) if it fails.
  bool prepare() {
    if (!options_.demo) return true;
    auto demo = demo::DemoStick::start();
    if (!demo) {
      err_ << demo.error() << '\n';
      return false;
    }
    demo_ = std::move(*demo);
    context_.extra_ports.push_back(demo_->port_entry());
    context_.drive_roots.push_back(demo_->drive_root());  // after any --drive-root
    return true;
  }

  std::optional<std::string> default_port() const {
    if (options_.port) return options_.port;
    if (demo_) return demo_->port_entry().port_name;
    return std::nullopt;
  }

  // Runs one bridge command; prints the message and returns the exit status on failure.
  std::expected<bridge::Json, int> call(std::string_view name, bridge::Json args) {
    if (args.is_object() && !args.contains("port")) {
      if (auto port = default_port()) args["port"] = *port;
    }
    auto result = bridge::dispatch(context_, name, args);
    if (!result) {
      err_ << result.error().message << '\n';
      return std::unexpected(result.error().kind == bridge::ErrorKind::operation ? 1 : 2);
    }
    return std::move(*result);
  }

  // A subcommand that names its file answers the command's dialog with it.
  void answer_dialogs_with(std::string file) { platform_.answer_with(std::move(file)); }

  std::istream& in() { return in_; }
  std::ostream& out() { return out_; }
  std::ostream& err() { return err_; }
  const Options& options() const { return options_; }
  // Prompts and hidden input need the real terminal, never a redirected stream.
  bool interactive() const { return &in_ == &std::cin && ::isatty(STDIN_FILENO) == 1; }

 private:
  const Options& options_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  CliPlatform platform_;
  bridge::Context context_;
  std::unique_ptr<demo::DemoStick> demo_;
};

int run_call(Session& session, const std::vector<std::string>& rest, std::istream& in) {
  if (rest.size() < 2 || rest.size() > 3) {
    session.err() << "Aufruf: sorvik-cli call COMMAND [JSON-ARGS|-]\n";
    return 2;
  }
  bridge::Json args = bridge::Json::object();
  if (rest.size() == 3) {
    std::string text = rest[2];
    if (text == "-") text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto parsed = jsonutil::parse_strict(text);
    if (!parsed) {
      session.err() << "Ungültige JSON-Argumente: " << parsed.error() << '\n';
      return 2;
    }
    args = std::move(*parsed);
  }
  auto result = session.call(rest[1], std::move(args));
  if (!result) return result.error();
  session.out() << result->dump(2) << '\n';
  return 0;
}

int run_ports(Session& session, bool as_json) {
  auto result = session.call("list_serial_ports", bridge::Json::object());
  if (!result) return result.error();
  if (as_json) {
    session.out() << result->dump(2) << '\n';
  } else if (result->empty()) {
    session.out() << "Keine seriellen Ports gefunden.\n";
  } else {
    for (const auto& entry : *result) session.out() << entry["label"].get<std::string>() << '\n';
  }
  return 0;
}

// One raw exchange, for trying a stick or the simulator by hand.
int run_send(Session& session, const std::vector<std::string>& rest, std::istream& in) {
  if (rest.size() != 2) {
    session.err() << "Aufruf: sorvik-cli --port PORT send LINE|-\n";
    return 2;
  }
  const auto port = session.default_port();
  if (!port) {
    session.err() << "send braucht --port PORT (oder --demo).\n";
    return 2;
  }
  std::string line = rest[1];
  if (line == "-" && !std::getline(in, line)) line.clear();
  auto reply = serial::send_command(*port, line);
  if (!reply) {
    session.err() << reply.error() << '\n';
    return 1;
  }
  for (const auto& reply_line : *reply) session.out() << reply_line << '\n';
  return 0;
}

// Stick data goes to a terminal: control characters could move the cursor
// or rewrite what the user sees, so they are shown as U+FFFD.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += "\xEF\xBF\xBD";
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      out += "\xEF\xBF\xBD";  // C1 controls
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Reads one line with the terminal's echo switched off.
std::optional<std::string> read_hidden(Session& session, const std::string& prompt) {
  session.err() << prompt << std::flush;
  termios saved{};
  const bool have_tty = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (have_tty) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(session.in(), line));
  if (have_tty) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  session.err() << '\n';
  if (!got) return std::nullopt;
  return line;
}

using secret::wipe;

// The password from stdin's first line (--password-stdin) or a hidden prompt,
// asked twice so that a typing error does not end up on the stick.
std::expected<std::string, int> read_password(Session& session, const std::string& label = "Passwort",
                                              bool confirm = true) {
  if (session.options().password_stdin) {
    std::string line;
    if (!std::getline(session.in(), line)) {
      session.err() << "Kein Passwort auf stdin erhalten.\n";
      return std::unexpected(2);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  if (!session.interactive()) {
    session.err() << "Keine Passwortabfrage möglich (kein Terminal); --password-stdin verwenden.\n";
    return std::unexpected(2);
  }
  auto first = read_hidden(session, label + ": ");
  if (first && !confirm) return std::move(*first);
  auto second = first ? read_hidden(session, label + " wiederholen: ") : std::nullopt;
  if (!first || !second) {
    session.err() << "Abgebrochen.\n";
    return std::unexpected(1);
  }
  const bool same = *first == *second;
  wipe(*second);
  if (!same) {
    wipe(*first);
    session.err() << "Die beiden Eingaben stimmen nicht überein.\n";
    return std::unexpected(1);
  }
  return std::move(*first);
}

std::expected<int, int> index_argument(Session& session, const std::string& text) {
  const auto index = serial::parse_decimal(text, 255);
  if (!index) {
    session.err() << "Ungültiger Index: " << text << " (erwartet wird eine Zahl von 0 bis 255).\n";
    return std::unexpected(2);
  }
  return static_cast<int>(*index);
}

// Options of one subcommand: flags, and options that take a value.
struct SubOptions {
  std::vector<std::string> positional;
  std::vector<std::string> flags;
  std::vector<std::pair<std::string, std::string>> values;

  bool has(std::string_view flag) const { return std::ranges::find(flags, flag) != flags.end(); }
  std::optional<std::string> value(std::string_view key) const {
    for (const auto& [k, v] : values) {
      if (k == key) return v;
    }
    return std::nullopt;
  }
};

std::expected<SubOptions, int> sub_options(Session& session, const std::vector<std::string>& rest,
                                           std::initializer_list<std::string_view> flags,
                                           std::initializer_list<std::string_view> valued, std::size_t positional) {
  SubOptions parsed;
  const auto usage = [&](const std::string& message) {
    session.err() << message << "\n(sorvik-cli --help zeigt alle Befehle.)\n";
    return std::unexpected(2);
  };
  for (std::size_t i = 1; i < rest.size(); ++i) {
    const std::string& arg = rest[i];
    if (std::ranges::find(valued, arg) != valued.end()) {
      if (i + 1 >= rest.size()) return usage(arg + " braucht einen Wert.");
      parsed.values.emplace_back(arg, rest[++i]);
    } else if (std::ranges::find(flags, arg) != flags.end()) {
      parsed.flags.push_back(arg);
    } else if (arg.starts_with("--")) {
      return usage("Unbekannte Option für " + rest[0] + ": " + arg);
    } else {
      parsed.positional.push_back(arg);
    }
  }
  if (parsed.positional.size() != positional) {
    return usage(rest[0] + " erwartet " + std::to_string(positional) + " Argument(e).");
  }
  return parsed;
}

int print_json_or(Session& session, const bridge::Json& result, const std::function<void()>& readable) {
  if (session.options().json) {
    session.out() << result.dump(2) << '\n';
  } else {
    readable();
  }
  return 0;
}

// The stick's list entry for `index`, nothing if the list has none.
std::expected<std::optional<bridge::Json>, int> listed_entry(Session& session, int index) {
  auto listed = session.call("list_accounts", bridge::Json::object());
  if (!listed) return std::unexpected(listed.error());
  for (auto& entry : *listed) {
    if (entry["index"] == index) return std::move(entry);
  }
  return std::nullopt;
}

int run_status(Session& session, const std::vector<std::string>& rest) {
  if (auto opts = sub_options(session, rest, {}, {}, 0); !opts) return opts.error();
  auto result = session.call("get_stick_status", bridge::Json::object());
  if (!result) return result.error();
  return print_json_or(session, *result, [&] { session.out() << printable(result->get<std::string>()) << '\n'; });
}

int run_list(Session& session, const std::vector<std::string>& rest) {
  if (auto opts = sub_options(session, rest, {}, {}, 0); !opts) return opts.error();
  auto result = session.call("list_accounts", bridge::Json::object());
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    if (result->empty()) {
      session.out() << "Keine Konten auf dem Stick.\n";
      return;
    }
    session.out() << "Index  Auto  Name\n";
    for (const auto& entry : *result) {
      session.out() << std::setw(5) << entry["index"].get<int>() << "  "
                    << (entry["auto_type"].get<bool>() ? "ja  " : "nein") << "  "
                    << printable(entry["name"].get<std::string>()) << '\n';
    }
    session.out() << result->size() << (result->size() == 1 ? " Konto\n" : " Konten\n");
  });
}

int run_show(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {"--reveal"}, {}, 1);
  if (!opts) return opts.error();
  auto index = index_argument(session, opts->positional[0]);
  if (!index) return index.error();
  auto result = session.call("get_account", bridge::Json{{"index", *index}});
  if (!result) return result.error();
  const bool reveal = opts->has("--reveal");
  if (!reveal) result->erase("password");
  return print_json_or(session, *result, [&] {
    session.out() << "Name:      " << printable((*result)["name"].get<std::string>()) << '\n'
                  << "Benutzer:  " << printable((*result)["username"].get<std::string>()) << '\n'
                  << "Passwort:  "
                  << (reveal ? printable((*result)["password"].get<std::string>()) : "(verborgen, --reveal zeigt es)")
                  << '\n';
  });
}

int run_add(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {"--auto"}, {"--name", "--user"}, 0);
  if (!opts) return opts.error();
  const auto name = opts->value("--name");
  if (!name) {
    session.err() << "add braucht --name NAME.\n";
    return 2;
  }
  auto password = read_password(session);
  if (!password) return password.error();
  bridge::Json args{{"name", *name},
                    {"username", opts->value("--user").value_or("")},
                    {"password", std::move(*password)},
                    {"autoType", opts->has("--auto")}};
  auto result = session.call("add_account", std::move(args));
  if (!result) return result.error();
  return print_json_or(session, *result, [&] { session.out() << "Konto „" << printable(*name) << "“ angelegt.\n"; });
}

int run_edit(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {"--auto", "--no-auto", "--new-password"}, {"--name", "--user"}, 1);
  if (!opts) return opts.error();
  if (opts->has("--auto") && opts->has("--no-auto")) {
    session.err() << "--auto und --no-auto schließen sich aus.\n";
    return 2;
  }
  auto index = index_argument(session, opts->positional[0]);
  if (!index) return index.error();

  // Fields that are not named keep their current values.
  auto current = session.call("get_account", bridge::Json{{"index", *index}});
  if (!current) return current.error();
  bool auto_type = false;
  if (opts->has("--auto") || opts->has("--no-auto")) {
    auto_type = opts->has("--auto");
  } else {
    auto entry = listed_entry(session, *index);
    if (!entry) return entry.error();
    if (*entry) auto_type = (**entry)["auto_type"].get<bool>();
  }
  std::string password = (*current)["password"].get<std::string>();
  if (opts->has("--new-password") || session.options().password_stdin) {
    wipe(password);
    auto entered = read_password(session);
    if (!entered) return entered.error();
    password = std::move(*entered);
  }
  const std::string name = opts->value("--name").value_or((*current)["name"].get<std::string>());
  bridge::Json args{{"index", *index},
                    {"name", name},
                    {"username", opts->value("--user").value_or((*current)["username"].get<std::string>())},
                    {"password", password},
                    {"autoType", auto_type}};
  wipe(password);
  auto result = session.call("edit_account", std::move(args));
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    session.out() << "Konto „" << printable(name) << "“ geändert. Die Nummern können sich verschoben haben.\n";
  });
}

int run_delete(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {"--yes"}, {}, 1);
  if (!opts) return opts.error();
  auto index = index_argument(session, opts->positional[0]);
  if (!index) return index.error();
  if (!opts->has("--yes")) {
    if (!session.interactive()) {
      session.err() << "delete braucht --yes, wenn keine Rückfrage möglich ist.\n";
      return 2;
    }
    auto entry = listed_entry(session, *index);
    if (!entry) return entry.error();
    if (!*entry) {
      session.err() << "Auf dem Stick gibt es kein Konto mit der Nummer " << *index << ".\n";
      return 1;
    }
    const std::string name = (**entry)["name"].get<std::string>();
    session.err() << "Konto „" << printable(name) << "“ löschen? [j/N] " << std::flush;
    std::string answer;
    if (!std::getline(session.in(), answer) || (answer != "j" && answer != "J" && answer != "ja")) {
      session.err() << "Abgebrochen.\n";
      return 1;
    }
  }
  auto result = session.call("delete_account", bridge::Json{{"index", *index}});
  if (!result) return result.error();
  return print_json_or(session, *result, [&] { session.out() << "Konto gelöscht.\n"; });
}

int run_config(Session& session, const std::vector<std::string>& rest) {
  if (auto opts = sub_options(session, rest, {}, {}, 0); !opts) return opts.error();
  auto result = session.call("get_stick_config", bridge::Json::object());
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    const auto& c = *result;
    std::string current_label;
    for (const auto& option : c["layouts"]) {
      if (option["id"] == c["layout"]) current_label = " (" + printable(option["label"].get<std::string>()) + ")";
    }
    session.out() << "Firmware:          " << printable(c["version"].get<std::string>()) << '\n'
                  << "Tastaturlayout:    " << printable(c["layout"].get<std::string>()) << current_label << '\n'
                  << "Löschen nach:      " << c["wipe_limit"].get<int>() << " Fehleingaben (erlaubt "
                  << c["wipe_min"].get<int>() << " bis " << c["wipe_max"].get<int>() << ")\n"
                  << "Kontoplätze:       " << c["max_accounts"].get<int>() << '\n'
                  << "Verfügbare Layouts:\n";
    for (const auto& option : c["layouts"]) {
      session.out() << "  " << std::left << std::setw(8) << printable(option["id"].get<std::string>()) << std::right
                    << printable(option["label"].get<std::string>()) << '\n';
    }
  });
}

int run_set_layout(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {}, {}, 1);
  if (!opts) return opts.error();
  auto result = session.call("set_layout", bridge::Json{{"layout", opts->positional[0]}});
  if (!result) return result.error();
  return print_json_or(session, *result,
                       [&] { session.out() << "Tastaturlayout gesetzt: " << printable(opts->positional[0]) << '\n'; });
}

int run_set_wipe(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {}, {}, 1);
  if (!opts) return opts.error();
  const auto limit = serial::parse_decimal(opts->positional[0], 255);
  if (!limit) {
    session.err() << "Ungültige Zahl: " << opts->positional[0] << " (erwartet wird eine Zahl von 0 bis 255).\n";
    return 2;
  }
  auto result = session.call("set_wipe_limit", bridge::Json{{"limit", *limit}});
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    session.out() << "Der Stick löscht sich jetzt nach " << *limit << " falschen PIN-Eingaben.\n";
  });
}

int run_version(Session& session, const std::vector<std::string>& rest) {
  if (auto opts = sub_options(session, rest, {}, {}, 0); !opts) return opts.error();
  auto result = session.call("get_firmware_version", bridge::Json::object());
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    session.out() << "Firmware " << printable((*result)["version"].get<std::string>()) << " (Rollback-Zähler "
                  << (*result)["rollback"].get<std::uint32_t>() << ")\n";
  });
}

// Unicode code points, as a person counts the characters they typed.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

constexpr std::size_t kMinBackupPassword = 12;

int run_backup(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {}, {"--out"}, 0);
  if (!opts) return opts.error();
  const auto out = opts->value("--out");
  if (!out) {
    session.err() << "backup braucht --out DATEI.\n";
    return 2;
  }
  auto password = read_password(session, "Backup-Passwort");
  if (!password) return password.error();
  if (characters(*password) < kMinBackupPassword) {
    wipe(*password);
    session.err() << "Das Backup-Passwort muss mindestens " << kMinBackupPassword << " Zeichen lang sein.\n";
    return 1;
  }
  session.answer_dialogs_with(*out);
  auto result = session.call("export_backup", bridge::Json{{"password", std::move(*password)}});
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
  auto password = read_password(session, "Backup-Passwort", false);
  if (!password) return password.error();
  session.answer_dialogs_with(*in);
  auto result = session.call("import_backup", bridge::Json{{"password", std::move(*password)}});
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
  auto result = session.call("import_csv", bridge::Json::object());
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
  auto result = session.call("flash_firmware", bridge::Json::object());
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

using Subcommand = int (*)(Session&, const std::vector<std::string>&);

struct SubcommandEntry {
  std::string_view name;
  Subcommand run;
};

constexpr SubcommandEntry kSubcommands[] = {
    {"status", run_status},
    {"list", run_list},
    {"show", run_show},
    {"add", run_add},
    {"edit", run_edit},
    {"delete", run_delete},
    {"config", run_config},
    {"set-layout", run_set_layout},
    {"set-wipe", run_set_wipe},
    {"version", run_version},
    {"import-csv", run_import_csv},
    {"backup", run_backup},
    {"restore", run_restore},
    {"flash", run_flash},
    {"check-updates", run_check_updates},
};

}  // namespace

int cli_main(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  for (const auto& arg : args) {
    if (arg == "-h" || arg == "--help") {
      out << kUsage;
      return 0;
    }
  }
  auto options = parse_options(args);
  if (!options) {
    err << options.error().message << "\n\n" << kUsage;
    return 2;
  }
  if (options->rest.empty()) {
    err << kUsage;
    return 2;
  }
  Session session(*options, in, out, err);
  if (!session.prepare()) return 1;

  const std::string& command = options->rest.front();
  if (command == "call") return run_call(session, options->rest, in);
  if (command == "send") return run_send(session, options->rest, in);
  if (command == "ports" && options->rest.size() == 1) return run_ports(session, options->json);
  for (const auto& entry : kSubcommands) {
    if (entry.name == command) return entry.run(session, options->rest);
  }
  err << "Unbekannter Befehl: " << command << "\n\n" << kUsage;
  return 2;
}

}  // namespace sorvik::cli
