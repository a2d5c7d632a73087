// A full stick (256 accounts): list it and read every secret one after
// another, as a backup does, against 257 bare exchanges of the same command
// lines. The ratio shows what the worker thread, decoding, parsing and
// bookkeeping add to the exchanges themselves. Rounds alternate between the
// two so that drift on the machine hits both alike.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bare_exchange.hpp"
#include "bench_util.hpp"
#include "serial/accounts.hpp"
#include "sim/simulated_stick.hpp"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const auto stick = bench::start_stick(bench::full_stick());
  const std::string port = stick->port_path();

  const auto operations = [&] {
    const auto listed = sorvik::serial::list_accounts(port);
    if (!listed || listed->size() != 256) return false;
    for (const auto& entry : *listed) {
      if (!sorvik::serial::get_account_secret(port, entry.index)) return false;
    }
    return true;
  };
  const auto bare = [&] {
    if (!bench::bare_exchange(port, "LIST", "LIST_END")) return false;
    for (int i = 0; i < 256; ++i) {
      if (!bench::bare_exchange(port, "GET:" + std::to_string(i), "GET_END")) return false;
    }
    return true;
  };

  std::vector<double> ops_times;
  std::vector<double> bare_times;
  for (int round = 0; round < rounds; ++round) {
    ops_times.push_back(bench::seconds(operations));
    bare_times.push_back(bench::seconds(bare));
    std::printf("round %d: operations %.3f s, bare %.3f s\n", round + 1, ops_times.back(), bare_times.back());
  }
  const double ops = bench::median(ops_times);
  const double floor = bench::median(bare_times);
  std::printf("list + 256 reads (median of %d): %.3f s; 257 bare exchanges: %.3f s; ratio %.4f (target <= 1.02)\n",
              rounds, ops, floor, ops / floor);
  return 0;
}
