#pragma once
// The drive the stick's boot loader presents after UPDATE: a folder RP2350
// under the drive root with INFO_UF2.TXT, into which a .uf2 file is copied
// to flash it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace sorvik::sim {

struct FlashedFile {
  std::string name;
  std::uintmax_t size = 0;
  friend bool operator==(const FlashedFile&, const FlashedFile&) = default;
};

// Used by the simulator's thread only.
class BootloaderDrive {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kCheckInterval{100};

  // No drive at all when `drive_root` is empty.
  explicit BootloaderDrive(std::filesystem::path drive_root);

  // A fresh drive, no leftovers from an earlier run; the first check is due
  // one interval after `now`.
  void present(Clock::time_point now);
  [[nodiscard]] Clock::time_point next_check() const { return next_check_; }
  // Looks at the drive once a check is due. A .uf2 file counts as flashed once
  // its size has stayed the same over two checks, so a copy still in progress
  // is not taken half-written.
  [[nodiscard]] std::optional<FlashedFile> check(Clock::time_point now);
  // The stick restarts: the drive goes away.
  void eject();

 private:
  [[nodiscard]] std::filesystem::path folder() const;

  std::filesystem::path root_;
  Clock::time_point next_check_{};
  std::optional<FlashedFile> candidate_;
};

}  // namespace sorvik::sim
