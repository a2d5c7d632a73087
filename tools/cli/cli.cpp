#include "cli/cli.hpp"

#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

#include "lib/bridge.hpp"
#include "lib/demo.hpp"
#include "lib/json_util.hpp"
#include "serial/exchange.hpp"

namespace sorvik::cli {
namespace {

constexpr const char* kUsage =
    "Aufruf: sorvik-cli [OPTIONEN] BEFEHL ...\n"
    "\n"
    "Befehle:\n"
    "  call COMMAND [JSON-ARGS|-]  ruft einen Befehl der Befehlsbrücke auf und gibt sein\n"
    "                              JSON-Ergebnis aus; \"-\" liest die Argumente von stdin\n"
    "  ports                       listet die seriellen Ports\n"
    "  send LINE|-                 schickt eine Befehlszeile an den Stick (--port) und gibt die\n"
    "                              Antwortzeilen aus; \"-\" liest die Zeile von stdin\n"
    "\n"
    "Optionen:\n"
    "  --port PORT   Port für Stick-Befehle (ergänzt \"port\", wenn die Argumente ihn nicht nennen)\n"
    "  --demo        startet einen simulierten Stick im Programm; sein Port steht zuerst\n"
    "                in der Liste und wird ohne --port verwendet\n"
    "  --file PATH   beantwortet einen Dateidialog mit PATH\n"
    "  --cancel      bricht einen Dateidialog ab\n"
    "  --json        gibt auch bei lesbaren Befehlen das JSON-Ergebnis aus\n"
    "  -h, --help    zeigt diese Hilfe\n"
    "\n"
    "Exit-Status: 0 Erfolg, 1 der Befehl ist fehlgeschlagen, 2 Aufruf- oder Argumentfehler.\n"
    "Geheimnisse gehören nie auf die Kommandozeile: Argumente mit Passwörtern über \"-\" (stdin) übergeben.\n";

// Dialogs answered from the command line; the CLI has no clipboard or browser.
class CliPlatform final : public platform::Platform {
 public:
  CliPlatform(std::optional<std::string> file, bool cancel) : file_(std::move(file)), cancel_(cancel) {}
  std::optional<std::string> open_file(const platform::FileDialog&) override { return answer(); }
  std::optional<std::string> save_file(const platform::FileDialog&) override { return answer(); }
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
  bool demo = false;
  bool json = false;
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
    } else if (arg == "--demo") {
      options.demo = true;
    } else if (arg == "--json") {
      options.json = true;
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
  Session(const Options& options, std::ostream& out, std::ostream& err)
      : options_(options), out_(out), err_(err), platform_(options.file, options.cancel) {
    context_.platform = &platform_;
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

  std::ostream& out() { return out_; }
  std::ostream& err() { return err_; }

 private:
  const Options& options_;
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
  Session session(*options, out, err);
  if (!session.prepare()) return 1;

  const std::string& command = options->rest.front();
  if (command == "call") return run_call(session, options->rest, in);
  if (command == "send") return run_send(session, options->rest, in);
  if (command == "ports" && options->rest.size() == 1) return run_ports(session, options->json);
  err << "Unbekannter Befehl: " << command << "\n\n" << kUsage;
  return 2;
}

}  // namespace sorvik::cli
