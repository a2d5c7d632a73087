#pragma once
// A simulated stick on a pseudo-terminal for one test, so that the test
// runs the real termios path against a stick whose state it can read.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "sim/simulated_stick.hpp"

namespace sorvik::test {

// The started stick, or null after failing the test with the reason.
[[nodiscard]] inline std::unique_ptr<sim::SimulatedStick> start_stick(sim::SimOptions options = {}) {
  auto started = sim::SimulatedStick::start(std::move(options));
  if (!started) {
    ADD_FAILURE() << "simulated stick: " << started.error();
    return nullptr;
  }
  return std::move(*started);
}

[[nodiscard]] inline std::unique_ptr<sim::SimulatedStick> start_stick(std::vector<sim::SimAccount> accounts,
                                                                      sim::SimOptions options = {}) {
  options.accounts = std::move(accounts);
  return start_stick(std::move(options));
}

}  // namespace sorvik::test
