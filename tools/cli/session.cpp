/*
 * Turns the command line into Options and gives the subcommands a Session through which they reach
 * the bridge. parse_options takes out the global options and leaves the subcommand with its own
 * arguments in rest, which parse_sub_options reads later. A Session built from the Options holds
 * the bridge context, language and streams; with --demo, prepare() has to run before the first
 * call so that the demo's port and drive are known. Session::call adds the port, shows progress,
 * wipes secrets and turns errors into exit codes: 1 for a failed operation, 2 for other errors.
 */
#include "cli/session.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <iterator>
#include <string_view>

#include "cli/commands.hpp"
#include "cli/terminal.hpp"

namespace sorvik::cli {

namespace {

// Global options that take a value, and where the value goes.
struct ValuedOption {
  std::string_view name;
  void (*store)(Options& options, std::string value);
};
// --drive-root appends, so it can be repeated to name several roots. The others overwrite, so the
// last one given counts. The lambdas capture nothing, which lets them convert to plain function
// pointers.
constexpr ValuedOption kValued[] = {
    {"--port", [](Options& o, std::string v) { o.port = std::move(v); }},
    {"--file", [](Options& o, std::string v) { o.file = std::move(v); }},
    {"--drive-root", [](Options& o, std::string v) { o.drive_roots.push_back(std::move(v)); }},
    {"--base-url", [](Options& o, std::string v) { o.base_url = std::move(v); }},
    {"--cacert", [](Options& o, std::string v) { o.cacert = std::move(v); }},
};

struct FlagOption {
  std::string_view name;
  // Points to a bool member of Options, so one line of parse_options can set whichever flag was
  // matched.
  bool Options::*flag;
};
constexpr FlagOption kFlags[] = {
    {"--cancel", &Options::cancel},
    {"--demo", &Options::demo},
    {"--json", &Options::json},
    {"--password-stdin", &Options::password_stdin},
};

}  // namespace

// An explicit --lang wins. Without one, --json and call get German whatever the environment says,
// so their messages do not change from one machine to another.
msg::Lang output_language(const Options& options) {
  if (options.lang) return *options.lang;
  if (options.json || (!options.rest.empty() && options.rest.front() == "call")) return msg::Lang::de;
  return msg::environment_language();
}

// Options in kValued and kFlags, and --lang, are recognised even after the subcommand. "backup
// --out f --json" sets json and leaves "backup", "--out", "f" in rest.
std::expected<Options, UsageError> parse_options(const std::vector<std::string>& args) {
  Options options;
  // The first mistake is told, but the line is read to its end: a --lang
  // after the mistake still chooses the language it is told in.
  std::function<std::string()> mistake;
  // Keeps a function rather than finished text, because the language may not be known yet. Later
  // mistakes are dropped.
  const auto note = [&](std::function<std::string()> message) {
    if (!mistake) mistake = std::move(message);
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takes_value =
        arg == "--lang" || std::ranges::find(kValued, arg, &ValuedOption::name) != std::end(kValued);
    // Tested before the branches that read args[++i], so those stay within the list.
    if (takes_value && i + 1 >= args.size()) {
      note([arg] { return msg::text(msg::Id::cli_option_needs_value, {arg}); });
    } else if (arg == "--lang") {
      const std::string& value = args[++i];
      if (const auto lang = msg::parse_language(value)) {
        options.lang = lang;
      } else {
        note([value] { return msg::text(msg::Id::cli_unknown_language, {value}); });
      }
    } else if (takes_value) {
      // The search cannot come back empty: takes_value is true and --lang was handled above.
      std::ranges::find(kValued, arg, &ValuedOption::name)->store(options, args[++i]);
    } else if (const auto* flag = std::ranges::find(kFlags, arg, &FlagOption::name); flag != std::end(kFlags)) {
      options.*(flag->flag) = true;
    } else if (arg == "--version" && options.rest.empty()) {
      // Counts just before the subcommand. After it, --version falls through to rest and is left
      // to the subcommand's parser.
      options.version = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-" && options.rest.empty()) {
      // Applies before the subcommand; later unknown options go to rest, where parse_sub_options
      // judges them. A lone "-" is an ordinary argument.
      note([arg] { return msg::text(msg::Id::cli_unknown_option, {arg}); });
    } else {
      options.rest.push_back(arg);
    }
  }
  // Checked after the loop, so the order of the two options does not matter.
  if (options.file && options.cancel) {
    note([] { return msg::text(msg::Id::cli_options_exclusive, {"--file", "--cancel"}); });
  }
  if (mistake) {
    const msg::Lang lang = output_language(options);
    // Has to be alive while mistake() runs, since msg::text builds the message in the language set
    // here.
    const msg::LanguageScope language(lang);
    return std::unexpected(UsageError{mistake(), lang});
  }
  return options;
}

// There is no clipboard here, so both clipboard methods return an error instead of pretending to
// succeed or handing back an empty value.
std::expected<void, std::string> CliPlatform::set_clipboard_text(const std::string&) {
  return std::unexpected(msg::text(msg::Id::cli_no_clipboard));
}

std::expected<std::optional<std::string>, std::string> CliPlatform::clipboard_text() {
  return std::unexpected(msg::text(msg::Id::cli_no_clipboard));
}

std::expected<void, std::string> CliPlatform::open_uri(const std::string&) {
  return std::unexpected(msg::text(msg::Id::cli_no_browser));
}

Session::Session(const Options& options, std::istream& in, std::ostream& out, std::ostream& err)
    : options_(options),
      language_(output_language(options)),
      in_(in),
      out_(out),
      err_(err),
      platform_(options.file, options.cancel) {
  // Points into this same object, so the context is valid only while the Session exists and stays
  // where it is.
  context_.platform = &platform_;
  context_.drive_roots = options.drive_roots;
  context_.update_base_url = options.base_url.value_or("");
  context_.update_ca_file = options.cacert.value_or("");
}

// Until this is called progress_ is null, and call() shows no progress even when asked to.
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
  // Kept in the session because default_port() reads the port from it. Without prepare(), --demo
  // has no effect on calls.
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

// Returns the bridge's result, or the exit code after the error has been printed. args is taken by
// value because a port is added to it and its strings may be wiped.
std::expected<bridge::Json, int> Session::call(std::string_view name, bridge::Json args, bool show_progress) {
  // A port already in the arguments is kept. Otherwise the default is added without asking whether
  // the command takes one; the command's argument list matters only when there is no default.
  if (args.is_object() && !args.contains("port")) {
    if (auto port = default_port()) {
      args["port"] = *port;
    } else if (const auto* command = bridge::find_command(name);
               command != nullptr &&
               std::ranges::find(command->args, "port", &bridge::ArgSpec::key) != command->args.end() &&
               options_.rest.front() != "call") {
      // The bridge would name its own argument; a person needs the option.
      err_ << msg::text(msg::Id::cli_needs_port) << '\n';
      return std::unexpected(2);
    }
  }
  progress::ProgressFn progress;
  if (show_progress && progress_) {
    // The language is passed on explicitly, so the label does not depend on the one msg::text
    // would use at that moment.
    progress = [this, lang = language_](const progress::Progress& step) {
      progress_->show(progress_label(step, lang));
    };
  }
  auto result =
      bridge::dispatch(context_, name, args, bridge::CallOptions{.lang = language_, .progress = progress, .stop = {}});
  // Cleared before anything else is printed, so neither an error nor the result lands on the
  // progress line.
  if (progress_) progress_->erase();
  // The same rule as the window's: a password in the arguments goes once used.
  if (const auto* command = bridge::find_command(name); command != nullptr && command->carries_secret) {
    // Runs before the result is looked at, so a failed call wipes its arguments too.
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

std::expected<std::string, int> Session::read_password(PasswordFor what, bool confirm) {
  const bool backup = what == PasswordFor::backup;
  return cli::read_password(
      in_, err_,
      {.label = msg::text(backup ? msg::Id::cli_backup_password : msg::Id::cli_password),
       .repeat_label = msg::text(backup ? msg::Id::cli_backup_password_repeat : msg::Id::cli_password_repeat),
       .from_stdin = options_.password_stdin,
       .confirm = confirm});
}

// Goes to the bridge directly instead of through call(), so a failure prints nothing. No port, a
// failed call and a missing or non-string layout all give nullopt.
std::optional<std::string> Session::stick_layout() {
  const auto port = default_port();
  if (!port) return std::nullopt;
  const auto config = bridge::dispatch(context_, "get_stick_config", bridge::Json{{"port", *port}},
                                       bridge::CallOptions{.lang = language_, .progress = {}, .stop = {}});
  if (!config || !config->is_object() || !config->contains("layout") || !(*config)["layout"].is_string()) {
    return std::nullopt;
  }
  return (*config)["layout"].get<std::string>();
}

// Judged by the input alone, so redirected output does not matter. run_flash relies on it to
// demand --yes when nobody can answer.
bool Session::interactive() const { return is_terminal(in_); }

std::string progress_label(const progress::Progress& step, msg::Lang lang) {
  const auto counted = [&](msg::Id id) { return msg::text_in(lang, id, {step.done, step.total}); };
  switch (step.phase) {
    case progress::Phase::accounts_read: return counted(msg::Id::cli_progress_accounts_read);
    case progress::Phase::accounts_written: return counted(msg::Id::cli_progress_accounts_written);
    case progress::Phase::lines: return counted(msg::Id::cli_progress_lines);
    case progress::Phase::restarting: return msg::text_in(lang, msg::Id::cli_progress_restarting);
    case progress::Phase::waiting_for_drive: return msg::text_in(lang, msg::Id::cli_progress_waiting_for_drive);
    case progress::Phase::copying: return msg::text_in(lang, msg::Id::cli_progress_copying);
  }
  // Reached only when the phase matches none of the cases above.
  return {};
}

std::optional<std::string> failure_hint(std::string_view message) {
  // An open(2) of the port refused with EACCES: the port layer names the
  // port's path and ends with the system's reason, whatever the language
  // of the words around them. The messages about files that reach the CLI
  // name no path: the dialog chose it.
  const std::string reason = std::string(": ") + std::strerror(EACCES);
  // For example, "Port /dev/ttyACM0: Permission denied" gets the hint where that is the system's
  // text for EACCES. Without a " /" before the reason there is none. Testing the ending first
  // keeps the subtraction from wrapping.
  if (message.ends_with(reason) &&
      message.substr(0, message.size() - reason.size()).find(" /") != std::string_view::npos) {
    return msg::text(msg::Id::cli_dialout_hint);
  }
  return std::nullopt;
}

std::string json_output(const bridge::Json& result) {
  // Indents by two spaces and leaves non-ASCII characters unescaped. Invalid UTF-8 is replaced,
  // where the default handler would throw.
  return terminal_json(result.dump(2, ' ', false, bridge::Json::error_handler_t::replace));
}

// Returns 0 so that a command can end with it. run_restore ignores that value because its exit
// code depends on the lines of the result.
int print_json_or(Session& session, const bridge::Json& result, const std::function<void()>& readable) {
  if (session.options().json) {
    session.out() << json_output(result) << '\n';
  } else {
    readable();
  }
  return 0;
}

bool SubOptions::has(std::string_view flag) const { return std::ranges::find(flags, flag) != flags.end(); }

// The first occurrence wins: "--out a --out b" gives "a", unlike the global options, where the
// last one counts.
std::optional<std::string> SubOptions::value(std::string_view key) const {
  for (const auto& [k, v] : values) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::expected<SubOptions, std::string> parse_sub_options(const std::vector<std::string>& rest,
                                                         std::initializer_list<std::string_view> flags,
                                                         std::initializer_list<std::string_view> valued,
                                                         std::size_t positional, std::size_t optional) {
  SubOptions parsed;
  // Starts at 1 because rest[0] is the subcommand's name, which the messages below use.
  for (std::size_t i = 1; i < rest.size(); ++i) {
    const std::string& arg = rest[i];
    if (std::ranges::find(valued, arg) != valued.end()) {
      if (i + 1 >= rest.size()) return std::unexpected(msg::text(msg::Id::cli_option_needs_value, {arg}));
      // The next word is taken whatever it looks like, even if it begins with "--".
      parsed.values.emplace_back(arg, rest[++i]);
    } else if (std::ranges::find(flags, arg) != flags.end()) {
      parsed.flags.push_back(arg);
    } else if (arg.starts_with("--")) {
      return std::unexpected(msg::text(msg::Id::cli_unknown_option_for, {rest[0], arg}));
    } else {
      parsed.positional.push_back(arg);
    }
  }
  if (parsed.positional.size() < positional || parsed.positional.size() > positional + optional) {
    return std::unexpected(msg::text(msg::Id::cli_argument_count, {rest[0], positional + optional}));
  }
  return parsed;
}

std::expected<SubOptions, int> sub_options(Session& session, const std::vector<std::string>& rest,
                                           std::initializer_list<std::string_view> flags,
                                           std::initializer_list<std::string_view> valued, std::size_t positional,
                                           std::size_t optional) {
  auto parsed = parse_sub_options(rest, flags, valued, positional, optional);
  if (!parsed) return std::unexpected(usage_error(session, rest, parsed.error()));
  return std::move(*parsed);
}

int usage_error(Session& session, const std::vector<std::string>& rest, std::string_view message) {
  session.err() << message << '\n';
  if (const Subcommand* row = find_subcommand(rest.front())) {
    session.err() << '\n' << subcommand_usage(*row);
  } else {
    session.err() << msg::text(msg::Id::cli_see_help) << '\n';
  }
  return 2;
}

}  // namespace sorvik::cli
