#pragma once
// The demo mode: a simulated stick inside the process, so the application
// can be tried without hardware. Its port is listed first, marked as simulated.

#include <expected>
#include <memory>
#include <string>

#include "serial/ports.hpp"

namespace sorvik::sim {
class SimulatedStick;
}

namespace sorvik::demo {

class DemoStick {
 public:
  // Its folder is removed when the demo ends, SIGINT, SIGTERM and SIGHUP
  // included: they still end the process, as they would have.
  [[nodiscard]] static std::expected<std::unique_ptr<DemoStick>, std::string> start();
  ~DemoStick();
  DemoStick(const DemoStick&) = delete;
  DemoStick& operator=(const DemoStick&) = delete;

  [[nodiscard]] serial::PortEntry port_entry() const;
  // Folder under which the stick's boot-loader drive appears after UPDATE.
  [[nodiscard]] const std::string& drive_root() const { return drive_root_; }

 private:
  DemoStick(std::unique_ptr<sim::SimulatedStick> stick, std::string drive_root);
  std::unique_ptr<sim::SimulatedStick> stick_;
  std::string drive_root_;
};

}  // namespace sorvik::demo
