// One exchange ("STATUS") against the simulated stick, over and over: median
// and 95th percentile of the total and of the overhead beyond the fixed
// 50 ms pause after opening. For comparison, the same exchange written as
// plain termios calls on the caller's thread, the floor on this machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "bare_exchange.hpp"
#include "serial/exchange.hpp"
#include "sim/simulated_stick.hpp"

namespace {

constexpr double kPauseMs = 50.0;

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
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
  const bool ok =
      measure("send_command (worker thread)", runs,
              [&] {
                const auto reply = sorvik::serial::send_command(port, "STATUS");
                return reply && reply->back() == "READY";
              }) &&
      measure("bare termios, caller's thread", runs, [&] { return bench::bare_exchange(port, "STATUS", "READY"); });
  std::printf("target for send_command beyond the pause: median <= 1 ms, p95 <= 3 ms\n");
  return ok ? 0 : 1;
}
