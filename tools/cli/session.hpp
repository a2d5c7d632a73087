#pragma once
// What every subcommand works with: the global options, the bridge context
// they set up, and the choice between readable and JSON output.

#include <expected>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/messages.hpp"
#include "base/progress.hpp"
#include "cli/terminal.hpp"
#include "lib/bridge.hpp"
#include "lib/demo.hpp"

namespace sorvik::cli {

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
  bool version = false;           // --version before the subcommand
  std::optional<msg::Lang> lang;  // --lang
  std::vector<std::string> rest;  // the subcommand and its arguments
};

// The language of all the run prints: --lang; otherwise German for the
// bridge's interface for scripts (call, --json), whose texts a script may
// read; otherwise the environment's (LC_ALL, LC_MESSAGES, LANG).
[[nodiscard]] msg::Lang output_language(const Options& options);

struct UsageError {
  std::string message;
  msg::Lang lang = msg::Lang::de;  // the message's, for the help printed after it
};

// Global options may stand anywhere; an unknown one only before the subcommand
// is an error, after it the subcommand judges its own. --version counts only
// before the subcommand: after it, it is the subcommand's argument. The error
// is in the language the whole command line asks for.
[[nodiscard]] std::expected<Options, UsageError> parse_options(const std::vector<std::string>& args);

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
  std::expected<void, std::string> set_clipboard_text(const std::string&) override;
  std::expected<std::optional<std::string>, std::string> clipboard_text() override;
  std::expected<void, std::string> open_uri(const std::string&) override;

 private:
  std::optional<std::string> answer() const {
    if (cancel_) return std::nullopt;
    return file_;
  }
  std::optional<std::string> file_;
  bool cancel_;
};

class Session {
 public:
  Session(const Options& options, std::istream& in, std::ostream& out, std::ostream& err);

  // Starts the demo stick if asked; false (message printed) if it fails.
  [[nodiscard]] bool prepare();

  [[nodiscard]] std::optional<std::string> default_port() const;

  // Long runs show their progress on `terminal` (the real stderr, which is a
  // terminal); without this call they show none.
  void show_progress_on(std::ostream& terminal);

  // Runs one bridge command; prints the message and returns the exit status
  // on failure. With `show_progress`, a long run's progress is on the status
  // line while it lasts, erased before anything else is printed.
  [[nodiscard]] std::expected<bridge::Json, int> call(std::string_view name, bridge::Json args,
                                                      bool show_progress = false);

  // A failed operation's message on stderr, with a hint where one helps.
  void report_failure(std::string_view message);

  // The keyboard layout the stick reports in its configuration; nothing,
  // and no message, without a port or when it does not answer: its callers
  // only warn.
  [[nodiscard]] std::optional<std::string> stick_layout();

  // The language of everything this run prints.
  [[nodiscard]] msg::Lang language() const { return language_; }

  // A subcommand that names its file answers the command's dialog with it.
  void answer_dialogs_with(std::string file) { platform_.answer_with(std::move(file)); }

  // Which password a prompt asks for.
  enum class PasswordFor { account, backup };

  // The password from stdin's first line (--password-stdin) or a hidden prompt;
  // the exit status if there is none.
  [[nodiscard]] std::expected<std::string, int> read_password(PasswordFor what = PasswordFor::account,
                                                              bool confirm = true);

  std::istream& in() { return in_; }
  std::ostream& out() { return out_; }
  std::ostream& err() { return err_; }
  const Options& options() const { return options_; }
  // Prompts and hidden input need the real terminal, never a redirected stream.
  [[nodiscard]] bool interactive() const;

 private:
  const Options& options_;
  msg::Lang language_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  CliPlatform platform_;
  bridge::Context context_;
  std::unique_ptr<demo::DemoStick> demo_;
  std::unique_ptr<ProgressLine> progress_;
};

// The status line's text for one step of a long run. The runs report from
// their own thread: the language comes with the call.
[[nodiscard]] std::string progress_label(const progress::Progress& step, msg::Lang lang);

// A line that tells how to get past a failure, for a message that calls
// for one: a serial port the user may not open.
[[nodiscard]] std::optional<std::string> failure_hint(std::string_view message);

// `result` as JSON for stdout: indented, with what a terminal acts on
// escaped. Text that is not UTF-8 (a file name from a Latin-1 system) has
// U+FFFD for its bad bytes; a plain dump would throw and end the program.
[[nodiscard]] std::string json_output(const bridge::Json& result);

// Prints `result` as JSON with --json, otherwise runs `readable`; returns 0.
int print_json_or(Session& session, const bridge::Json& result, const std::function<void()>& readable);

// Options of one subcommand: flags, and options that take a value.
struct SubOptions {
  std::vector<std::string> positional;
  std::vector<std::string> flags;
  std::vector<std::pair<std::string, std::string>> values;

  [[nodiscard]] bool has(std::string_view flag) const;
  [[nodiscard]] std::optional<std::string> value(std::string_view key) const;
};

// Parses `rest` (the subcommand's name first) against the flags and valued
// options it accepts and the number of positional arguments it needs (up
// to `optional` more may follow); on a mismatch, the message in the run's
// language.
[[nodiscard]] std::expected<SubOptions, std::string> parse_sub_options(const std::vector<std::string>& rest,
                                                                       std::initializer_list<std::string_view> flags,
                                                                       std::initializer_list<std::string_view> valued,
                                                                       std::size_t positional,
                                                                       std::size_t optional = 0);

// parse_sub_options; on a mismatch a usage error.
[[nodiscard]] std::expected<SubOptions, int> sub_options(Session& session, const std::vector<std::string>& rest,
                                                         std::initializer_list<std::string_view> flags,
                                                         std::initializer_list<std::string_view> valued,
                                                         std::size_t positional, std::size_t optional = 0);

// Prints `message`, a blank line and the usage of the subcommand `rest`
// starts with; returns exit status 2.
int usage_error(Session& session, const std::vector<std::string>& rest, std::string_view message);

}  // namespace sorvik::cli
