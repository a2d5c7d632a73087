// The accounts on the stick: listed, shown, added, changed, deleted.
#include <iomanip>
#include <iostream>

#include "base/secret.hpp"
#include "cli/commands.hpp"
#include "cli/terminal.hpp"
#include "serial/parse.hpp"

namespace sorvik::cli {
namespace {

std::expected<int, int> index_argument(Session& session, const std::string& text) {
  const auto index = serial::parse_decimal(text, 255);
  if (!index) {
    session.err() << "Ungültiger Index: " << text << " (erwartet wird eine Zahl von 0 bis 255).\n";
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

int run_list(Session& session, const std::vector<std::string>& rest) {
  if (auto opts = sub_options(session, rest, {}, {}, 0); !opts) return opts.error();
  auto result = session.call("list_accounts", bridge::Json::object());
  if (!result) return result.error();
  return print_json_or(session, *result, [&] {
    if (result->empty()) {
      session.out() << "Keine Konten auf dem Stick.\n";
      return;
    }
    session.out() << "Index  Auto  Name\n";
    for (const auto& entry : *result) {
      session.out() << std::setw(5) << entry["index"].get<int>() << "  "
                    << (entry["auto_type"].get<bool>() ? "ja  " : "nein") << "  "
                    << printable(entry["name"].get<std::string>()) << '\n';
    }
    session.out() << result->size() << (result->size() == 1 ? " Konto\n" : " Konten\n");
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
    session.out() << "Name:      " << printable((*result)["name"].get<std::string>()) << '\n'
                  << "Benutzer:  " << printable((*result)["username"].get<std::string>()) << '\n'
                  << "Passwort:  "
                  << (reveal ? printable((*result)["password"].get<std::string>()) : "(verborgen, --reveal zeigt es)")
                  << '\n';
  });
}

int run_add(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {"--auto"}, {"--name", "--user"}, 0);
  if (!opts) return opts.error();
  const auto name = opts->value("--name");
  if (!name) {
    session.err() << "add braucht --name NAME.\n";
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
  return print_json_or(session, *result, [&] { session.out() << "Konto „" << printable(*name) << "“ angelegt.\n"; });
}

int run_edit(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {"--auto", "--no-auto", "--new-password"}, {"--name", "--user"}, 1);
  if (!opts) return opts.error();
  if (opts->has("--auto") && opts->has("--no-auto")) {
    session.err() << "--auto und --no-auto schließen sich aus.\n";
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
  return print_json_or(session, *result, [&] {
    session.out() << "Konto „" << printable(name) << "“ geändert. Die Nummern können sich verschoben haben.\n";
  });
}

int run_delete(Session& session, const std::vector<std::string>& rest) {
  auto opts = sub_options(session, rest, {"--yes"}, {}, 1);
  if (!opts) return opts.error();
  auto index = index_argument(session, opts->positional[0]);
  if (!index) return index.error();
  if (!opts->has("--yes")) {
    if (!session.interactive()) {
      session.err() << "delete braucht --yes, wenn keine Rückfrage möglich ist.\n";
      return 2;
    }
    auto entry = listed_entry(session, *index);
    if (!entry) return entry.error();
    if (!*entry) {
      session.err() << "Auf dem Stick gibt es kein Konto mit der Nummer " << *index << ".\n";
      return 1;
    }
    const std::string name = (**entry)["name"].get<std::string>();
    session.err() << "Konto „" << printable(name) << "“ löschen? [j/N] " << std::flush;
    std::string answer;
    if (!std::getline(session.in(), answer) || (answer != "j" && answer != "J" && answer != "ja")) {
      session.err() << "Abgebrochen.\n";
      return 1;
    }
  }
  auto result = session.call("delete_account", bridge::Json{{"index", *index}});
  if (!result) return result.error();
  return print_json_or(session, *result, [&] { session.out() << "Konto gelöscht.\n"; });
}

}  // namespace sorvik::cli
