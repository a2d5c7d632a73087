#pragma once
// Firmware update by drive copy: the stick restarts into its RP2350 boot
// loader, which shows up as a small drive; a UF2 file copied onto that
// drive is flashed. The file's content is never examined.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/progress.hpp"
#include "platform/platform.hpp"
#include "serial/exchange.hpp"

namespace sorvik::firmware {

// Where the boot loader's drive may be mounted. Every folder in `listed`
// contributes, per entry, "ENTRY/RP2350" and then "ENTRY"; `front` folders
// are taken like such entries and come first (the demo stick, --drive-root).
struct DriveSearch {
  std::vector<std::filesystem::path> front;
  std::vector<std::filesystem::path> listed{"/media", "/run/media"};
  std::vector<std::filesystem::path> fixed{"/Volumes/RP2350"};
  // Drive roots D:\ to Z:\. Only Windows has them; elsewhere such a name
  // would be a relative path in the working directory.
#ifdef _WIN32
  bool drive_letters = true;
#else
  bool drive_letters = false;
#endif
};

struct WaitTimes {
  std::chrono::milliseconds limit{30000};   // no search starts after this
  std::chrono::milliseconds interval{300};  // pause between searches
  std::chrono::milliseconds settle{500};    // lets the freshly mounted drive settle
};

// The candidates in search order, built afresh from the folders' listings.
[[nodiscard]] std::vector<std::filesystem::path> drive_candidates(const DriveSearch& search = {});

// The first candidate that holds "INFO_UF2.TXT", or nothing.
[[nodiscard]] std::optional<std::filesystem::path> laufwerk_suchen(const DriveSearch& search = {});

// Searches at once and then every `interval` until the drive is found or
// `limit` has passed on the monotonic clock.
[[nodiscard]] std::expected<std::filesystem::path, std::string> auf_laufwerk_warten(const DriveSearch& search = {},
                                                                                    const WaitTimes& times = {});

// Copies the file into the drive's root under its own name. A target that
// is not found (the drive vanishing as the stick restarts) counts as done;
// one that is a symlink, a device or a pipe is refused, never written through.
[[nodiscard]] std::expected<void, std::string> datei_kopieren(const std::filesystem::path& file,
                                                              const std::filesystem::path& drive);

struct FlashOptions {
  DriveSearch search;
  WaitTimes times;
  serial::ExchangeOptions exchange;
};

// The whole run: file dialog, a check that the file is a readable,
// non-empty regular file, boot-loader restart, wait, copy. The result is
// the success message. `progress` hears as each of the last three starts.
[[nodiscard]] std::expected<std::string, std::string> flash_firmware(platform::Platform& platform,
                                                                     const std::string& port,
                                                                     const FlashOptions& options = {},
                                                                     const progress::ProgressFn& progress = {});

}  // namespace sorvik::firmware
