// The accounts on the stick: listed, shown, added, changed, deleted; and
// passwords made for them.
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <utility>

#include "base/messages.hpp"
#include "base/secret.hpp"
#include "cli/commands.hpp"
#include "cli/terminal.hpp"
#include "serial/parse.hpp"
#include "typing/password_generator.hpp"
#include "typing/typing_risk.hpp"

namespace sorvik::cli {
namespace {

std::expected<int, int> index_argument(Session& session, const std::string& text) {
  const auto index = serial::parse_decimal(text, 255);
  if (!index) {
    session.err() << msg::text(msg::Id::cli_invalid_index, {text}) << '\n';
    return std::unexpected(2);
  }
  return static_cast<int>(*index);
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
  if (lang == msg::Lang::de) return answer == "j" || answer == "J" || answer == "ja";
  return answer == "y" || answer == "Y" || answer == "yes";
}

int run_list(Session& session, const std::vector<std::string>& rest) {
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
      session.out() << std::setw(5) << entry["index"].get<int>() << "  "
                    << padded(msg::text(entry["auto_type"].get<bool>() ? msg::Id::cli_yes : msg::Id::cli_no), 4) << "  "
                    << printable(entry["name"].get<std::string>()) << '\n';
    }
    session.out() << msg::text(msg::Id::cli_account_count, {result->size()}) << '\n';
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
    const std::string labels[] = {"Name:", msg::text(msg::Id::cli_user) + ':', msg::text(msg::Id::cli_password) + ':'};
    const std::size_t width = label_column({labels[0], labels[1], labels[2]});
    session.out() << padded(labels[0], width) << printable((*result)["name"].get<std::string>()) << '\n'
                  << padded(labels[1], width) << printable((*result)["username"].get<std::string>()) << '\n'
                  << padded(labels[2], width)
                  << (reveal ? printable((*result)["password"].get<std::string>())
                             : msg::text(msg::Id::cli_password_hidden))
                  << '\n';
  });
}

int run_add(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {"--auto"}, {"--name", "--user"}, 0);
  if (!opts) return opts.error();
  const auto name = opts->value("--name");
  if (!name) {
    session.err() << msg::text(msg::Id::cli_add_needs_name) << '\n';
    return 2;
  }
  auto password = session.read_password();
  if (!password) return password.error();
  const std::string username = opts->value("--user").value_or("");
  warn_typing_risks(session, username, *password);
  // Copied, not moved: a short password moved out of its string stays in
  // that string's own buffer, where wiping the emptied string misses it.
  bridge::Json args{
      {"name", *name}, {"username", username}, {"password", *password}, {"autoType", opts->has("--auto")}};
  secret::wipe(*password);
  auto result = session.call("add_account", std::move(args));
  if (!result) return result.error();
  return print_json_or(session, *result,
                       [&] { session.out() << msg::text(msg::Id::cli_account_added, {printable(*name)}) << '\n'; });
}

int run_edit(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {"--auto", "--no-auto", "--new-password"}, {"--name", "--user"}, 1);
  if (!opts) return opts.error();
  if (opts->has("--auto") && opts->has("--no-auto")) {
    session.err() << msg::text(msg::Id::cli_options_exclusive, {"--auto", "--no-auto"}) << '\n';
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
    secret::wipe(password);
    auto entered = session.read_password();
    if (!entered) return entered.error();
    password = std::move(*entered);
  }
  const std::string name = opts->value("--name").value_or((*current)["name"].get<std::string>());
  const std::string username = opts->value("--user").value_or((*current)["username"].get<std::string>());
  warn_typing_risks(session, username, password);
  bridge::Json args{
      {"index", *index}, {"name", name}, {"username", username}, {"password", password}, {"autoType", auto_type}};
  secret::wipe(password);
  auto result = session.call("edit_account", std::move(args));
  if (!result) return result.error();
  return print_json_or(session, *result,
                       [&] { session.out() << msg::text(msg::Id::cli_account_changed, {printable(name)}) << '\n'; });
}

int run_delete(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {"--yes"}, {}, 1);
  if (!opts) return opts.error();
  auto index = index_argument(session, opts->positional[0]);
  if (!index) return index.error();
  if (!opts->has("--yes")) {
    if (!session.interactive()) {
      session.err() << msg::text(msg::Id::cli_delete_needs_yes) << '\n';
      return 2;
    }
    auto entry = listed_entry(session, *index);
    if (!entry) return entry.error();
    if (!*entry) {
      session.err() << msg::text(msg::Id::cli_no_such_account, {*index}) << '\n';
      return 1;
    }
    const std::string name = (**entry)["name"].get<std::string>();
    session.err() << msg::text(msg::Id::cli_delete_question, {printable(name)}) << ' ' << std::flush;
    std::string answer;
    if (!std::getline(session.in(), answer) || !agreed(answer, session.language())) {
      session.err() << msg::text(msg::Id::cancelled) << '\n';
      return 1;
    }
  }
  auto result = session.call("delete_account", bridge::Json{{"index", *index}});
  if (!result) return result.error();
  return print_json_or(session, *result, [&] { session.out() << msg::text(msg::Id::cli_account_deleted) << '\n'; });
}

int run_generate(Session& session, const std::vector<std::string>& rest) {
  const auto usage_error = [&](const std::string& message) {
    session.err() << message << "\n\n" << subcommand_usage(*find_subcommand(rest.front()));
    return 2;
  };
  const auto opts =
      parse_sub_options(rest, {"--no-upper", "--no-lower", "--no-digits", "--no-special", "--no-ambiguous", "--safe"},
                        {"--length", "--exclude"}, 0);
  if (!opts) return usage_error(opts.error());
  typing::GeneratorSettings settings{.upper = !opts->has("--no-upper"),
                                     .lower = !opts->has("--no-lower"),
                                     .digits = !opts->has("--no-digits"),
                                     .special = !opts->has("--no-special"),
                                     .exclude_ambiguous = opts->has("--no-ambiguous"),
                                     .exclude_chars = opts->value("--exclude").value_or("")};
  if (const auto text = opts->value("--length")) {
    const auto length = serial::parse_decimal(*text, typing::kMaxLength);
    if (!length || *length < typing::kMinLength) {
      return usage_error(msg::text(msg::Id::cli_invalid_length, {*text, typing::kMinLength, typing::kMaxLength}));
    }
    settings.length = *length;
  }
  if (opts->has("--safe")) {
    // The stick's own layout where there is one to ask, else what every
    // layout types directly.
    const auto layout = session.stick_layout();
    settings.at_risk = typing::at_risk_characters(layout ? std::optional<std::string_view>(*layout) : std::nullopt);
  }
  auto password = typing::generate_password(settings);
  if (!password) {
    session.err() << password.error() << '\n';
    return 1;
  }
  if (session.options().json) {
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
