#pragma once
// A simulated stick on the master side of a pseudo-terminal. It speaks the
// stick's whole command table, so the application and the tests talk to it
// through the real termios code path. Used by the tests, the benchmarks,
// the standalone `sorvik-stick-sim` and the demo mode.

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Its options and faults come with it, so one include is all a user needs.
#include "sim/faults.hpp"
#include "sim/options.hpp"

namespace sorvik::sim {

class SimulatedStick {
 public:
  // Creates the PTY and starts answering on a thread of its own.
  [[nodiscard]] static std::expected<std::unique_ptr<SimulatedStick>, std::string> start(SimOptions options);
  ~SimulatedStick();
  SimulatedStick(const SimulatedStick&) = delete;
  SimulatedStick& operator=(const SimulatedStick&) = delete;

  // The slave path to open, e.g. /dev/pts/7.
  [[nodiscard]] const std::string& port_path() const;

  // Replaces every pending fault by this one.
  void set_fault(FaultSpec fault);
  // Queues a further fault; the first pending fault whose prefix matches a
  // command applies to it.
  void add_fault(FaultSpec fault);
  void clear_fault();

  // Command lines received so far, in order, without line feed.
  [[nodiscard]] std::vector<std::string> command_log() const;
  void clear_command_log();
  [[nodiscard]] std::vector<SimAccount> accounts() const;  // in the stick's order
  [[nodiscard]] std::string layout() const;
  [[nodiscard]] int wipe_limit() const;
  [[nodiscard]] bool in_bootloader() const;
  [[nodiscard]] bool vanished() const;
  // accounts, layout, wipe limit, command log, boot-loader state
  [[nodiscard]] nlohmann::json state_json() const;

 private:
  struct Impl;
  explicit SimulatedStick(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sorvik::sim
