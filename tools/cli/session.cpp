#include "cli/session.hpp"

#include <algorithm>
#include <iostream>

#include "cli/terminal.hpp"

namespace sorvik::cli {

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

std::expected<bridge::Json, int> Session::call(std::string_view name, bridge::Json args) {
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

std::expected<std::string, int> Session::read_password(const std::string& label, bool confirm) {
  return cli::read_password(in_, err_, {.label = label, .from_stdin = options_.password_stdin, .confirm = confirm});
}

bool Session::interactive() const { return is_terminal(in_); }

int print_json_or(Session& session, const bridge::Json& result, const std::function<void()>& readable) {
  if (session.options().json) {
    session.out() << result.dump(2) << '\n';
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
