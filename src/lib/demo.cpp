#include "lib/demo.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "sim/simulated_stick.hpp"

namespace sorvik::demo {

DemoStick::DemoStick(std::unique_ptr<sim::SimulatedStick> stick, std::string drive_root)
    : stick_(std::move(stick)), drive_root_(std::move(drive_root)) {}

DemoStick::~DemoStick() {
  stick_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(drive_root_, ignored);
}

std::expected<std::unique_ptr<DemoStick>, std::string> DemoStick::start() {
  std::error_code ec;
  const auto tmp = std::filesystem::temp_directory_path(ec);
  std::string pattern = (ec ? std::filesystem::path("/tmp") : tmp).string() + "/sorvik-demo-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(std::string("Konnte den Demo-Stick nicht starten: ") + std::strerror(errno));
  }
  sim::SimOptions options;
  options.accounts = sim::demo_accounts();
  options.drive_root = pattern;
  auto stick = sim::SimulatedStick::start(std::move(options));
  if (!stick) {
    std::filesystem::remove_all(pattern, ec);
    return std::unexpected("Konnte den Demo-Stick nicht starten: " + stick.error());
  }
  return std::unique_ptr<DemoStick>(new DemoStick(std::move(*stick), pattern));
}

serial::PortEntry DemoStick::port_entry() const {
  return {stick_->port_path(), stick_->port_path() + " (Simulierter Stick – Demo)"};
}

}  // namespace sorvik::demo
