#pragma once
// The stick as its firmware sees it: accounts, settings and the answer to
// each command line. No ports, no files, no threads; the caller serialises
// access.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/options.hpp"

namespace sorvik::sim {

// Reply lines, each with the line end the firmware sends ("\r\n" or "\n").
using Reply = std::vector<std::string>;

class StickModel {
 public:
  explicit StickModel(const SimOptions& options);

  // The reply to one command line (without its line end). UPDATE switches to
  // the boot loader, which answers nothing until leave_bootloader().
  [[nodiscard]] Reply answer(std::string_view line);

  [[nodiscard]] const std::vector<SimAccount>& accounts() const { return accounts_; }  // in the stick's order
  [[nodiscard]] const std::string& layout() const { return layout_; }
  [[nodiscard]] int wipe_limit() const { return wipe_limit_; }
  [[nodiscard]] bool set_up() const { return set_up_; }
  [[nodiscard]] bool in_bootloader() const { return bootloader_; }
  // The stick restarts with new firmware; accounts and settings stay.
  void leave_bootloader() { bootloader_ = false; }

 private:
  [[nodiscard]] Reply add(std::string_view args);
  [[nodiscard]] Reply conf() const;

  // Fixed at start.
  std::vector<LayoutDef> layouts_;
  std::string version_;
  std::uint32_t rollback_ = 0;
  std::size_t max_accounts_ = 0;
  int wipe_min_ = 0;
  int wipe_max_ = 0;
  bool knows_conf_ = true;

  std::vector<SimAccount> accounts_;
  std::string layout_;
  int wipe_limit_ = 0;
  bool set_up_ = true;
  bool bootloader_ = false;
};

}  // namespace sorvik::sim
