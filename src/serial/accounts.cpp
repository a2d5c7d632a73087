#include "serial/accounts.hpp"

#include <algorithm>

#include "base/messages.hpp"
#include "base/secret.hpp"
#include "base/text.hpp"
#include "serial/parse.hpp"
#include "serial/reply.hpp"

namespace sorvik::serial {
namespace {

std::string add_line(const BackupEntry& account, bool auto_type) {
  return "ADD:" + account.name + ";" + account.username + ";" + account.password + ";" + (auto_type ? "1" : "0");
}

// One ADD exchange. The command line carries the password, so it is wiped.
Reply exchange_add(const std::string& port, const BackupEntry& account, bool auto_type,
                   const ExchangeOptions& options) {
  std::string line = add_line(account, auto_type);
  Reply reply = send_command(port, line, options);
  secret::wipe(line);
  return reply;
}

Done judged(const Reply& reply) {
  if (!reply) return std::unexpected(reply.error());
  return letzte_zeile_pruefen(*reply);
}

std::string name_key(std::string_view name) { return text::unicode_lower(text::trim(name)); }

// One changing command, after the slot was found to hold the expected name.
Done checked_change(const std::string& port, std::uint8_t index, const std::string& command,
                    const ExchangeOptions& caller_options, const ExpectedName& expect_name) {
  if (!expect_name) return judged(send_command(port, command, caller_options));
  // Between the check and the change nobody else in this program talks to
  // the port.
  const ExchangeOptions options = holding_port(port, caller_options);
  const auto listed = list_accounts(port, options);
  if (!listed) return std::unexpected(listed.error());
  if (auto holds = check_slot(*listed, index, *expect_name); !holds) return holds;
  return judged(send_command(port, command, options));
}

}  // namespace

std::expected<std::vector<AccountEntry>, std::string> list_accounts(const std::string& port,
                                                                    const ExchangeOptions& options) {
  const Reply reply = send_command(port, "LIST", options);
  if (!reply) return std::unexpected(reply.error());
  return parse_list_reply(*reply);
}

std::expected<std::vector<AccountEntry>, std::string> list_accounts_after_status(const std::string& port,
                                                                                 const ExchangeOptions& options) {
  // The first failure is the last reply; without one, the last is LIST's.
  const auto replies = send_commands(port, {"STATUS", "LIST"}, options);
  if (!replies.back()) return std::unexpected(replies.back().error());
  return parse_list_reply(*replies.back());
}

std::expected<BackupEntry, std::string> get_account_secret(const std::string& port, std::uint8_t index,
                                                           const ExchangeOptions& options) {
  Reply reply = send_command(port, "GET:" + std::to_string(index), options);
  if (!reply) return std::unexpected(reply.error());
  auto entry = parse_account_reply(*reply);
  for (auto& line : *reply) secret::wipe(line);
  return entry;
}

std::expected<AccountEntry, std::string> find_account(const std::vector<AccountEntry>& listed, std::string_view name) {
  std::vector<const AccountEntry*> exact;
  std::vector<const AccountEntry*> loose;
  const std::string key = name_key(name);
  for (const auto& entry : listed) {
    if (entry.name == name) exact.push_back(&entry);
    if (name_key(entry.name) == key) loose.push_back(&entry);
  }
  const auto& found = exact.empty() ? loose : exact;
  if (found.size() == 1) return *found.front();
  if (found.empty()) return std::unexpected(msg::text(msg::Id::account_not_found, {name}));
  std::string names;
  for (const auto* entry : found) {
    if (!names.empty()) names += ", ";
    names += msg::text(msg::Id::quoted_name, {entry->name});
  }
  return std::unexpected(msg::text(msg::Id::account_name_ambiguous, {name, names}));
}

bool name_taken(const std::vector<AccountEntry>& listed, std::string_view name, std::optional<std::uint8_t> own) {
  const std::string key = name_key(name);
  return std::ranges::any_of(
      listed, [&](const AccountEntry& entry) { return entry.index != own && name_key(entry.name) == key; });
}

std::expected<void, std::string> check_slot(const std::vector<AccountEntry>& listed, std::uint8_t index,
                                            std::string_view name) {
  const bool holds = std::ranges::any_of(
      listed, [&](const AccountEntry& entry) { return entry.index == index && entry.name == name; });
  if (holds) return {};
  return std::unexpected(msg::text(msg::Id::list_changed));
}

Done validate_account(const BackupEntry& account) {
  if (auto ok = validate_field(msg::text(msg::Id::field_label_name), account.name, kMaxName); !ok) return ok;
  if (auto ok = validate_field(msg::text(msg::Id::field_label_username), account.username, kMaxUsername); !ok) {
    return ok;
  }
  return validate_field(msg::text(msg::Id::field_label_password), account.password, kMaxPassword);
}

Done add_account(const std::string& port, const BackupEntry& account, bool auto_type, const ExchangeOptions& options) {
  if (auto ok = validate_account(account); !ok) return ok;
  return judged(exchange_add(port, account, auto_type, options));
}

Done delete_account(const std::string& port, std::uint8_t index, const ExchangeOptions& options,
                    const ExpectedName& expect_name) {
  return checked_change(port, index, "DEL:" + std::to_string(index), options, expect_name);
}

Done set_auto_type(const std::string& port, std::uint8_t index, bool auto_type, const ExchangeOptions& options,
                   const ExpectedName& expect_name) {
  return checked_change(port, index, "AUTO:" + std::to_string(index) + ";" + (auto_type ? "1" : "0"), options,
                        expect_name);
}

Done edit_account(const std::string& port, std::uint8_t index, const BackupEntry& account, bool auto_type,
                  const ExchangeOptions& caller_options, const ExpectedName& expect_name) {
  if (auto ok = validate_account(account); !ok) return ok;
  // From the read to the last ADD nobody else in this program talks to the
  // port: a reply taken by another exchange would lose the account.
  const ExchangeOptions options = holding_port(port, caller_options);
  auto old = get_account_secret(port, index, options);
  if (!old) return std::unexpected(old.error());
  // The old password of an edit is wiped on every way out.
  const secret::WipeOnExit wipe_old{old->password};
  // Data the stick itself handed out may not fit an ADD line (a semicolon or
  // a line break in a field); such an account is never deleted, since it
  // could not be put back.
  if (auto fits = validate_account(*old); !fits) {
    return std::unexpected(msg::text(msg::Id::edit_old_data_unfit, {fits.error()}));
  }

  const auto listed = list_accounts(port, options);
  if (!listed) return std::unexpected(listed.error());
  if (expect_name) {
    if (auto holds = check_slot(*listed, index, *expect_name); !holds) return holds;
  }
  bool old_flag = false;
  for (const auto& entry : *listed) {
    if (entry.index == index) {
      old_flag = entry.auto_type;
      break;
    }
  }

  if (auto deleted = delete_account(port, index, options); !deleted) return deleted;

  // From here on the old account exists nowhere on the stick until an ADD
  // succeeds, so every way out must either store something or say so.
  const Reply added = exchange_add(port, account, auto_type, options);
  const Done stored = judged(added);
  if (stored) return {};
  const std::string& error = stored.error();
  const Done restored = judged(exchange_add(port, *old, old_flag, options));
  if (restored) {
    if (added) return std::unexpected(msg::text(msg::Id::edit_restored, {error}));
    // The new ADD may have reached the stick although its reply did not.
    return std::unexpected(msg::text(msg::Id::edit_restored_check_list, {error}));
  }
  return std::unexpected(msg::text(msg::Id::edit_not_restored, {error, old->name, restored.error()}));
}

}  // namespace sorvik::serial
