// Importing 256 accounts from a CSV file onto an empty stick, against bare
// exchanges of the same command lines (one LIST, 256 ADD). The ratio shows
// what dialog, reading, parsing, name keys and bookkeeping add to the
// exchanges. Twice: a file in the stick's own format through import_csv,
// and a Bitwarden export through the preview's path (prepare_import, then
// run_plan). Each round starts fresh sticks; rounds alternate between the
// two sides. Usage: bench_csv_import [ROUNDS] [ACCOUNTS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bare_exchange.hpp"
#include "bench_util.hpp"
#include "import/csv.hpp"
#include "import/plan.hpp"
#include "sim/simulated_stick.hpp"

namespace {

struct Case {
  const char* label;
  std::string csv;
  std::vector<std::string> add_lines;  // what the import sends after its LIST
  // One whole import onto the stick at the port; true when every row was stored.
  std::function<bool(sorvik::platform::Platform&, const std::string& port)> import;
};

void compare(const Case& c, int rounds, int count) {
  const auto path = std::filesystem::temp_directory_path() / ("sorvik-bench-" + std::to_string(::getpid()) + ".csv");
  std::ofstream(path, std::ios::binary) << c.csv;
  bench::AnswerPlatform platform(path.string());

  std::vector<double> import_times;
  std::vector<double> bare_times;
  for (int round = 0; round < rounds; ++round) {
    auto stick = bench::start_stick({});
    import_times.push_back(bench::seconds([&] { return c.import(platform, stick->port_path()); }));
    auto bare_stick = bench::start_stick({});
    bare_times.push_back(bench::seconds([&] {
      if (!bench::bare_exchange(bare_stick->port_path(), "LIST", "LIST_END")) return false;
      for (const auto& line : c.add_lines) {
        if (!bench::bare_exchange(bare_stick->port_path(), line, "OK")) return false;
      }
      return true;
    }));
    std::printf("%s round %d: import %.3f s, bare %.3f s\n", c.label, round + 1, import_times.back(),
                bare_times.back());
  }
  std::filesystem::remove(path);
  const double ops = bench::median(import_times);
  const double floor = bench::median(bare_times);
  std::printf(
      "%s: import of %d accounts (median of %d): %.3f s; %zu bare exchanges: %.3f s; ratio %.4f (target <= 1.02)\n",
      c.label, count, rounds, ops, c.add_lines.size() + 1, floor, ops / floor);
}

Case stick_format(int count) {
  Case c{"stick format", "Name;Benutzer;Passwort;Auto\n", {}, {}};
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Konto %03d", i);
    const std::string user = "benutzer" + std::to_string(i) + "@example.de";
    const std::string password = "Pw!" + std::to_string(i * 7919);
    const char flag = i % 3 == 0 ? '1' : '0';
    c.csv += std::string(name) + ";" + user + ";" + password + ";" + flag + "\n";
    c.add_lines.push_back("ADD:" + std::string(name) + ";" + user + ";" + password + ";" + flag);
  }
  c.import = [count](sorvik::platform::Platform& platform, const std::string& port) {
    const auto result = sorvik::csv::import_csv(platform, port);
    return result && result->uebernommen == static_cast<std::size_t>(count);
  };
  return c;
}

// Logins as Bitwarden writes them, with a folder, notes holding commas and
// quotes, and a secure note every so often that the plan leaves out.
Case bitwarden(int count) {
  Case c{"Bitwarden",
         "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,"
         "login_totp\n",
         {},
         {}};
  for (int i = 0, logins = 0; logins < count; ++i) {
    const std::string n = std::to_string(i);
    if (i % 16 == 5) {
      c.csv += "Privat,,note,\"Notiz " + n + "\",\"Tresor, Fach " + n + "\nzweite Zeile\",,0,,,,\n";
      continue;
    }
    c.csv += (i % 2 ? "Arbeit" : "") + std::string(",,login,\"Konto ") + n + ", Web\",\"Kunde \"\"" + n +
             "\"\", seit 2019\",,0,https://konto" + n + ".example.de/login,benutzer" + n + "@example.de,Pw!" +
             std::to_string(i * 7919) + ",\n";
    ++logins;
  }
  // The lines the import sends, as the plan has them: the names it stores.
  const auto plan = sorvik::csv::plan_text(sorvik::csv::bytes_zu_text(c.csv), false, {}, std::nullopt);
  for (const auto& row : plan.rows) {
    if (row.action != sorvik::csv::Action::add && row.action != sorvik::csv::Action::rename) continue;
    c.add_lines.push_back("ADD:" + row.stored_name + ";" + row.username + ";" + row.password + ";" +
                          (row.auto_type ? "1" : "0"));
  }
  if (c.add_lines.size() != static_cast<std::size_t>(count)) {
    std::fprintf(stderr, "the plan sends %zu of %d rows\n", c.add_lines.size(), count);
    std::exit(1);
  }
  c.import = [count](sorvik::platform::Platform& platform, const std::string& port) {
    auto prepared = sorvik::csv::prepare_import(platform, port);
    if (!prepared) return false;
    const auto result = sorvik::csv::run_plan(*prepared, port, false);
    return result && result->uebernommen == static_cast<std::size_t>(count);
  };
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const int count = argc > 2 ? std::atoi(argv[2]) : 256;
  if (rounds < 1 || count < 1 || count > 256) {
    std::fprintf(stderr, "Usage: bench_csv_import [ROUNDS] [ACCOUNTS (1-256)]\n");
    return 2;
  }
  compare(stick_format(count), rounds, count);
  compare(bitwarden(count), rounds, count);
  return 0;
}
