// The accounts on the stick: listed, shown, added, changed, deleted; and
// passwords made for them.
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <utility>

#include "base/messages.hpp"
#include "base/secret.hpp"
#include "base/text.hpp"
#include "cli/commands.hpp"
#include "cli/terminal.hpp"
#include "serial/accounts.hpp"
#include "serial/parse.hpp"
#include "typing/password_generator.hpp"
#include "typing/typing_risk.hpp"

namespace sorvik::cli {
namespace {

std::expected<int, int> index_argument(Session& session, const std::string& text) {
  // The limit of 255 matches the std::uint8_t in which entries_of keeps a slot's index. A bad
  // number is a usage error, so the failure value is exit status 2.
  const auto index = serial::parse_decimal(text, 255);
  if (!index) {
    session.err() << msg::text(msg::Id::cli_invalid_index, {text}) << '\n';
    return std::unexpected(2);
  }
  return static_cast<int>(*index);
}

// How the command line names the account a subcommand acts on: by NAME, or
// by --index N, which a change must pair with --expect-name NAME, since the
// stick renumbers its slots after every change.
struct AccountArgument {
  // After account_argument exactly one of `name` and `index` is set, and select_account relies on
  // it: without an index it reads the name unchecked. `expect_name` may accompany either.
  std::optional<std::string> name;
  std::optional<int> index;
  std::optional<std::string> expect_name;
};

// Checked before anything is sent; a mistake is a usage error.
std::expected<AccountArgument, int> account_argument(Session& session, const std::vector<std::string>& rest,
                                                     const SubOptions& opts, bool changing) {
  AccountArgument argument;
  argument.expect_name = opts.value("--expect-name");
  if (const auto index = opts.value("--index")) {
    // A NAME beside --index is refused rather than ignored, as the two could mean different
    // accounts.
    if (!opts.positional.empty()) {
      return std::unexpected(
          usage_error(session, rest, msg::text(msg::Id::cli_options_exclusive, {opts.positional[0], "--index"})));
    }
    auto parsed = index_argument(session, *index);
    if (!parsed) return std::unexpected(parsed.error());
    argument.index = *parsed;
    // Only run_show passes false for `changing`, so it alone accepts an index by itself. "delete
    // --index 3" is refused, "show --index 3" is not.
    if (changing && !argument.expect_name) {
      return std::unexpected(usage_error(session, rest, msg::text(msg::Id::cli_index_needs_expect_name, {rest[0]})));
    }
    return argument;
  }
  if (opts.positional.empty()) {
    return std::unexpected(usage_error(session, rest, msg::text(msg::Id::cli_needs_account, {rest[0]})));
  }
  argument.name = opts.positional[0];
  return argument;
}

std::vector<serial::AccountEntry> entries_of(const bridge::Json& listed) {
  std::vector<serial::AccountEntry> entries;
  // Every entry must carry index, name and auto_type; none of them is checked here.
  for (const auto& entry : listed) {
    entries.push_back(
        {entry["index"].get<std::uint8_t>(), entry["name"].get<std::string>(), entry["auto_type"].get<bool>()});
  }
  return entries;
}

bool all_digits(std::string_view text) {
  // The test for empty is needed because all_of is true for a text without characters.
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The account as listed now, and the whole list (for the duplicate check).
struct Selected {
  serial::AccountEntry account;
  std::vector<serial::AccountEntry> listed;
};

// Reads the stick's list and finds the account the arguments mean. A slot
// that no longer holds the expected name is the stale list's refusal.
std::expected<Selected, int> select_account(Session& session, const AccountArgument& argument) {
  // The error of a call is already an exit status and is passed on as it is.
  auto result = session.call("list_accounts", bridge::Json::object());
  if (!result) return std::unexpected(result.error());
  Selected selected;
  selected.listed = entries_of(*result);
  if (argument.index) {
    const auto found = std::ranges::find(selected.listed, *argument.index, &serial::AccountEntry::index);
    // An empty slot has two meanings. Without --expect-name the index was simply wrong; with it,
    // an account was expected there, so the case falls through to the refusal for a changed list.
    if (found == selected.listed.end() && !argument.expect_name) {
      session.err() << msg::text(msg::Id::cli_no_such_account, {*argument.index}) << '\n';
      return std::unexpected(1);
    }
    // The order matters: `found` may be dereferenced only after the test against end(). With
    // "--index 3 --expect-name Mail", a slot 3 that now holds "Bank" is refused here, so the
    // command does not act on the wrong account.
    if (found == selected.listed.end() || (argument.expect_name && found->name != *argument.expect_name)) {
      session.report_failure(msg::text(msg::Id::list_changed));
      return std::unexpected(1);
    }
    selected.account = *found;
    return selected;
  }
  auto found = serial::find_account(selected.listed, *argument.name);
  if (!found) {
    // "delete 2" meant the second slot: by name it is nobody, so say how
    // a slot is named rather than guess.
    if (all_digits(*argument.name) && msg::identify(found.error()) == msg::Id::account_not_found) {
      session.err() << msg::text(msg::Id::cli_bare_number, {*argument.name}) << '\n';
      return std::unexpected(2);
    }
    session.report_failure(found.error());
    // Two accounts of one exact name (the stick takes them) differ only by slot.
    if (msg::identify(found.error()) == msg::Id::account_name_ambiguous) {
      session.err() << msg::text(msg::Id::cli_ambiguous_hint) << '\n';
    }
    return std::unexpected(1);
  }
  selected.account = std::move(*found);
  // With a NAME as well, --expect-name is compared exactly with the name the stick lists, not with
  // the one typed.
  if (argument.expect_name && selected.account.name != *argument.expect_name) {
    session.report_failure(msg::text(msg::Id::list_changed));
    return std::unexpected(1);
  }
  return selected;
}

// What the stick may type wrong in the user name and the password, a line
// each, for the layout it reports. Only a note: a stick that does not say
// its layout gets none, and the change goes ahead either way.
void warn_typing_risks(Session& session, std::string_view username, std::string_view password) {
  const auto layout = session.stick_layout();
  if (!layout) return;
  const std::pair<msg::Id, std::string_view> fields[] = {{msg::Id::cli_typing_risk_user, username},
                                                         {msg::Id::cli_typing_risk_password, password}};
  for (const auto& [id, value] : fields) {
    auto risk = typing::typing_risk(value, *layout);
    // The warning quotes single characters of the password, never all of it.
    std::string warning = typing::risk_warning(risk, *layout);
    // `risk`, `warning` and `line` can each hold characters of the password, so each is wiped as
    // soon as it is no longer needed.
    typing::wipe(risk);
    if (!warning.empty()) {
      std::string line = msg::text(id, {warning});
      session.err() << line << '\n';
      secret::wipe(line);
    }
    secret::wipe(warning);
  }
}

}  // namespace

// A confirmation typed in the language the question was asked in.
bool agreed(std::string_view answer, msg::Lang lang) {
  // The comparison is exact. An empty line, "Ja" or "yes" with a blank after it counts as no, and
  // so does "y" when the question was asked in German.
  if (lang == msg::Lang::de) return answer == "j" || answer == "J" || answer == "ja";
  return answer == "y" || answer == "Y" || answer == "yes";
}

int run_list(Session& session, const std::vector<std::string>& rest) {
  // Called only for its refusals: list takes neither options nor arguments.
  if (auto opts = sub_options(session, rest, {}, {}, 0); !opts) return opts.error();
  auto result = session.call("list_accounts", bridge::Json::object());
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    if (result->empty()) {
      session.out() << msg::text(msg::Id::cli_no_accounts) << '\n';
      return;
    }
    session.out() << "Index  Auto  Name\n";
    for (const auto& entry : *result) {
      // The widths 5 and 4 and the two blanks after each follow the heading "Index  Auto  Name".
      // setw holds for the next output only, so it is set again for each row.
      session.out() << std::setw(5) << entry["index"].get<int>() << "  "
                    << padded(msg::text(entry["auto_type"].get<bool>() ? msg::Id::cli_yes : msg::Id::cli_no), 4) << "  "
                    << printable(entry["name"].get<std::string>()) << '\n';
    }
    session.out() << msg::text(msg::Id::cli_account_count, {result->size()}) << '\n';
  });
}

int run_show(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {"--reveal"}, {"--index", "--expect-name"}, 0, 1);
  if (!opts) return opts.error();
  // Reading changes nothing, so an index without --expect-name is accepted here.
  const auto argument = account_argument(session, rest, *opts, false);
  if (!argument) return argument.error();
  const auto selected = select_account(session, *argument);
  if (!selected) return selected.error();
  auto result = session.call("get_account", bridge::Json{{"index", selected->account.index}});
  if (!result) return result.error();
  // The slot was read after the list: it must still be the account found.
  if ((*result)["name"] != selected->account.name) {
    // The reply may hold the password of a different account, so its strings are wiped before the
    // refusal.
    bridge::wipe_strings(*result);
    session.report_failure(msg::text(msg::Id::list_changed));
    return 1;
  }
  const bool reveal = opts->has("--reveal");
  // Removed before anything is printed, so the JSON form has no password member at all. The text
  // form looks the member up only when `reveal` is set.
  if (!reveal) result->erase("password");
  const int status = print_json_or(session, *result, [&] {
    // Two of the labels are translated, so the column width is worked out from the labels at hand
    // rather than fixed.
    const std::string labels[] = {"Name:", msg::text(msg::Id::cli_user) + ':', msg::text(msg::Id::cli_password) + ':'};
    const std::size_t width = label_column({labels[0], labels[1], labels[2]});
    session.out() << padded(labels[0], width) << printable((*result)["name"].get<std::string>()) << '\n'
                  << padded(labels[1], width) << printable((*result)["username"].get<std::string>()) << '\n'
                  << padded(labels[2], width)
                  << (reveal ? printable((*result)["password"].get<std::string>())
                             : msg::text(msg::Id::cli_password_hidden))
                  << '\n';
  });
  // The status is kept in a variable so that the wipe can come after printing, which still reads
  // these strings.
  bridge::wipe_strings(*result);
  return status;
}

// The steps run from cheap to costly: both options are checked before the stick is asked, and the
// name before the password is read. The typing warning comes before the change and does not stop
// it.
int run_add(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {"--auto"}, {"--name", "--user"}, 0);
  if (!opts) return opts.error();
  const auto name = opts->value("--name");
  if (!name) return usage_error(session, rest, msg::text(msg::Id::cli_add_needs_name));
  const auto username = opts->value("--user");
  if (!username) return usage_error(session, rest, msg::text(msg::Id::cli_add_needs_user));
  // A second account of one name could not be told apart on the stick:
  // refused before the password is asked for.
  auto listed = session.call("list_accounts", bridge::Json::object());
  if (!listed) return listed.error();
  if (serial::name_taken(entries_of(*listed), *name)) {
    session.report_failure(msg::text(msg::Id::account_name_taken, {text::trim(*name)}));
    return 1;
  }
  auto password = session.read_password();
  if (!password) return password.error();
  warn_typing_risks(session, *username, *password);
  // Copied, not moved: a short password moved out of its string stays in
  // that string's own buffer, where wiping the emptied string misses it.
  bridge::Json args{
      {"name", *name}, {"username", *username}, {"password", *password}, {"autoType", opts->has("--auto")}};
  // The copy in `args` is now the one that counts, so the entered password is wiped before the
  // call rather than after it.
  secret::wipe(*password);
  auto result = session.call("add_account", std::move(args));
  if (!result) return result.error();
  return print_json_or(session, *result,
                       [&] { session.out() << msg::text(msg::Id::cli_account_added, {printable(*name)}) << '\n'; });
}

// The bridge command takes a full set of values, so the current account is read first and the
// options are laid over it. The password is fetched even when only the name changes, because it
// has to be sent back unchanged.
int run_edit(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {"--auto", "--no-auto", "--new-password"},
                          {"--name", "--user", "--index", "--expect-name"}, 0, 1);
  if (!opts) return opts.error();
  if (opts->has("--auto") && opts->has("--no-auto")) {
    return usage_error(session, rest, msg::text(msg::Id::cli_options_exclusive, {"--auto", "--no-auto"}));
  }
  const auto argument = account_argument(session, rest, *opts, true);
  if (!argument) return argument.error();
  // A password on standard input counts as a new one even without --new-password.
  const bool new_password = opts->has("--new-password") || session.options().password_stdin;
  const bool new_auto = opts->has("--auto") || opts->has("--no-auto");
  // With nothing to change the command ends here, before the stick is contacted.
  if (!opts->value("--name") && !opts->value("--user") && !new_auto && !new_password) {
    return usage_error(session, rest, msg::text(msg::Id::cli_edit_nothing));
  }

  const auto selected = select_account(session, *argument);
  if (!selected) return selected.error();
  const serial::AccountEntry& account = selected->account;
  // The account's own slot is passed along because its current name is in the list too.
  if (const auto name = opts->value("--name"); name && serial::name_taken(selected->listed, *name, account.index)) {
    session.report_failure(msg::text(msg::Id::account_name_taken, {text::trim(*name)}));
    return 1;
  }
  // Fields that are not named keep their current values.
  auto current = session.call("get_account", bridge::Json{{"index", account.index}});
  if (!current) return current.error();
  // The comparison and both copies must come before wipe_strings, which clears the reply they are
  // taken from. The refusal itself waits until the password has its guard.
  const bool same_slot = (*current)["name"] == account.name;
  const std::string old_username = (*current)["username"].get<std::string>();
  std::string password = (*current)["password"].get<std::string>();
  bridge::wipe_strings(*current);
  // The password of whichever account the slot holds goes on every way out.
  const secret::WipeOnExit wipe_password{password};
  if (!same_slot) {
    session.report_failure(msg::text(msg::Id::list_changed));
    return 1;
  }
  const std::string name = opts->value("--name").value_or(account.name);
  const std::string username = opts->value("--user").value_or(old_username);
  bool same_password = true;
  if (new_password) {
    auto entered = session.read_password();
    if (!entered) return entered.error();
    // Compared now, while both passwords still exist; the result later decides whether there is
    // anything to write.
    same_password = *entered == password;
    // The old password is wiped before the assignment, which could otherwise leave the tail of a
    // longer one in the buffer or release the buffer uncleared. The new one is copied, not moved,
    // for the reason given in run_add.
    secret::wipe(password);
    password = *entered;
    secret::wipe(*entered);
  }
  // If either switch is given, --auto alone decides: with --no-auto it is absent, which gives
  // false. Without a switch the listed value stays.
  const bool auto_type = new_auto ? opts->has("--auto") : account.auto_type;
  // Writing the same values would only move the account to another slot.
  if (name == account.name && username == old_username && same_password && auto_type == account.auto_type) {
    return print_json_or(session, nullptr, [&] {
      session.out() << msg::text(msg::Id::cli_account_unchanged, {printable(name)}) << '\n';
    });
  }
  warn_typing_risks(session, username, password);
  // `expectName` is the name as listed, not the new one: renaming Mail to Post sends the name Post
  // and the expected name Mail.
  bridge::Json args{{"index", account.index}, {"name", name},          {"username", username},
                    {"password", password},   {"autoType", auto_type}, {"expectName", account.name}};
  auto result = session.call("edit_account", std::move(args));
  if (!result) return result.error();
  return print_json_or(session, *result,
                       [&] { session.out() << msg::text(msg::Id::cli_account_changed, {printable(name)}) << '\n'; });
}

int run_delete(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {"--yes"}, {"--index", "--expect-name"}, 0, 1);
  if (!opts) return opts.error();
  const auto argument = account_argument(session, rest, *opts, true);
  if (!argument) return argument.error();
  const bool confirmed = opts->has("--yes");
  // Without --yes and without a person to answer, the command stops before the list is read.
  if (!confirmed && !session.interactive()) {
    session.err() << msg::text(msg::Id::cli_delete_needs_yes) << '\n';
    return 2;
  }
  const auto selected = select_account(session, *argument);
  if (!selected) return selected.error();
  const std::string& name = selected->account.name;
  if (!confirmed) {
    // The question goes to the error stream, which keeps standard output for the result. It ends
    // without a line break, so it is flushed to be visible before the answer is read.
    session.err() << msg::text(msg::Id::cli_delete_question, {printable(name)}) << ' ' << std::flush;
    std::string answer;
    // End of input counts as no, the same as any answer that `agreed` does not accept.
    if (!std::getline(session.in(), answer) || !agreed(answer, session.language())) {
      session.err() << msg::text(msg::Id::cancelled) << '\n';
      return 1;
    }
  }
  // The name found in the list goes along with the index, whether or not --expect-name was given.
  auto result = session.call("delete_account", bridge::Json{{"index", selected->account.index}, {"expectName", name}});
  if (!result) return result.error();
  return print_json_or(session, *result,
                       [&] { session.out() << msg::text(msg::Id::cli_account_deleted, {printable(name)}) << '\n'; });
}

int run_auto(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {"--on", "--off"}, {"--index", "--expect-name"}, 0, 1);
  if (!opts) return opts.error();
  // The two are equal when both or neither is given, and both cases are mistakes; the message then
  // depends on which one it is.
  if (opts->has("--on") == opts->has("--off")) {
    return usage_error(session, rest,
                       opts->has("--on") ? msg::text(msg::Id::cli_options_exclusive, {"--on", "--off"})
                                         : msg::text(msg::Id::cli_auto_needs_on_off));
  }
  const auto argument = account_argument(session, rest, *opts, true);
  if (!argument) return argument.error();
  const auto selected = select_account(session, *argument);
  if (!selected) return selected.error();
  const std::string& name = selected->account.name;
  const bool on = opts->has("--on");
  auto result = session.call("set_auto_type",
                             bridge::Json{{"index", selected->account.index}, {"autoType", on}, {"expectName", name}});
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    session.out() << msg::text(on ? msg::Id::cli_auto_type_on : msg::Id::cli_auto_type_off, {printable(name)}) << '\n';
  });
}

int run_generate(Session& session, const std::vector<std::string>& rest) {
  const auto opts = sub_options(session, rest,
                                {"--no-upper", "--no-lower", "--no-digits", "--no-special", "--no-ambiguous", "--safe"},
                                {"--length", "--exclude"}, 0);
  if (!opts) return opts.error();
  // The four character classes are on unless switched off, while leaving out ambiguous characters
  // has to be asked for.
  typing::GeneratorSettings settings{.upper = !opts->has("--no-upper"),
                                     .lower = !opts->has("--no-lower"),
                                     .digits = !opts->has("--no-digits"),
                                     .special = !opts->has("--no-special"),
                                     .exclude_ambiguous = opts->has("--no-ambiguous"),
                                     .exclude_chars = opts->value("--exclude").value_or("")};
  if (const auto text = opts->value("--length")) {
    const auto length = serial::parse_decimal(*text, typing::kMaxLength);
    // parse_decimal is given the upper limit, so only the lower one is compared here. `length`
    // must be tested first, as it is empty when the text was refused.
    if (!length || *length < typing::kMinLength) {
      return usage_error(session, rest,
                         msg::text(msg::Id::cli_invalid_length, {*text, typing::kMinLength, typing::kMaxLength}));
    }
    settings.length = *length;
  }
  if (opts->has("--safe")) {
    // The stick's own layout where there is one to ask, else what every
    // layout types directly.
    const auto layout = session.stick_layout();
    // The view points into `layout`, which lives until the end of this block and so outlasts the
    // call.
    settings.at_risk = typing::at_risk_characters(layout ? std::optional<std::string_view>(*layout) : std::nullopt);
  }
  auto password = typing::generate_password(settings);
  if (!password) {
    session.err() << password.error() << '\n';
    return 1;
  }
  if (session.options().json) {
    // With --json the password exists three times: in `password`, in `result` and in the text
    // `shown`. Each copy is wiped by itself, and only after it has been used.
    bridge::Json result = *password;
    std::string shown = json_output(result);
    session.out() << shown << '\n';
    secret::wipe(shown);
    bridge::wipe_strings(result);
  } else {
    session.out() << *password << '\n';
  }
  secret::wipe(*password);
  return 0;
}

}  // namespace sorvik::cli
