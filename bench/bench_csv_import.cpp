// Importing 256 accounts from a CSV file onto an empty stick, against bare
// exchanges of the same command lines (one LIST, 256 ADD). The ratio shows
// what dialog, reading, parsing, name keys and bookkeeping add to the
// exchanges. Each round starts fresh sticks; rounds alternate between the
// two. Usage: bench_csv_import [ROUNDS] [ACCOUNTS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bare_exchange.hpp"
#include "bench_util.hpp"
#include "import/csv.hpp"
#include "sim/simulated_stick.hpp"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const int count = argc > 2 ? std::atoi(argv[2]) : 256;
  if (rounds < 1 || count < 1 || count > 256) {
    std::fprintf(stderr, "Usage: bench_csv_import [ROUNDS] [ACCOUNTS (1-256)]\n");
    return 2;
  }
  std::string csv = "Name;Benutzer;Passwort;Auto\n";
  std::vector<std::string> add_lines;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Konto %03d", i);
    const std::string user = "benutzer" + std::to_string(i) + "@example.de";
    const std::string password = "Pw!" + std::to_string(i * 7919);
    const char flag = i % 3 == 0 ? '1' : '0';
    csv += std::string(name) + ";" + user + ";" + password + ";" + flag + "\n";
    add_lines.push_back("ADD:" + std::string(name) + ";" + user + ";" + password + ";" + flag);
  }
  const auto path = std::filesystem::temp_directory_path() / ("sorvik-bench-" + std::to_string(::getpid()) + ".csv");
  std::ofstream(path, std::ios::binary) << csv;
  bench::AnswerPlatform platform(path.string());

  std::vector<double> import_times;
  std::vector<double> bare_times;
  for (int round = 0; round < rounds; ++round) {
    auto stick = bench::start_stick({});
    import_times.push_back(bench::seconds([&] {
      const auto result = sorvik::csv::import_csv(platform, stick->port_path());
      return result && result->uebernommen == static_cast<std::size_t>(count);
    }));
    auto bare_stick = bench::start_stick({});
    bare_times.push_back(bench::seconds([&] {
      if (!bench::bare_exchange(bare_stick->port_path(), "LIST", "LIST_END")) return false;
      for (const auto& line : add_lines) {
        if (!bench::bare_exchange(bare_stick->port_path(), line, "OK")) return false;
      }
      return true;
    }));
    std::printf("round %d: import %.3f s, bare %.3f s\n", round + 1, import_times.back(), bare_times.back());
  }
  std::filesystem::remove(path);
  const double ops = bench::median(import_times);
  const double floor = bench::median(bare_times);
  std::printf("import of %d lines (median of %d): %.3f s; %d bare exchanges: %.3f s; ratio %.4f (target <= 1.02)\n",
              count, rounds, ops, count + 1, floor, ops / floor);
  return 0;
}
