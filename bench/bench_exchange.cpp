// One exchange ("STATUS") against the simulated stick, over and over: median
// and 95th percentile of the total and of the overhead beyond the fixed
// 50 ms pause after opening. For comparison, the same exchange written as
// plain termios calls on the caller's thread, the floor on this machine.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "serial/exchange.hpp"
#include "sim/simulated_stick.hpp"

namespace {

constexpr double kPauseMs = 50.0;

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

// Open, raw 9600 8N1, flush, 50 ms, write, read up to "READY", close.
bool bare_exchange(const std::string& port) {
  const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::cfsetspeed(&tio, B9600);
  ::tcsetattr(fd, TCSANOW, &tio);
  ::tcflush(fd, TCIFLUSH);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  bool ok = ::write(fd, "STATUS\n", 7) == 7 && ::tcdrain(fd) == 0;
  std::string got;
  while (ok && got.find('\n') == std::string::npos) {
    pollfd pfd{fd, POLLIN, 0};
    char buf[64];
    ssize_t n = 0;
    ok = ::poll(&pfd, 1, 3000) == 1 && (n = ::read(fd, buf, sizeof buf)) > 0;
    if (ok) got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok && got == "READY\n";
}

bool measure(const char* name, int runs, const std::function<bool()>& exchange) {
  std::vector<double> totals;
  for (int i = 0; i < runs + 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!exchange()) {
      std::fprintf(stderr, "%s: exchange failed\n", name);
      return false;
    }
    const auto stop = std::chrono::steady_clock::now();
    if (i >= 5) totals.push_back(std::chrono::duration<double, std::milli>(stop - start).count());  // after warm-up
  }
  const double median = percentile(totals, 0.5);
  const double p95 = percentile(totals, 0.95);
  std::printf("%-34s %d runs: total median %.2f ms, p95 %.2f ms; beyond the pause median %.2f ms, p95 %.2f ms\n", name,
              runs, median, p95, median - kPauseMs, p95 - kPauseMs);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  auto stick = sorvik::sim::SimulatedStick::start({});
  if (!stick) {
    std::fprintf(stderr, "%s\n", stick.error().c_str());
    return 1;
  }
  const std::string port = (*stick)->port_path();
  const bool ok = measure("send_command (worker thread)", runs,
                          [&] {
                            const auto reply = sorvik::serial::send_command(port, "STATUS");
                            return reply && reply->back() == "READY";
                          }) &&
                  measure("bare termios, caller's thread", runs, [&] { return bare_exchange(port); });
  std::printf("target for send_command beyond the pause: median <= 1 ms, p95 <= 3 ms\n");
  return ok ? 0 : 1;
}
