/*
 * Keeps the table of subcommands and builds everything that depends on it: the help texts, the
 * lookup by name, and the suggestion for a mistyped one. A row holds message ids or functions
 * instead of finished text, so wording is looked up when help is printed and follows the language
 * set by then. A name goes through find_subcommand first; if that fails, nearest_subcommand
 * compares it with the rows and unknown_command_message adds its suggestion, if any. Help that was
 * asked for goes to the output stream with status 0, help after a mistake to the error stream with
 * status 2.
 */
#include "cli/commands.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <ostream>
#include <variant>
#include <vector>

#include "base/messages.hpp"
#include "base/version.hpp"
#include "typing/password_generator.hpp"

namespace sorvik::cli {
namespace {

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

// `text` on one line: each line break becomes a space, except after a
// word broken at its hyphen ("Backup-\nPasswort"), which joins up again.
std::string joined(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // In "Backup-\nPasswort" the break follows "p-" and is dropped, giving "Backup-Passwort".
    // After a hyphen that stands alone, as in "a -\nb", it becomes a space. The test for i >= 2
    // keeps both looks back inside the text.
    if (text[i] != '\n') {
      out += text[i];
    } else if (!(i >= 2 && text[i - 1] == '-' && text[i - 2] != ' ')) {
      out += ' ';
    }
  }
  return out;
}

std::string command_list() {
  std::string text;
  for (const Subcommand& row : subcommands()) {
    std::string entry = "  " + std::string(row.name);
    if (const std::string synopsis = synopsis_of(row); !synopsis.empty()) {
      // The width is taken before the entry grows: "  call" is 6 characters, so the synopsis
      // starts at column 7 and its further lines are indented by 7.
      entry += ' ' + indented(synopsis, entry.size() + 1);
    }
    // Synopses are ASCII, so bytes are columns.
    const auto line_start = entry.rfind('\n');
    // Only the last line of a synopsis shares its line with the help text, so only that one is
    // measured; the 1 takes off the line break itself.
    const std::size_t last_line = line_start == std::string::npos ? entry.size() : entry.size() - line_start - 1;
    // At least two spaces must separate the columns. "  call COMMAND [JSON-ARGS|-]" is 28 wide and
    // just fits, since 28 + 2 = 30. The show entry is 32 wide, so its help starts on the next
    // line.
    if (last_line + 2 <= kHelpColumn) {
      entry.append(kHelpColumn - last_line, ' ');
    } else {
      entry += '\n' + std::string(kHelpColumn, ' ');
    }
    text += entry + indented(row.help(), kHelpColumn) + '\n';
  }
  return text;
}

// "Unbekannter Befehl: NAME", and on the next line the command it most likely meant.
std::string unknown_command_message(std::string_view name) {
  std::string text = msg::text(msg::Id::unknown_command, {name}) + '\n';
  if (const auto nearest = nearest_subcommand(name)) text += msg::text(msg::Id::cli_did_you_mean, {*nearest}) + '\n';
  return text;
}

// A help text without values.
template <msg::Id id>
std::string help_text() {
  // The id is a template argument because Subcommand::help is a plain function pointer without
  // parameters: each id gets a function of its own.
  return msg::text(id);
}

std::string generate_help() {
  return msg::text(msg::Id::cli_help_generate, {typing::kMinLength, typing::kMaxLength, typing::kDefaultLength});
}

std::string backup_help() { return msg::text(msg::Id::cli_help_backup, {kMinBackupPassword}); }

std::string check_updates_help() { return msg::text(msg::Id::cli_help_check_updates, {version::kDisplay}); }

}  // namespace

std::span<const Subcommand> subcommands() {
  using msg::Id;
  // The table is static because the returned span, and the pointers find_subcommand hands out,
  // refer into it. A row added here appears in the help, the dispatch and the suggestions at once.
  static const Subcommand table[] = {
      {"call", "COMMAND [JSON-ARGS|-]", help_text<Id::cli_help_call>, run_call},
      {"ports", "", help_text<Id::cli_help_ports>, run_ports},
      {"status", "", help_text<Id::cli_help_status>, run_status},
      {"list", "", help_text<Id::cli_help_list>, run_list},
      {"show", "NAME|--index N [--reveal]", help_text<Id::cli_help_show>, run_show},
      {"add", Id::cli_synopsis_add, help_text<Id::cli_help_add>, run_add},
      {"edit", Id::cli_synopsis_edit, help_text<Id::cli_help_edit>, run_edit},
      {"delete", "NAME|--index N --expect-name NAME [--yes]", help_text<Id::cli_help_delete>, run_delete},
      {"auto", "NAME|--index N --expect-name NAME --on|--off", help_text<Id::cli_help_auto>, run_auto},
      {"generate", Id::cli_synopsis_generate, generate_help, run_generate},
      {"config", "", help_text<Id::cli_help_config>, run_config},
      {"set-layout", "ID", help_text<Id::cli_help_set_layout>, run_set_layout},
      {"set-wipe", "N", help_text<Id::cli_help_set_wipe>, run_set_wipe},
      {"version", "", help_text<Id::cli_help_version>, run_version},
      {"backup", Id::cli_synopsis_backup, backup_help, run_backup},
      {"restore", Id::cli_synopsis_restore, help_text<Id::cli_help_restore>, run_restore},
      {"import-csv", Id::cli_synopsis_import_csv, help_text<Id::cli_help_import_csv>, run_import_csv},
      {"send", "LINE|-", help_text<Id::cli_help_send>, run_send},
      {"flash", Id::cli_synopsis_flash, help_text<Id::cli_help_flash>, run_flash},
      {"check-updates", "[--firmware VERSION] [--app VERSION]", check_updates_help, run_check_updates},
      {"help", Id::cli_synopsis_help, help_text<Id::cli_help_help>, run_help},
  };
  return table;
}

std::string synopsis_of(const Subcommand& row) {
  if (const auto* id = std::get_if<msg::Id>(&row.synopsis)) return msg::text(*id);
  return std::string(std::get<std::string_view>(row.synopsis));
}

const Subcommand* find_subcommand(std::string_view name) {
  const auto rows = subcommands();
  // The match is exact, case included; "List" finds nothing here and is left to
  // nearest_subcommand.
  const auto found = std::ranges::find(rows, name, &Subcommand::name);
  return found == rows.end() ? nullptr : &*found;
}

std::string usage() {
  return msg::text(msg::Id::cli_help_usage) + "\n\n" + msg::text(msg::Id::cli_help_commands) + '\n' + command_list() +
         '\n' + msg::text(msg::Id::cli_help_options) + '\n' + msg::text(msg::Id::cli_help_option_list) + "\n\n" +
         msg::text(msg::Id::cli_help_exit_status) + '\n';
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  // Three rows of the table: a swap looks two rows back.
  std::vector<std::size_t> before(b.size() + 1);
  std::vector<std::size_t> last(b.size() + 1);
  std::vector<std::size_t> row(b.size() + 1);
  // Turning an empty start of `a` into j characters of `b` takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      // The three ways to get here are deleting from `a`, inserting from `b`, and replacing, which
      // costs nothing if the characters match.
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
      // For "lsit" and "list", at i = 3 and j = 3 the pairs "si" and "is" cross, so the cost is
      // before[1] + 1 = 1, where two replacements would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) row[j] = std::min(row[j], before[j - 2] + 1);
    }
    // The two swaps move each row back by one; the oldest becomes `row` and is overwritten in the
    // next round.
    std::swap(before, last);
    std::swap(last, row);
  }
  // After the swaps the newest row is in `last`. If `a` is empty the loop never ran, and this is
  // the starting row's b.size().
  return last[b.size()];
}

std::optional<std::string_view> nearest_subcommand(std::string_view name) {
  // An empty name would be the start of every command, and typed.size() - 1 below would wrap
  // around.
  if (name.empty() || find_subcommand(name) != nullptr) return std::nullopt;
  // A letter's case is a slip like any other.
  std::string typed(name);
  // The parameter is unsigned char because tolower is undefined for negative values, which bytes
  // outside ASCII can have as plain char.
  std::ranges::transform(typed, typed.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::vector<std::string_view> starts;
  for (const Subcommand& row : subcommands()) {
    if (row.name.starts_with(typed)) starts.push_back(row.name);
  }
  // "gen" fits only generate and is settled here without counting edits; "set-" fits two commands
  // and gets no suggestion.
  if (starts.size() == 1) return starts.front();
  // Several commands start so: a guess among them would mislead.
  if (!starts.empty()) return std::nullopt;
  // At most two slips, and at least one of the typed characters right.
  std::size_t best = std::min<std::size_t>(2, typed.size() - 1);
  std::optional<std::string_view> nearest;
  bool tie = false;
  for (const Subcommand& row : subcommands()) {
    const std::size_t distance = edit_distance(typed, row.name);
    if (distance > best) continue;
    // `best` starts as a limit, not as a distance found, so the first row to reach it must be
    // taken even when it is equal. A strictly closer row later also clears a tie between farther
    // ones.
    if (!nearest || distance < best) {
      nearest = row.name;
      best = distance;
      tie = false;
    } else {
      tie = true;
    }
  }
  if (tie) return std::nullopt;
  return nearest;
}

int unknown_command(std::ostream& err, std::string_view name) {
  err << unknown_command_message(name) << '\n' << usage();
  return 2;
}

std::string subcommand_usage(const Subcommand& row) {
  std::string text = msg::text(msg::Id::cli_help_command_usage, {row.name});
  if (const std::string synopsis = synopsis_of(row); !synopsis.empty()) text += ' ' + joined(synopsis);
  return text + "\n\n" + joined(row.help()) + '\n';
}

int run_help(Session& session, const std::vector<std::string>& rest) {
  // rest[0] is "help" itself, so one element means no command was named.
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
  session.err() << unknown_command_message(rest[1]) << '\n'
                << msg::text(msg::Id::cli_help_commands) << '\n'
                << command_list();
  return 2;
}

}  // namespace sorvik::cli
