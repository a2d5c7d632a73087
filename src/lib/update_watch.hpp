#pragma once
// The account names a stick held before a firmware update, kept until a
// list of the stick is read again (on whichever port it comes back), so
// that accounts the update lost are named while a backup can still bring
// them back. Names only, never a password, and only in memory.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "serial/records.hpp"

namespace sorvik::bridge {

class UpdateWatch {
 public:
  // The names read right before the restart; replaces any earlier ones.
  void expect(std::vector<std::string> names);
  // A freshly read list: when names are expected, those missing from it
  // join the report and nothing is expected any more.
  void compare(const std::vector<serial::AccountEntry>& listed);
  // The names missing since the last take, once; nothing when none are.
  [[nodiscard]] std::optional<std::vector<std::string>> take_report();

 private:
  std::mutex mutex_;
  std::optional<std::vector<std::string>> expected_;
  std::vector<std::string> missing_;
};

}  // namespace sorvik::bridge
