/*
 * Keeps pending faults in order behind one mutex, so one thread can queue them while another takes
 * them.
 */
#include "sim/faults.hpp"

#include <utility>

#include "base/text.hpp"

namespace sorvik::sim {

void FaultQueue::set(FaultSpec fault) {
  std::lock_guard lock(mu_);
  pending_.assign(1, std::move(fault));
}

void FaultQueue::add(FaultSpec fault) {
  std::lock_guard lock(mu_);
  pending_.push_back(std::move(fault));
}

void FaultQueue::clear() {
  std::lock_guard lock(mu_);
  pending_.clear();
}

std::optional<FaultSpec> FaultQueue::take(std::string_view line) {
  std::lock_guard lock(mu_);
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (!text::starts_with(line, it->on_prefix)) continue;
    // Copied before erase invalidates the iterator. A fault without `once` stays, hiding later
    // ones whose prefix matches the same line.
    FaultSpec found = *it;
    if (it->once) pending_.erase(it);
    return found;
  }
  return std::nullopt;
}

}  // namespace sorvik::sim
