#pragma once
// The encrypted backup: key derivation (Argon2id), authenticated encryption
// of the account list (AES-256-GCM) and the record that goes into the file.
// No stick, dialog or file access here.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "serial/records.hpp"

namespace sorvik::backup {

inline constexpr std::string_view kFormatTag = "sorvik-backup-v1";

struct KdfParams {
  std::vector<std::uint8_t> salt;
  std::uint32_t mem_cost_kib = 0;
  std::uint32_t time_cost = 0;
  std::uint32_t parallelism = 0;
  friend bool operator==(const KdfParams&, const KdfParams&) = default;
};

struct EncryptedBackupFile {
  std::string format;
  KdfParams kdf;
  std::vector<std::uint8_t> nonce;
  std::vector<std::uint8_t> ciphertext;  // encrypted entry list followed by the 16-byte tag
  friend bool operator==(const EncryptedBackupFile&, const EncryptedBackupFile&) = default;
};

// The costs a new backup is written with.
struct Costs {
  std::uint32_t mem_cost_kib;
  std::uint32_t time_cost;
  std::uint32_t parallelism;
};
inline constexpr Costs kWriterCosts{65536, 3, 4};

// Bounds on what a file may demand, so that a hostile file cannot exhaust
// memory or keep the derivation busy for minutes: at most 4 GiB, and at
// most 16 GiB worth of passes (the writer's costs use 192 MiB worth).
inline constexpr std::uint64_t kMaxMemCostKib = 4ULL * 1024 * 1024;
inline constexpr std::uint64_t kMaxWorkKib = 16ULL * 1024 * 1024;

// 32 bytes, wiped when the object goes away.
class Key {
 public:
  Key() = default;
  Key(const Key&) = default;
  Key& operator=(const Key&) = default;
  ~Key();
  [[nodiscard]] std::span<std::uint8_t, 32> bytes() { return bytes_; }
  [[nodiscard]] std::span<const std::uint8_t, 32> bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, 32> bytes_{};
};

// Argon2id v0x13 over the password's UTF-8 bytes, exactly as typed.
[[nodiscard]] std::expected<Key, std::string> derive_key(std::string_view password, const KdfParams& params);

[[nodiscard]] std::expected<EncryptedBackupFile, std::string> encrypt_entries(
    const std::vector<serial::BackupEntry>& entries, std::string_view password);

// The same with other costs; the program writes with kWriterCosts, tests use
// cheap ones.
[[nodiscard]] std::expected<EncryptedBackupFile, std::string> encrypt_entries_with_costs(
    const std::vector<serial::BackupEntry>& entries, std::string_view password, Costs costs);

[[nodiscard]] std::expected<std::vector<serial::BackupEntry>, std::string> decrypt_entries(
    const EncryptedBackupFile& file, std::string_view password);

// The plaintext: a compact JSON array of {name, username, password}.
[[nodiscard]] std::expected<std::string, std::string> serialize_entries(
    const std::vector<serial::BackupEntry>& entries);
// Reads it back; the error is the reader's description (no prefix).
[[nodiscard]] std::expected<std::vector<serial::BackupEntry>, std::string> parse_entries(std::string_view text);

// Overwrites the accounts' strings before they are dropped.
void wipe_entries(std::vector<serial::BackupEntry>& entries);

namespace detail {

// Argon2id with every input of RFC 9106, for the known-answer tests.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> argon2id(
    std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, std::span<const std::uint8_t> secret,
    std::span<const std::uint8_t> associated, std::uint32_t mem_cost_kib, std::uint32_t time_cost,
    std::uint32_t parallelism, std::size_t tag_length);

// AES-256-GCM without associated data; the result is ciphertext || tag.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> seal(std::span<const std::uint8_t, 32> key,
                                                                         std::span<const std::uint8_t> nonce,
                                                                         std::span<const std::uint8_t> plaintext);
// Nothing when the tag does not match or the input is shorter than a tag.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> open(std::span<const std::uint8_t, 32> key,
                                                                         std::span<const std::uint8_t> nonce,
                                                                         std::span<const std::uint8_t> sealed);

}  // namespace detail
}  // namespace sorvik::backup
