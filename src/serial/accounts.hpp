#pragma once
// Reading and changing the stick's accounts. Every function is one or more
// exchanges, run strictly one after another on the calling thread.

#include <cstdint>
#include <expected>
#include <string>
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

// Name, user name and password as they would be sent; checks the three
// fields in this order before anything is sent.
[[nodiscard]] Done validate_account(const BackupEntry& account);

[[nodiscard]] Done add_account(const std::string& port, const BackupEntry& account, bool auto_type,
                               const ExchangeOptions& options = {});
[[nodiscard]] Done delete_account(const std::string& port, std::uint8_t index, const ExchangeOptions& options = {});
[[nodiscard]] Done set_auto_type(const std::string& port, std::uint8_t index, bool auto_type,
                                 const ExchangeOptions& options = {});
// Delete-then-add; puts the old data back when the new data does not arrive.
[[nodiscard]] Done edit_account(const std::string& port, std::uint8_t index, const BackupEntry& account, bool auto_type,
                                const ExchangeOptions& options = {});

}  // namespace sorvik::serial
