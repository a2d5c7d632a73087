// sorvik-cli and the simulator as the programs they are: the status line
// of long runs appears only when stderr is a terminal, and never changes
// what a script reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/version.hpp"
#include "sim/options.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/uf2.hpp"

namespace {

using sorvik::test::Ran;

Ran run(const std::string& program, const std::vector<std::string>& args, const std::string& input,
        std::optional<unsigned short> columns) {
  return sorvik::test::run_program(program, args, input, columns);
}

// `text` without any status line: each "\r…\x1b[K" goes.
std::string without_status_lines(std::string text) {
  for (auto start = text.find('\r'); start != std::string::npos; start = text.find('\r', start)) {
    const auto end = text.find("\x1b[K", start);
    if (end == std::string::npos) break;
    text.erase(start, end + 3 - start);
  }
  return text;
}

// Each case runs twice against a fresh demo stick: stderr a terminal, then
// a pipe. Both runs print the same on stdout and, status lines aside, on
// stderr; only the terminal gets status lines, erased at the end.
TEST(CliProgress, StatusLineOnlyOnATerminal) {
  const sorvik::test::TempDir dir("sorvik-cli-progress");
  const auto path = [&](const char* name) { return (dir.path() / name).string(); };
  const std::string csv = path("konten.csv");
  std::ofstream(csv, std::ios::binary) << "Name;Benutzer;Passwort\nNeu;u;p\nBank;u;p\nkaputt\nZwei;u;p;1\n";
  const std::string firmware = path("stick-0.3.uf2");
  std::ofstream(firmware, std::ios::binary) << sorvik::test::valid_uf2();
  const std::string accounts = std::to_string(sorvik::sim::demo_accounts().size());

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    unsigned short columns;
    std::vector<std::string> status_lines;  // in this order on the terminal; none expected if empty
  };
  const std::vector<Case> cases = {
      {"import-csv",
       {"--demo", "import-csv", csv},
       "",
       80,
       {"\rZeilen: 1/5\x1b[K", "\rZeilen: 4/5\x1b[K", "\rZeilen: 5/5\x1b[K"}},
      {"import-csv, a narrow terminal", {"--demo", "import-csv", csv}, "", 8, {"\rZeilen:\x1b[K"}},
      {"import-csv --json", {"--demo", "--json", "import-csv", csv}, "", 80, {}},
      {"backup",
       {"--demo", "--password-stdin", "backup", "--out", path("backup.json")},
       "zwölf Zeichen!\n",
       80,
       {"\rKonten gelesen: 1/" + accounts + "\x1b[K", "\rKonten gelesen: " + accounts + "/" + accounts + "\x1b[K"}},
      {"flash",
       {"--demo", "flash", firmware, "--yes"},
       "",
       80,
       {"\rNeustart in den Bootloader …\x1b[K", "\rWarte auf das Laufwerk RP2350 …\x1b[K",
        "\rKopiere die Firmware …\x1b[K"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran terminal = run(SORVIK_CLI, c.args, c.input, c.columns);
    const Ran piped = run(SORVIK_CLI, c.args, c.input, std::nullopt);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(terminal.status, piped.status) << terminal.err;
    EXPECT_EQ(terminal.out, piped.out);
    EXPECT_EQ(piped.err.find_first_of("\r\x1b"), std::string::npos) << testing::PrintToString(piped.err);
    EXPECT_EQ(without_status_lines(terminal.err), piped.err) << testing::PrintToString(terminal.err);
    if (c.status_lines.empty()) {
      EXPECT_EQ(terminal.err, piped.err);
      continue;
    }
    std::size_t at = 0;
    for (const auto& line : c.status_lines) {
      at = terminal.err.find(line, at);
      EXPECT_NE(at, std::string::npos) << testing::PrintToString(line) << " in "
                                       << testing::PrintToString(terminal.err);
    }
    EXPECT_TRUE(terminal.err.ends_with("\r\x1b[K")) << testing::PrintToString(terminal.err);
  }
}

TEST(CliProgress, ProgramsTellTheirVersion) {
  const std::string version = std::string(sorvik::version::kPackage) + "\n";
  const std::pair<std::string, std::string> cases[] = {
      {SORVIK_CLI, "sorvik-cli " + version},
      {SORVIK_STICK_SIM, "sorvik-stick-sim " + version},
  };
  for (const auto& [program, expected] : cases) {
    const Ran ran = run(program, {"--version"}, "", std::nullopt);
    EXPECT_EQ(ran.status, 0) << program;
    EXPECT_EQ(ran.out, expected);
    EXPECT_EQ(ran.err, "");
  }
}

// A backup to a file name that is not UTF-8 (from a Latin-1 system) is
// written, and the program still ends as it should: the JSON carries U+FFFD
// for the bad bytes instead of the program aborting in the middle (which
// left the demo stick's folder behind), and the readable line shows no raw
// 0x9B, CSI to an 8-bit terminal.
TEST(CliProgress, BackupToAPathThatIsNotUtf8) {
  const sorvik::test::TempDir dir("sorvik-cli-latin1");
  const sorvik::test::TempDir temp("sorvik-cli-tmp");  // TMPDIR: where the demo stick keeps its folder
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string file;
    std::string shown;  // the file name as printed
    bool json;
  };
  const std::vector<Case> cases = {
      {"--json", "b\xff\x9b.json", "b" + r + r + ".json", true},
      {"readable", "c\xff\x9b.json", "c" + r + r + ".json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (dir.path() / c.file).string();
    std::vector<std::string> args = {"TMPDIR=" + temp.path().string(), SORVIK_CLI, "--demo", "--password-stdin"};
    if (c.json) args.emplace_back("--json");
    args.insert(args.end(), {"backup", "--out", file});
    const Ran ran = run("/usr/bin/env", args, "zwölf Zeichen!\n", std::nullopt);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    const std::string shown = (dir.path() / c.shown).string();
    if (c.json) {
      EXPECT_EQ(nlohmann::json::parse(ran.out, nullptr, false), shown) << testing::PrintToString(ran.out);
    } else {
      EXPECT_EQ(ran.out, "Backup gespeichert: " + shown + "\n") << testing::PrintToString(ran.out);
    }
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
  }
}

}  // namespace
