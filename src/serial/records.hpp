#pragma once
// What the stick operations hand to the bridge, the backup and the import.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvik::serial {

// Field limits in bytes of UTF-8, as the stick counts them.
inline constexpr std::size_t kMaxName = 31;
inline constexpr std::size_t kMaxUsername = 63;
inline constexpr std::size_t kMaxPassword = 63;

// One row of the stick's list. The index is valid only until the next change.
struct AccountEntry {
  std::uint8_t index = 0;
  std::string name;
  bool auto_type = false;
  friend bool operator==(const AccountEntry&, const AccountEntry&) = default;
};

// One account with its secrets; also the element of a backup's payload.
struct BackupEntry {
  std::string name;
  std::string username;
  std::string password;
  // Known where the account came from the stick's list or a backup that
  // kept it; the stick's GET does not report it.
  std::optional<bool> auto_type{};
  friend bool operator==(const BackupEntry&, const BackupEntry&) = default;
};

struct LayoutOption {
  std::string id;
  std::string label;
  friend bool operator==(const LayoutOption&, const LayoutOption&) = default;
};

struct StickConfig {
  std::string version;
  std::string layout;
  std::vector<LayoutOption> layouts;
  std::uint8_t wipe_limit = 0;
  std::uint8_t wipe_min = 0;
  std::uint8_t wipe_max = 0;
  std::uint16_t max_accounts = 0;
  friend bool operator==(const StickConfig&, const StickConfig&) = default;
};

struct FirmwareVersion {
  std::string version;
  std::uint32_t rollback = 0;  // 0 when the stick does not report it
  friend bool operator==(const FirmwareVersion&, const FirmwareVersion&) = default;
};

}  // namespace sorvik::serial
