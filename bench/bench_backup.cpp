// The backup's two costs. First the key derivation with the writer's costs
// against Debian's argon2 command-line tool with the same parameters (the
// tool's wall time, process start included, as a user would run it). Then a
// whole export of a full stick (256 accounts) against its floor: 257 bare
// exchanges of the same command lines plus two derivations (one to encrypt,
// one to check the written file). Rounds alternate so that drift on the
// machine hits both sides alike.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/backup.hpp"
#include "backup/backup_run.hpp"
#include "bare_exchange.hpp"
#include "bench_util.hpp"
#include "sim/simulated_stick.hpp"

namespace {

constexpr const char* kPassword = "Wolke-Trommel-Garten-58";
constexpr const char* kSalt = "sorvik-salt-0123";  // 16 bytes

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  char pair[3];
  for (const auto b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    out += pair;
  }
  return out;
}

std::string tool_output;

bool run_tool() {
  // -m 16: 2^16 KiB; -r prints the raw hash only.
  const std::string command =
      std::string("printf %s '") + kPassword + "' | argon2 " + kSalt + " -id -t 3 -m 16 -p 4 -l 32 -r";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  const int status = ::pclose(pipe);
  tool_output = got ? std::string(line) : "";
  while (!tool_output.empty() && tool_output.back() == '\n') tool_output.pop_back();
  return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const sorvik::backup::KdfParams kWriterParams{
    std::vector<std::uint8_t>(kSalt, kSalt + 16), sorvik::backup::kWriterCosts.mem_cost_kib,
    sorvik::backup::kWriterCosts.time_cost, sorvik::backup::kWriterCosts.parallelism};

std::string derived;
bool derive() {
  const auto key = sorvik::backup::derive_key(kPassword, kWriterParams);
  if (!key) return false;
  derived = hex(key->bytes());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // bench_backup [ROUNDS] [--derive-only]
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  std::vector<double> ours, tool;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(bench::seconds(derive));
    tool.push_back(bench::seconds(run_tool));
    std::printf("round %d: derive_key %.1f ms, argon2 tool %.1f ms\n", round + 1, ours.back() * 1e3, tool.back() * 1e3);
  }
  if (derived != tool_output) {
    std::fprintf(stderr, "different keys: %s vs %s\n", derived.c_str(), tool_output.c_str());
    return 1;
  }
  std::printf(
      "derive_key (64 MiB, 3 passes, 4 lanes), median of %d: %.1f ms; argon2 tool: %.1f ms; ratio %.3f "
      "(target <= 1.0)\n",
      rounds, bench::median(ours) * 1e3, bench::median(tool) * 1e3, bench::median(ours) / bench::median(tool));

  if (argc > 2 && std::string(argv[2]) == "--derive-only") return 0;

  const auto stick = bench::start_stick(bench::full_stick());
  const std::string port = stick->port_path();
  const auto file = std::filesystem::temp_directory_path() / "sorvik-bench-backup.json";
  bench::AnswerPlatform platform(file.string());

  const auto exported = [&] {
    return sorvik::backup::export_backup(platform, port, kPassword, std::nullopt).has_value();
  };
  const auto floor = [&] {
    if (!bench::bare_exchange(port, "LIST", "LIST_END")) return false;
    for (int i = 0; i < 256; ++i) {
      if (!bench::bare_exchange(port, "GET:" + std::to_string(i), "GET_END")) return false;
    }
    return derive() && derive();
  };
  const int export_rounds = std::max(1, (rounds + 1) / 2);
  std::vector<double> export_times, floor_times;
  for (int round = 0; round < export_rounds; ++round) {
    export_times.push_back(bench::seconds(exported));
    floor_times.push_back(bench::seconds(floor));
    std::printf("round %d: export %.3f s, bare exchanges + two derivations %.3f s\n", round + 1, export_times.back(),
                floor_times.back());
  }
  std::filesystem::remove(file);
  std::printf(
      "export of 256 accounts (median of %d): %.3f s; 257 bare exchanges + two derivations: %.3f s; "
      "ratio %.4f (target <= 1.03)\n",
      export_rounds, bench::median(export_times), bench::median(floor_times),
      bench::median(export_times) / bench::median(floor_times));
  return 0;
}
