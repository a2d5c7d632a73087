// Reading and planning a Bitwarden export of 10,000 rows, as the import's
// preview does before anything is sent: decoding (bytes_zu_text), then
// plan_text against a stick that already holds some of the names. The rows
// are what such exports hold: logins in folders, secure notes, notes with
// commas, quotes and line breaks, sites stored more than once, names longer
// than the stick takes, rows without a password. Then a file whose names all
// shorten to the same 31 bytes, each but the first numbered. Reports the
// median times and the peak memory one run of the export adds (VmHWM from
// /proc/self/status, reset through /proc/self/clear_refs before the run;
// where that cannot be reset, getrusage's ru_maxrss before and after, which
// sees only what rises above the earlier peak).
// Usage: bench_csv_plan [ROWS] [ROUNDS]
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_util.hpp"
#include "import/csv.hpp"
#include "import/plan.hpp"

namespace {

constexpr std::array<std::string_view, 12> kSites = {
    "github.com", "amazon.de",    "mail.google.com", "login.microsoftonline.com",
    "paypal.com", "bahn.de",      "ebay.de",         "netflix.com",
    "posteo.de",  "sparkasse.de", "dkb.de",          "zalando.de"};
constexpr std::array<std::string_view, 5> kFolders = {"", "Arbeit", "Privat", "Bank", "Einkaufen"};

// One CSV cell: quoted when it holds a comma, a quote or a line break.
std::string cell(std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
  std::string out = "\"";
  for (const char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string make_export(int rows) {
  std::string out =
      "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n";
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    const std::string_view site = kSites[static_cast<std::size_t>(i) % kSites.size()];
    const std::string_view folder = kFolders[static_cast<std::size_t>(i) % kFolders.size()];
    std::string type = "login";
    std::string name;
    std::string notes;
    std::string user = "anna." + n + "@example.de";
    std::string password = "Xy7!pw-" + n + "-q9Lz";
    std::string totp;
    switch (i % 20) {
      case 0:  // a secure note: no login, left out
        type = "note";
        name = "WLAN Zuhause " + n;
        notes = "SSID: heim-" + n + ", Schlüssel im Schrank\nzweite Zeile";
        user.clear();
        password.clear();
        break;
      case 1:  // the same site once more, another user: named with the user
      case 2: name = std::string(site); break;
      case 3:  // a name with a comma, quoted
        name = "Bank, Privat " + n;
        notes = "Kundennummer 4711-" + n + ", Filiale \"Mitte\"";
        break;
      case 4:  // longer than the stick's 31 bytes: shortened, a few alike
        name = "Kundenportal " + std::to_string(i / 100) + " Stadtwerke Musterstadt, Vertrag " + n;
        break;
      case 5:  // no password: left out
        name = "Forum " + n;
        password.clear();
        break;
      case 6:
        name = "Zwei-Faktor " + n;
        totp = "otpauth://totp/Beispiel:" + n + "?secret=JBSWY3DPEHPK3PXP";
        break;
      default: name = std::string(site) + " " + n; break;
    }
    out += cell(folder) + "," + (i % 17 == 0 ? "1" : "") + "," + type + "," + cell(name) + "," + cell(notes) + ",,0," +
           (type == "login" ? "https://" + std::string(site) + "/login" : "") + "," + cell(user) + "," +
           cell(password) + "," + cell(totp) + "\n";
  }
  return out;
}

// Every row's name the same for its first 31 bytes, so each one after the
// first is numbered: the worst a file can ask of the naming.
std::string make_alike(int rows) {
  std::string out = "type,name,login_uri,login_username,login_password\n";
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    out += "login,Stadtwerke Musterstadt Kundenportal Vertrag " + n + ",https://stadtwerke.example,kunde" + n + ",pw-" +
           n + "-Xy7!\n";
  }
  return out;
}

// A stick with 56 accounts, some of them names the file has too.
std::vector<std::string> stick_names() {
  std::vector<std::string> names;
  for (int i = 0; i < 56; ++i) {
    names.push_back(i % 4 == 0 ? std::string(kSites[static_cast<std::size_t>(i / 4) % kSites.size()]) + " " +
                                     std::to_string(i * 5 + 7)
                               : "Altes Konto " + std::to_string(i));
  }
  return names;
}

// A "Vm…:" line of /proc/self/status in KiB, or nothing.
std::optional<long> status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
  }
  return std::nullopt;
}

bool reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

long max_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Outcome {
  std::map<sorvik::csv::Action, std::size_t> actions;
  std::size_t rows = 0;
};

Outcome plan_once(const std::string& file, const std::vector<std::string>& names,
                  std::optional<std::size_t> free = 200) {
  std::string bytes = file;  // the decoder takes its bytes by value, as it does from the file
  const std::string text = sorvik::csv::bytes_zu_text(std::move(bytes));
  const auto plan = sorvik::csv::plan_text(text, false, names, free);
  Outcome outcome;
  outcome.rows = plan.rows.size();
  for (const auto& row : plan.rows) ++outcome.actions[row.action];
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
  if (rows < 1 || rounds < 1) {
    std::fprintf(stderr, "Usage: bench_csv_plan [ROWS] [ROUNDS]\n");
    return 2;
  }
  const std::string file = make_export(rows);
  const auto names = stick_names();

  // Memory first, on a fresh heap: later rounds reuse what the first freed.
  Outcome outcome;
  long peak_kib = 0;
  const char* peak_source = "VmHWM after resetting it through /proc/self/clear_refs";
  const auto resident = status_kib("VmRSS:");
  if (resident && reset_peak()) {
    outcome = plan_once(file, names);
    peak_kib = status_kib("VmHWM:").value_or(*resident) - *resident;
  } else {
    peak_source = "getrusage ru_maxrss rise";
    const long before = max_rss_kib();
    outcome = plan_once(file, names);
    peak_kib = max_rss_kib() - before;
  }

  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    times.push_back(bench::seconds([&] { return plan_once(file, names).rows == outcome.rows; }));
  }
  using sorvik::csv::Action;
  std::printf(
      "Bitwarden export: %d rows, %.2f MB; planned %zu rows: %zu add, %zu rename, %zu skip, %zu refuse, "
      "%zu no_room\n",
      rows, static_cast<double>(file.size()) / 1e6, outcome.rows, outcome.actions[Action::add],
      outcome.actions[Action::rename], outcome.actions[Action::skip], outcome.actions[Action::refuse],
      outcome.actions[Action::no_room]);
  std::printf("peak memory of one run: %.1f MiB above the resident set before it (%s)\n",
              static_cast<double>(peak_kib) / 1024.0, peak_source);
  std::printf("decode + plan of %d rows, median of %d: %.2f ms (target <= 50 ms)\n", rows, rounds,
              bench::median(times) * 1e3);

  const int alike_rows = std::min(rows, 1000);
  const std::string alike = make_alike(alike_rows);
  std::vector<double> alike_times;
  for (int round = 0; round < rounds; ++round) {
    alike_times.push_back(bench::seconds([&] { return plan_once(alike, {}, std::nullopt).rows > 0; }));
  }
  std::printf("decode + plan of %d rows whose names shorten alike, median of %d: %.2f ms (target <= 50 ms)\n",
              alike_rows, rounds, bench::median(alike_times) * 1e3);
  return 0;
}
