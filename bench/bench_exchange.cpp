// One exchange ("STATUS") against the simulated stick, through send_command
// with its worker thread, over and over: median and 95th percentile of the
// total, and of the overhead beyond the fixed 50 ms pause after opening.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "serial/exchange.hpp"
#include "sim/simulated_stick.hpp"

namespace {

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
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
  constexpr double pause_ms = 50.0;

  std::vector<double> totals;
  for (int i = 0; i < runs + 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto reply = sorvik::serial::send_command(port, "STATUS");
    const auto stop = std::chrono::steady_clock::now();
    if (!reply || reply->back() != "READY") {
      std::fprintf(stderr, "exchange failed: %s\n", reply ? reply->back().c_str() : reply.error().c_str());
      return 1;
    }
    if (i >= 5) totals.push_back(std::chrono::duration<double, std::milli>(stop - start).count());  // 5 warm-up runs
  }
  const double median = percentile(totals, 0.5);
  const double p95 = percentile(totals, 0.95);
  std::printf("exchange (STATUS via send_command), %d runs\n", runs);
  std::printf("  total     median %.2f ms, p95 %.2f ms\n", median, p95);
  std::printf("  overhead  median %.2f ms, p95 %.2f ms (beyond the %.0f ms pause; target <= 1 ms / <= 3 ms)\n",
              median - pause_ms, p95 - pause_ms, pause_ms);
  return 0;
}
