#pragma once
// The subcommands of sorvik-cli: one table that both the help text and the
// dispatch read, and the functions its rows run.

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "backup/password_policy.hpp"
#include "cli/session.hpp"

namespace sorvik::cli {

// `rest` is the subcommand's name followed by its arguments; returns the exit status.
using RunSubcommand = int (*)(Session& session, const std::vector<std::string>& rest);

struct Subcommand {
  std::string_view name;
  // The arguments after the name; a further line starts under the first
  // argument. Names, options and values alone stand as they are; a synopsis
  // with a word to translate (BENUTZER, USER) is a catalogue entry.
  std::variant<std::string_view, msg::Id> synopsis;
  // One or more lines for the help's second column, in the run's language.
  std::string (*help)();
  RunSubcommand run;
};

// The row's synopsis in the run's language.
[[nodiscard]] std::string synopsis_of(const Subcommand& row);

// The floor for a new backup password, in characters, as the help names it.
inline constexpr std::size_t kMinBackupPassword = backup::kMinBackupPasswordLength;

// A yes to a question asked in `lang` (j/ja in German, y/yes in English).
[[nodiscard]] bool agreed(std::string_view answer, msg::Lang lang);

// In the order the help lists them.
[[nodiscard]] std::span<const Subcommand> subcommands();
[[nodiscard]] const Subcommand* find_subcommand(std::string_view name);

// The whole help text in the run's language, its command list built from subcommands().
[[nodiscard]] std::string usage();

// The number of single-character insertions, deletions, substitutions and
// swaps of neighbours that turn `a` into `b`.
[[nodiscard]] std::size_t edit_distance(std::string_view a, std::string_view b);

// The subcommand a mistyped `name` most likely meant: the only one it is the
// start of, else the only nearest within two edits that leave a character of
// it standing. Nothing for an exact name, several starts or a tie.
[[nodiscard]] std::optional<std::string_view> nearest_subcommand(std::string_view name);

// Prints the message, a suggestion if one is near, and the help for a name
// no row accepts; returns exit status 2.
int unknown_command(std::ostream& err, std::string_view name);

// One subcommand's help: its call on one line, a blank line, its help text.
[[nodiscard]] std::string subcommand_usage(const Subcommand& row);

// "help [COMMAND]": the whole help, or one subcommand's. Needs no stick.
int run_help(Session& session, const std::vector<std::string>& rest);

// commands_stick.cpp: the bridge and the stick's link and settings.
int run_call(Session& session, const std::vector<std::string>& rest);
int run_send(Session& session, const std::vector<std::string>& rest);
int run_ports(Session& session, const std::vector<std::string>& rest);
int run_status(Session& session, const std::vector<std::string>& rest);
int run_config(Session& session, const std::vector<std::string>& rest);
int run_set_layout(Session& session, const std::vector<std::string>& rest);
int run_set_wipe(Session& session, const std::vector<std::string>& rest);
int run_version(Session& session, const std::vector<std::string>& rest);

// commands_accounts.cpp: the accounts on the stick, and passwords for them.
int run_list(Session& session, const std::vector<std::string>& rest);
int run_show(Session& session, const std::vector<std::string>& rest);
int run_add(Session& session, const std::vector<std::string>& rest);
int run_edit(Session& session, const std::vector<std::string>& rest);
int run_delete(Session& session, const std::vector<std::string>& rest);
// Turns an account's auto-type on or off.
int run_auto(Session& session, const std::vector<std::string>& rest);
// Needs no stick; with --safe and a port it asks the stick for its layout.
int run_generate(Session& session, const std::vector<std::string>& rest);

// commands_files.cpp: files read or written and the outside world.
int run_backup(Session& session, const std::vector<std::string>& rest);
int run_restore(Session& session, const std::vector<std::string>& rest);
int run_import_csv(Session& session, const std::vector<std::string>& rest);
int run_flash(Session& session, const std::vector<std::string>& rest);
int run_check_updates(Session& session, const std::vector<std::string>& rest);

}  // namespace sorvik::cli
