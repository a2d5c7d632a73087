#pragma once
// What the end-to-end benchmarks share: timing, medians, a desktop that
// answers every file dialog with one path, and a full stick's accounts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/scripted_platform.hpp"
#include "sim/simulated_stick.hpp"

namespace bench {

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Wall time of one run; a failed run ends the benchmark.
template <typename F>
double seconds(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  if (!run()) {
    std::fprintf(stderr, "run failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every file dialog is answered with `path`.
class AnswerPlatform final : public sorvik::platform::ScriptedPlatform {
 public:
  explicit AnswerPlatform(std::string path) { set_standing_answer(std::move(path)); }
};

// "Konto 000" … with user names, passwords and every third flag on.
inline std::vector<sorvik::sim::SimAccount> full_stick(int count = 256) {
  std::vector<sorvik::sim::SimAccount> accounts;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Konto %03d", i);
    accounts.push_back(
        {name, "benutzer" + std::to_string(i) + "@example.de", "Pw!" + std::to_string(i * 7919), i % 3 == 0});
  }
  return accounts;
}

// A simulated stick holding `accounts`; failing to start ends the benchmark.
inline std::unique_ptr<sorvik::sim::SimulatedStick> start_stick(std::vector<sorvik::sim::SimAccount> accounts) {
  sorvik::sim::SimOptions options;
  options.accounts = std::move(accounts);
  auto stick = sorvik::sim::SimulatedStick::start(std::move(options));
  if (!stick) {
    std::fprintf(stderr, "%s\n", stick.error().c_str());
    std::exit(1);
  }
  return std::move(*stick);
}

}  // namespace bench
