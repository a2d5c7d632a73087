#include "lib/demo.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/messages.hpp"
#include "sim/simulated_stick.hpp"

namespace sorvik::demo {
namespace {

// An interrupted demo must not leave its folder behind. The handler only
// wakes a thread through a pipe; that thread removes the folders and then
// lets the signal end the process as it would have. A handler rather than
// signals blocked for a sigwait thread: a blocked mask is inherited by every
// program the process starts (the web view's helpers, the browser), a
// handler is reset to the default there.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

struct Interrupts {
  std::mutex mu;
  std::vector<std::string> folders;
  int wake[2] = {-1, -1};
  struct sigaction previous[std::size(kInterrupts)] = {};
};

// Never destroyed: the thread may still need it while the process exits.
Interrupts& interrupts() {
  static auto* const instance = new Interrupts;
  return *instance;
}

void on_interrupt(int signal) {
  const int saved_errno = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const auto written = ::write(interrupts().wake[1], &byte, 1);
  errno = saved_errno;
}

void remove_and_resend() {
  Interrupts& state = interrupts();
  unsigned char signal = 0;
  for (;;) {
    const auto got = ::read(state.wake[0], &signal, 1);
    if (got == 1) break;
    if (got < 0 && errno == EINTR) continue;
    return;
  }
  {
    const std::lock_guard lock(state.mu);
    for (const auto& folder : state.folders) {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  }
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    if (kInterrupts[i] == signal) ::sigaction(signal, &state.previous[i], nullptr);
  }
  sigset_t just_this;
  ::sigemptyset(&just_this);
  ::sigaddset(&just_this, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal);
}

void catch_interrupts() {
  Interrupts& state = interrupts();
  if (::pipe2(state.wake, O_CLOEXEC) != 0) return;
  std::thread(remove_and_resend).detach();
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    if (::sigaction(kInterrupts[i], nullptr, &state.previous[i]) != 0) continue;
    if (state.previous[i].sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup
    ::sigaction(kInterrupts[i], &action, nullptr);
  }
}

void remove_on_interrupt(const std::string& folder) {
  static std::once_flag once;
  std::call_once(once, catch_interrupts);
  const std::lock_guard lock(interrupts().mu);
  interrupts().folders.push_back(folder);
}

void forget_on_interrupt(const std::string& folder) {
  const std::lock_guard lock(interrupts().mu);
  std::erase(interrupts().folders, folder);
}

}  // namespace

DemoStick::DemoStick(std::unique_ptr<sim::SimulatedStick> stick, std::string drive_root)
    : stick_(std::move(stick)), drive_root_(std::move(drive_root)) {}

DemoStick::~DemoStick() {
  stick_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(drive_root_, ignored);
  forget_on_interrupt(drive_root_);
}

std::expected<std::unique_ptr<DemoStick>, std::string> DemoStick::start() {
  std::error_code ec;
  const auto tmp = std::filesystem::temp_directory_path(ec);
  std::string pattern = (ec ? std::filesystem::path("/tmp") : tmp).string() + "/sorvik-demo-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(msg::text(msg::Id::demo_start_failed, {std::strerror(errno)}));
  }
  remove_on_interrupt(pattern);
  sim::SimOptions options;
  options.accounts = sim::demo_accounts();
  options.drive_root = pattern;
  auto stick = sim::SimulatedStick::start(std::move(options));
  if (!stick) {
    std::filesystem::remove_all(pattern, ec);
    forget_on_interrupt(pattern);
    return std::unexpected(msg::text(msg::Id::demo_start_failed, {stick.error()}));
  }
  return std::unique_ptr<DemoStick>(new DemoStick(std::move(*stick), pattern));
}

serial::PortEntry DemoStick::port_entry() const {
  return {stick_->port_path(), msg::text(msg::Id::demo_port_label, {stick_->port_path()})};
}

}  // namespace sorvik::demo
