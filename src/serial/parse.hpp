#pragma once
// Parsers for the stick's replies. Pure functions on reply lines (already
// decoded, trimmed and non-empty), so they can be tested and fuzzed alone.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serial/exchange.hpp"
#include "serial/records.hpp"

namespace sorvik::serial {

// A decimal number up to `max`, optionally preceded by "+", nothing else
// around it (no blanks, no "-").
[[nodiscard]] std::optional<std::uint32_t> parse_decimal(std::string_view text, std::uint32_t max);

// One "ACCOUNT:{index};NAME:{name};AUTO:{flag}" line; nothing if it is not one.
[[nodiscard]] std::optional<AccountEntry> parse_list_line(std::string_view line);
// Every usable list line in reply order; other lines are skipped. A reply
// that names more accounts than the stick has slots, or a slot above 255,
// is refused whole: such a list could not be addressed, and drawing tens of
// thousands of rows would freeze the window.
inline constexpr std::size_t kMaxSlots = 256;
[[nodiscard]] std::expected<std::vector<AccountEntry>, std::string> parse_list_reply(const Lines& lines);

// The first "ACCOUNT:" line of a GET reply.
[[nodiscard]] std::expected<BackupEntry, std::string> parse_account_reply(const Lines& lines);

// Key-value text "K=V;K=V": pieces without "=" are skipped, key and value
// trimmed, a repeated key replaces the earlier value in its first place.
class Paare {
 public:
  [[nodiscard]] const std::string* find(std::string_view key) const;
  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& items() const& { return items_; }
  // A range-for over paare(...).items() would read a dead temporary.
  void items() const&& = delete;
  void set(std::string_view key, std::string_view value);

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};
[[nodiscard]] Paare paare(std::string_view text);

[[nodiscard]] std::expected<StickConfig, std::string> parse_config_reply(const Lines& lines);
[[nodiscard]] std::expected<FirmwareVersion, std::string> parse_version_reply(const Lines& lines);

}  // namespace sorvik::serial
