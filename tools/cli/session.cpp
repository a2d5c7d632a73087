#include "cli/session.hpp"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <string_view>

#include "cli/terminal.hpp"

namespace sorvik::cli {

namespace {

// Global options that take a value, and where the value goes.
struct ValuedOption {
  std::string_view name;
  void (*store)(Options& options, std::string value);
};
constexpr ValuedOption kValued[] = {
    {"--port", [](Options& o, std::string v) { o.port = std::move(v); }},
    {"--file", [](Options& o, std::string v) { o.file = std::move(v); }},
    {"--drive-root", [](Options& o, std::string v) { o.drive_roots.push_back(std::move(v)); }},
    {"--base-url", [](Options& o, std::string v) { o.base_url = std::move(v); }},
    {"--cacert", [](Options& o, std::string v) { o.cacert = std::move(v); }},
};

struct FlagOption {
  std::string_view name;
  bool Options::*flag;
};
constexpr FlagOption kFlags[] = {
    {"--cancel", &Options::cancel},
    {"--demo", &Options::demo},
    {"--json", &Options::json},
    {"--password-stdin", &Options::password_stdin},
};

}  // namespace

std::expected<Options, UsageError> parse_options(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (const auto* valued = std::ranges::find(kValued, arg, &ValuedOption::name); valued != std::end(kValued)) {
      if (i + 1 >= args.size()) return std::unexpected(UsageError{arg + " braucht einen Wert."});
      valued->store(options, args[++i]);
    } else if (const auto* flag = std::ranges::find(kFlags, arg, &FlagOption::name); flag != std::end(kFlags)) {
      options.*(flag->flag) = true;
    } else if (arg == "--version" && options.rest.empty()) {
      options.version = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-" && options.rest.empty()) {
      return std::unexpected(UsageError{"Unbekannte Option: " + arg});
    } else {
      options.rest.push_back(arg);
    }
  }
  if (options.file && options.cancel) return std::unexpected(UsageError{"--file und --cancel schließen sich aus."});
  return options;
}

std::expected<void, std::string> CliPlatform::set_clipboard_text(const std::string&) {
  return std::unexpected(std::string("In der Kommandozeile gibt es keine Zwischenablage."));
}

std::expected<std::optional<std::string>, std::string> CliPlatform::clipboard_text() {
  return std::unexpected(std::string("In der Kommandozeile gibt es keine Zwischenablage."));
}

std::expected<void, std::string> CliPlatform::open_uri(const std::string&) {
  return std::unexpected(std::string("In der Kommandozeile wird kein Browser geöffnet."));
}

Session::Session(const Options& options, std::istream& in, std::ostream& out, std::ostream& err)
    : options_(options), in_(in), out_(out), err_(err), platform_(options.file, options.cancel) {
  context_.platform = &platform_;
  context_.drive_roots = options.drive_roots;
  context_.update_base_url = options.base_url.value_or("");
  context_.update_ca_file = options.cacert.value_or("");
}

void Session::show_progress_on(std::ostream& terminal) {
  progress_ = std::make_unique<ProgressLine>(terminal, stderr_columns);
}

bool Session::prepare() {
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

std::optional<std::string> Session::default_port() const {
  if (options_.port) return options_.port;
  if (demo_) return demo_->port_entry().port_name;
  return std::nullopt;
}

std::expected<bridge::Json, int> Session::call(std::string_view name, bridge::Json args, bool show_progress) {
  if (args.is_object() && !args.contains("port")) {
    if (auto port = default_port()) args["port"] = *port;
  }
  bridge::CallOptions options;
  if (show_progress && progress_) {
    options.progress = [this](const progress::Progress& step) { progress_->show(progress_label(step)); };
  }
  auto result = bridge::dispatch(context_, name, args, options);
  if (progress_) progress_->erase();
  // The same rule as the window's: a password in the arguments goes once used.
  if (const auto* command = bridge::find_command(name); command != nullptr && command->carries_secret) {
    bridge::wipe_strings(args);
  }
  if (!result) {
    report_failure(result.error().message);
    return std::unexpected(result.error().kind == bridge::ErrorKind::operation ? 1 : 2);
  }
  return std::move(*result);
}

void Session::report_failure(std::string_view message) {
  err_ << message << '\n';
  if (const auto hint = failure_hint(message)) err_ << *hint << '\n';
}

std::expected<std::string, int> Session::read_password(const std::string& label, bool confirm) {
  return cli::read_password(in_, err_, {.label = label, .from_stdin = options_.password_stdin, .confirm = confirm});
}

bool Session::interactive() const { return is_terminal(in_); }

std::string progress_label(const progress::Progress& step) {
  const auto counted = [&](std::string_view label) {
    return std::string(label) + ": " + std::to_string(step.done) + '/' + std::to_string(step.total);
  };
  switch (step.phase) {
    case progress::Phase::accounts_read: return counted("Konten gelesen");
    case progress::Phase::accounts_written: return counted("Konten geschrieben");
    case progress::Phase::lines: return counted("Zeilen");
    case progress::Phase::restarting: return "Neustart in den Bootloader …";
    case progress::Phase::waiting_for_drive: return "Warte auf das Laufwerk RP2350 …";
    case progress::Phase::copying: return "Kopiere die Firmware …";
  }
  return {};
}

std::optional<std::string_view> failure_hint(std::string_view message) {
  // The port layer's words for an open(2) refused with EACCES.
  if (message.starts_with("Verbindung zu ") && message.ends_with(" fehlgeschlagen: Permission denied")) {
    return "Hinweis: Für serielle Ports braucht der Benutzer die Gruppe dialout "
           "(sudo usermod -aG dialout $USER, danach ab- und wieder anmelden).";
  }
  return std::nullopt;
}

std::string json_output(const bridge::Json& result) {
  return terminal_json(result.dump(2, ' ', false, bridge::Json::error_handler_t::replace));
}

int print_json_or(Session& session, const bridge::Json& result, const std::function<void()>& readable) {
  if (session.options().json) {
    session.out() << json_output(result) << '\n';
  } else {
    readable();
  }
  return 0;
}

bool SubOptions::has(std::string_view flag) const { return std::ranges::find(flags, flag) != flags.end(); }

std::optional<std::string> SubOptions::value(std::string_view key) const {
  for (const auto& [k, v] : values) {
    if (k == key) return v;
  }
  return std::nullopt;
}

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

}  // namespace sorvik::cli
