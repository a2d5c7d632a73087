/*
 * Finds account names that vanished between two readings of a stick. Names pass from expect
 * through compare into a report that take_report empties; one mutex guards them all.
 */
#include "lib/update_watch.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace sorvik::bridge {

void UpdateWatch::expect(std::vector<std::string> names) {
  const std::lock_guard lock(mutex_);
  expected_ = std::move(names);
}

void UpdateWatch::compare(const std::vector<serial::AccountEntry>& listed) {
  const std::lock_guard lock(mutex_);
  if (!expected_) return;
  // Exact names: the stick stores them byte for byte.
  std::set<std::string, std::less<>> present;
  for (const auto& entry : listed) present.insert(entry.name);
  for (auto& name : *expected_) {
    // Missing names pile up over several comparisons until taken, so one already waiting is not
    // added twice.
    if (!present.contains(name) && std::ranges::find(missing_, name) == missing_.end()) {
      missing_.push_back(std::move(name));
    }
  }
  expected_.reset();
}

std::optional<std::vector<std::string>> UpdateWatch::take_report() {
  const std::lock_guard lock(mutex_);
  if (missing_.empty()) return std::nullopt;
  return std::exchange(missing_, {});
}

}  // namespace sorvik::bridge
