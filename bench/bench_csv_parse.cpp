// Parsing a CSV file of 100,000 mixed lines (accounts, blanks, comments,
// headers and the usual mistakes): decoding, line splitting and
// zeile_zerlegen, in MB of file per second. Once as UTF-8, once as the same
// file in ISO 8859-1. Usage: bench_csv_parse [LINES] [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "import/csv.hpp"

namespace {

// Builds the test file in memory with CR LF line ends. The same `lines` gives the same content
// every time, and `latin1` changes only the bytes of the one non-ASCII letter.
std::string make_file(int lines, bool latin1) {
  // The letter ä is one byte in ISO 8859-1 and two in UTF-8, so the Latin-1 file comes out
  // slightly smaller for the same lines.
  const std::string ae = latin1 ? "\xE4" : "\xC3\xA4";
  std::string out = "Name;Benutzer;Passwort;Auto\r\n";
  // Starts at 1 because the header already counts as a line: 100000 lines are the header plus
  // 99999 generated ones.
  for (int i = 1; i < lines; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 10) {
      case 0: out += "# Gruppe " + n + "\r\n"; break;
      case 1: out += "\r\n"; break;
      case 2: out += "  Konto " + n + " ;  benutzer" + n + "@example.de ; Pw!" + n + "x ; 1 \r\n"; break;
      case 3: out += "M" + ae + "rz " + n + ";anna;geheim" + n + ";0\r\n"; break;
      case 4: out += "Kaputt " + n + ";nur zwei\r\n"; break;
      case 5: out += "Viel zu langer Name f" + ae + "r den Stick Nummer " + n + ";u;p\r\n"; break;
      case 6: out += "Flag " + n + ";u;p;ja\r\n"; break;
      // Remainders 7, 8 and 9 land here, so about three lines in ten are plain accounts.
      default: out += "Konto " + n + ";benutzer" + n + "@example.de;Pw!" + n + "-" + ae + "Xy9;1\r\n"; break;
    }
  }
  return out;
}

struct Counts {
  std::size_t accounts = 0, errors = 0, skipped = 0;
};

Counts parse(std::string bytes) {
  const std::string text = sorvik::csv::bytes_zu_text(std::move(bytes));
  Counts counts;
  for (const auto line : sorvik::csv::zeilen_teilen(text)) {
    const auto outcome = sorvik::csv::zeile_zerlegen(line);
    if (std::holds_alternative<sorvik::csv::ImportKonto>(outcome)) {
      ++counts.accounts;
    } else if (std::holds_alternative<sorvik::csv::LineError>(outcome)) {
      ++counts.errors;
    } else {
      // Whatever is neither an account nor an error counts as skipped, so the three counts add up
      // to the number of lines split.
      ++counts.skipped;
    }
  }
  return counts;
}

void measure(const char* label, const std::string& file, int rounds) {
  std::vector<double> times;
  Counts counts;
  for (int round = 0; round < rounds; ++round) {
    // Copied before the clock starts, so the timing covers decoding, splitting and parsing but not
    // the copy.
    std::string copy = file;  // the decoder takes its bytes by value
    const auto start = std::chrono::steady_clock::now();
    counts = parse(std::move(copy));
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  // Needs at least one round, which main checks. An even count takes the upper middle value: of 4
  // times, the third smallest.
  const double median = times[times.size() / 2];
  const double mb = static_cast<double>(file.size()) / 1e6;
  std::printf("%s: %.2f MB, %zu accounts, %zu errors, %zu skipped; median of %d: %.2f ms, %.1f MB/s (target >= 100)\n",
              label, mb, counts.accounts, counts.errors, counts.skipped, rounds, median * 1e3, mb / median);
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
  // atoi yields 0 for text that is not a number, so such arguments end here too.
  if (lines < 1 || rounds < 1) {
    std::fprintf(stderr, "Usage: bench_csv_parse [LINES] [ROUNDS]\n");
    return 2;
  }
  measure("UTF-8", make_file(lines, false), rounds);
  measure("ISO 8859-1", make_file(lines, true), rounds);
  return 0;
}
