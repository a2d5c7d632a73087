#pragma once
// Firmware update by drive copy: the stick restarts into its RP2350 boot
// loader, which shows up as a small drive; a UF2 file copied onto that
// drive is flashed. The file is checked to be a UF2 image for the RP2350
// before the stick restarts, since the boot loader ignores anything else.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/progress.hpp"
#include "firmware/uf2.hpp"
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
  // Called once the file has passed its checks, right before the stick is
  // told to restart (the last moment its accounts can be read).
  std::function<void()> before_restart;
  // Called once the restart was sent without the stick refusing it.
  std::function<void()> restarted;
};

// A chosen firmware file, open and checked: the file checked is the one
// copied, whatever its path holds by the time of the copy.
class FirmwareFile {
 public:
  FirmwareFile(int fd, std::filesystem::path name, std::uint64_t size, Uf2Image image);
  FirmwareFile(FirmwareFile&& other) noexcept;
  FirmwareFile& operator=(FirmwareFile&& other) noexcept;
  FirmwareFile(const FirmwareFile&) = delete;
  FirmwareFile& operator=(const FirmwareFile&) = delete;
  ~FirmwareFile();

  [[nodiscard]] int fd() const { return fd_; }
  // The name it is copied under on the drive.
  [[nodiscard]] const std::filesystem::path& name() const { return name_; }
  // The name as text (bytes that are not UTF-8 replaced).
  [[nodiscard]] std::string shown_name() const;
  [[nodiscard]] std::uint64_t size() const { return size_; }
  [[nodiscard]] const Uf2Image& image() const { return image_; }

 private:
  int fd_;
  std::filesystem::path name_;
  std::uint64_t size_;
  Uf2Image image_;
};

// Opens the file and checks it: a readable, non-empty regular file that
// is a whole UF2 image for the RP2350. Nothing reaches the stick here.
[[nodiscard]] std::expected<FirmwareFile, std::string> open_firmware_file(const std::filesystem::path& file);

// The open-file dialog, then open_firmware_file on the answer.
[[nodiscard]] std::expected<FirmwareFile, std::string> choose_firmware(platform::Platform& platform);

// Checks the file once more (it may have changed since it was chosen),
// restarts the stick into its boot loader, waits for the drive and copies.
// The result is the success message; `progress` hears as each of the last
// three steps starts.
[[nodiscard]] std::expected<std::string, std::string> flash_file(const FirmwareFile& file, const std::string& port,
                                                                 const FlashOptions& options = {},
                                                                 const progress::ProgressFn& progress = {});

// The whole run from the dialog on: choose_firmware, then flash_file.
[[nodiscard]] std::expected<std::string, std::string> flash_firmware(platform::Platform& platform,
                                                                     const std::string& port,
                                                                     const FlashOptions& options = {},
                                                                     const progress::ProgressFn& progress = {});

}  // namespace sorvik::firmware
