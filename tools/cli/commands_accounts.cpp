// The accounts on the stick: listed, shown, added, changed, deleted.
#include <algorithm>
#include <iomanip>
#include <iostream>

#include "base/messages.hpp"
#include "base/secret.hpp"
#include "cli/commands.hpp"
#include "cli/terminal.hpp"
#include "serial/parse.hpp"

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
  bridge::Json args{{"name", *name},
                    {"username", opts->value("--user").value_or("")},
                    {"password", std::move(*password)},
                    {"autoType", opts->has("--auto")}};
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
  bridge::Json args{{"index", *index},
                    {"name", name},
                    {"username", opts->value("--user").value_or((*current)["username"].get<std::string>())},
                    {"password", password},
                    {"autoType", auto_type}};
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

}  // namespace sorvik::cli
