#pragma once
// The update check: fetches the vendor's versions file on request only and
// compares its version numbers with the installed ones.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace sorvik::update_check {

struct TeilStand {
  std::string version;
  friend bool operator==(const TeilStand&, const TeilStand&) = default;
};

struct VersionsDatei {
  TeilStand app;
  TeilStand firmware;
  friend bool operator==(const VersionsDatei&, const VersionsDatei&) = default;
};

struct UpdateStand {
  std::string app_neueste;
  std::string firmware_neueste;
  bool app_neuer = false;
  bool firmware_neuer = false;
  std::string download_url;
  friend bool operator==(const UpdateStand&, const UpdateStand&) = default;
};

// Decodes the versions file: both components and their "version" strings
// are required, duplicates refused, other members ignored. The error is the
// reader's description.
[[nodiscard]] std::expected<VersionsDatei, std::string> versions_datei_lesen(std::string_view body);

// Four numbers; parts that are not plain unsigned 32-bit decimals count as 0.
using VersionVector = std::array<std::uint32_t, 4>;
[[nodiscard]] VersionVector version_vector(std::string_view version);

// True when `neueste` is a higher version than `installiert`.
[[nodiscard]] bool ist_neuer(std::string_view neueste, std::string_view installiert);

// Field order as the page reads it.
[[nodiscard]] nlohmann::ordered_json to_json(const UpdateStand& stand);

// Where the versions file lives. The shipped program uses the vendor's
// host it was built with; tests and sorvik-cli may name another server.
struct Server {
  std::string base_url;                   // "https://HOST" without a trailing slash
  std::string ca_file;                    // empty: the client's default certificate store
  std::chrono::milliseconds limit{8000};  // the whole request
};

[[nodiscard]] Server vendor_server();
[[nodiscard]] std::string versions_url(const Server& server);
[[nodiscard]] std::string download_url(const Server& server);

// The check: one GET with the User-Agent "Sorvik", then the comparison.
// `firmware_version` nothing: no firmware version known, the flag stays false.
[[nodiscard]] std::expected<UpdateStand, std::string> check_for_updates(
    const std::string& app_version, const std::optional<std::string>& firmware_version,
    const Server& server = vendor_server());

}  // namespace sorvik::update_check
