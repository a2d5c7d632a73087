#pragma once
// Reading and changing the stick's accounts. Every function is one or more
// exchanges, run strictly one after another on the calling thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/exchange.hpp"
#include "serial/records.hpp"

namespace sorvik::serial {

using Done = std::expected<void, std::string>;

[[nodiscard]] std::expected<std::vector<AccountEntry>, std::string> list_accounts(const std::string& port,
                                                                                  const ExchangeOptions& options = {});
// STATUS, then LIST, over one opening of the port: a stick outside its app
// mode stays silent to STATUS, whose failure is then the answer and LIST is
// never sent. What STATUS says is not looked at.
[[nodiscard]] std::expected<std::vector<AccountEntry>, std::string> list_accounts_after_status(
    const std::string& port, const ExchangeOptions& options = {});
[[nodiscard]] std::expected<BackupEntry, std::string> get_account_secret(const std::string& port, std::uint8_t index,
                                                                         const ExchangeOptions& options = {});

// The account a person means by `name`: the one listed under exactly that
// name, else the one whose name equals it in any case (both trimmed). Two
// candidates are refused with their names, never guessed between.
[[nodiscard]] std::expected<AccountEntry, std::string> find_account(const std::vector<AccountEntry>& listed,
                                                                    std::string_view name);

// Whether a slot other than `own` holds `name`, compared trimmed and in any
// case: the stick would store a second one, which nobody could tell apart.
[[nodiscard]] bool name_taken(const std::vector<AccountEntry>& listed, std::string_view name,
                              std::optional<std::uint8_t> own = std::nullopt);

// The name a caller saw in the slot it acts on. The stick renumbers its
// slots after every change, and another program may have changed them:
// with a name, the list is read again while the port is held and nothing
// is sent unless the slot still holds exactly that name.
using ExpectedName = std::optional<std::string>;

// Fails with the "list changed" message unless `index` is listed as `name`.
[[nodiscard]] std::expected<void, std::string> check_slot(const std::vector<AccountEntry>& listed, std::uint8_t index,
                                                          std::string_view name);

// Name, user name and password as they would be sent; checks the three
// fields in this order before anything is sent.
[[nodiscard]] Done validate_account(const BackupEntry& account);

[[nodiscard]] Done add_account(const std::string& port, const BackupEntry& account, bool auto_type,
                               const ExchangeOptions& options = {});
[[nodiscard]] Done delete_account(const std::string& port, std::uint8_t index, const ExchangeOptions& options = {},
                                  const ExpectedName& expect_name = std::nullopt);
[[nodiscard]] Done set_auto_type(const std::string& port, std::uint8_t index, bool auto_type,
                                 const ExchangeOptions& options = {}, const ExpectedName& expect_name = std::nullopt);
// Delete-then-add; puts the old data back when the new data does not arrive.
// The expected name is checked against the list the edit reads anyway,
// before the delete.
[[nodiscard]] Done edit_account(const std::string& port, std::uint8_t index, const BackupEntry& account, bool auto_type,
                                const ExchangeOptions& options = {}, const ExpectedName& expect_name = std::nullopt);

}  // namespace sorvik::serial
