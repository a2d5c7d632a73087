/*
 * Plays the boot loader's drive as a plain folder that is polled for a firmware file. present()
 * builds the folder and starts the check timer, check() reports a file after seeing it unchanged
 * twice, and eject() removes the folder. The file seen last is kept between checks in candidate_.
 * File system errors are not reported to the caller.
 */
#include "sim/bootloader_drive.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

namespace sorvik::sim {
namespace {

constexpr const char* kDriveName = "RP2350";
constexpr const char* kInfoUf2Text = "UF2 Bootloader v1.0\nModel: Sorvik Stick\nBoard-ID: RP2350\n";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool has_uf2_suffix(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), ascii_lower);
  return tail == ".uf2";
}

}  // namespace

BootloaderDrive::BootloaderDrive(std::filesystem::path drive_root) : root_(std::move(drive_root)) {}

std::filesystem::path BootloaderDrive::folder() const { return root_ / kDriveName; }

void BootloaderDrive::present(Clock::time_point now) {
  candidate_.reset();
  next_check_ = now + kCheckInterval;
  // With an empty root, folder() would be the relative path RP2350, and remove_all would delete
  // that from the working directory.
  if (root_.empty()) return;
  std::error_code ec;
  const auto dir = folder();
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  std::ofstream info(dir / "INFO_UF2.TXT", std::ios::binary | std::ios::trunc);
  info << kInfoUf2Text;
}

std::optional<FlashedFile> BootloaderDrive::check(Clock::time_point now) {
  if (now < next_check_) return std::nullopt;
  // Counted from now, not from the missed due time: a check made at 250 ms puts the next at 350
  // ms, with no catching up.
  next_check_ = now + kCheckInterval;
  if (root_.empty()) return std::nullopt;

  std::error_code ec;
  std::optional<FlashedFile> found;
  for (std::filesystem::directory_iterator it(folder(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    std::string name = it->path().filename().string();
    if (!has_uf2_suffix(name)) continue;
    const auto size = it->file_size(fec);
    if (fec) continue;
    // The smallest name wins, so the result does not depend on the order in which the directory is
    // listed.
    if (!found || name < found->name) found = FlashedFile{std::move(name), size};
  }
  if (!found) {
    candidate_.reset();
    return std::nullopt;
  }
  // Compares name and size: 4096 bytes, then 8192, then 8192 again is reported at the third check.
  if (candidate_ != found) {
    candidate_ = std::move(found);
    return std::nullopt;
  }
  // Forgotten once reported, so a file left in place needs two more checks before it is reported
  // again.
  candidate_.reset();
  return found;
}

void BootloaderDrive::eject() {
  if (root_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(folder(), ec);
}

}  // namespace sorvik::sim
