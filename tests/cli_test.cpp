// sorvik-cli end to end with the in-process demo stick: exit status, where
// output goes, and arguments from stdin.
#include "cli/cli.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "base/version.hpp"
#include "cli/commands.hpp"
#include "cli/session.hpp"
#include "cli/terminal.hpp"
#include "sim/simulated_stick.hpp"
#include "support/stick.hpp"
#include "support/temp_dir.hpp"

namespace {

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

CliRun cli(std::vector<std::string> args, const std::string& input = {}) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int status = sorvik::cli::cli_main(args, in, out, err);
  return {status, out.str(), err.str()};
}

TEST(Cli, ExitStatusAndStreams) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string err;  // expected start of the error output
  };
  const std::vector<Case> cases = {
      {{"call", "get_account", R"({"port":"x","index":1.5})"},
       "",
       2,
       "Ungültiges Argument „index“ für get_account: muss eine ganze Zahl von 0 bis 255 sein.\n"},
      {{"call", "List_Serial_Ports"}, "", 2, "Unbekannter Befehl: List_Serial_Ports\n"},
      {{"call", "get_account", "-"}, R"({"port":"x","index":-1})", 2, "Ungültiges Argument „index“"},
      {{"call", "get_account", "{\"port\":"}, "", 2, "Ungültige JSON-Argumente: [json.exception.parse_error"},
      {{"call", "get_account", R"({"port":"a","port":"b","index":1})"}, "", 2, "Ungültige JSON-Argumente: doppelter"},
      {{"--port", "/dev/sorvik-no-such-port", "send", "STATUS"},
       "",
       1,
       "Verbindung zu /dev/sorvik-no-such-port fehlgeschlagen: No such file or directory\n"},
      {{"send", "STATUS"}, "", 2, "send braucht --port PORT"},
      {{"--bogus", "ports"}, "", 2, "Unbekannte Option: --bogus"},
      {{"--file", "a", "--cancel", "ports"}, "", 2, "--file und --cancel schließen sich aus."},
      {{}, "", 2, "Aufruf: sorvik-cli"},
  };
  for (const auto& c : cases) {
    const CliRun run = cli(c.args, c.input);
    EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.args) << "\n" << run.err;
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << testing::PrintToString(c.args);
    if (c.status != 0) {
      EXPECT_EQ(run.out, "") << testing::PrintToString(c.args);
    }
  }
}

TEST(Cli, DemoStickIsListedFirstAndAnswers) {
  const CliRun ports = cli({"--demo", "call", "list_serial_ports"});
  ASSERT_EQ(ports.status, 0) << ports.err;
  const auto listed = nlohmann::ordered_json::parse(ports.out);
  ASSERT_FALSE(listed.empty());
  const auto& first = listed.front();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first.begin().key(), "port_name");  // field order as the page reads it
  EXPECT_EQ(first["label"], first["port_name"].get<std::string>() + " (Simulierter Stick – Demo)");

  const CliRun status = cli({"--demo", "send", "-"}, "STATUS\n");
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out, "READY\n");
}

TEST(Cli, OperationErrorsExitWithOne) {
  const CliRun run = cli({"--port", "/dev/sorvik-no-such-port", "call", "list_accounts"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Verbindung zu /dev/sorvik-no-such-port fehlgeschlagen: No such file or directory\n");
}

// A malformed argument text may hold a password: the message says where and
// why, never what was read.
TEST(Cli, MalformedArgumentsAreNotQuoted) {
  const CliRun run = cli({"call", "add_account", "-"}, "{\"name\":\"x\",\"password\":\"geheim\x01\"}");
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(
      run.err.starts_with("Ungültige JSON-Argumente: [json.exception.parse_error.101] parse error at line 1, "
                          "column 31: syntax error while parsing value - invalid string: control character "
                          "U+0001 (SOH) must be escaped"))
      << run.err;
  EXPECT_EQ(run.err.find("geheim"), std::string::npos) << run.err;
}

// The help's command list and the dispatch read one table: each row is
// listed once in the two columns, and a name outside it is a usage error.
TEST(Cli, HelpAndDispatchShareTheSubcommandTable) {
  const CliRun help = cli({"--help"});
  ASSERT_EQ(help.status, 0);
  std::set<std::string_view> names;
  for (const auto& row : sorvik::cli::subcommands()) {
    EXPECT_TRUE(names.insert(row.name).second) << "listed twice: " << row.name;
    EXPECT_NE(help.out.find("\n  " + std::string(row.name) + ' '), std::string::npos) << row.name;
  }

  const std::string layouts[] = {
      // no synopsis: padded to the help column
      "\n  ports                       listet die seriellen Ports\n",
      // a synopsis that just fits the first column, and a second help line
      "\n  call COMMAND [JSON-ARGS|-]  ruft einen Befehl der Befehlsbrücke auf und gibt sein\n"
      "                              JSON-Ergebnis aus; \"-\" liest die Argumente von stdin\n",
      // one too long for it: the help starts on the next line
      "\n  add --name NAME --user BENUTZER [--auto] [--password-stdin]\n"
      "                              legt ein Konto an;",
      // a synopsis of two lines, the second under the first argument
      "\n  edit NAME|--index N --expect-name NAME [--name NAME]\n"
      "       [--user BENUTZER] [--auto|--no-auto] [--new-password|--password-stdin]\n"
      "                              ändert ein Konto;",
      // the program's version from the build
      "--app ersetzt die Programmversion " + std::string(sorvik::version::kDisplay) + ", --firmware nennt\n",
  };
  for (const auto& layout : layouts) EXPECT_NE(help.out.find(layout), std::string::npos) << layout;

  // The message, the command most likely meant if one is near, the help.
  const std::vector<std::pair<std::vector<std::string>, std::string>> unknown = {
      {{"nosuch"}, "Unbekannter Befehl: nosuch\n"},
      {{"Status"}, "Unbekannter Befehl: Status\nMeinten Sie „status“?\n"},
      {{"lst"}, "Unbekannter Befehl: lst\nMeinten Sie „list“?\n"},
      {{"ports", "extra"}, "Unbekannter Befehl: ports\n"},
  };
  for (const auto& [args, message] : unknown) {
    SCOPED_TRACE(testing::PrintToString(args));
    const CliRun run = cli(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, message + "\n" + help.out);
    EXPECT_EQ(run.out, "");
  }
}

// help and --version answer without a stick; help names one subcommand's
// call on a line of its own, its help text joined below.
TEST(Cli, HelpPerSubcommandAndVersion) {
  const std::string full = cli({"--help"}).out;
  const std::string english_full = cli({"--lang", "en", "--help"}).out;
  // The commands' block, up to the blank line before the options.
  const auto block = [](const std::string& help, std::string_view heading, std::string_view next) {
    const auto start = help.find(heading);
    return help.substr(start, help.find(next) - start);
  };
  const std::string commands = block(full, "Befehle:\n", "\nOptionen:\n");
  const std::string english_commands = block(english_full, "Commands:\n", "\nOptions:\n");
  // A word broken at its hyphen joins up again.
  const std::string backup_help =
      "Aufruf: sorvik-cli [OPTIONEN] backup --out DATEI [--password-stdin]\n"
      "\n"
      "speichert alle Konten verschlüsselt in DATEI; das Backup-Passwort (mindestens 12 Zeichen, nicht leicht zu "
      "erraten) wird zweimal abgefragt\n";
  const std::string list_help = "Aufruf: sorvik-cli [OPTIONEN] list\n\nlistet die Konten des Sticks\n";
  const std::string english_backup_help =
      "Usage: sorvik-cli [OPTIONS] backup --out FILE [--password-stdin]\n"
      "\n"
      "saves all accounts encrypted in FILE; the backup password (at least 12 characters, not easy to guess) is "
      "asked for twice\n";
  const std::string version = "sorvik-cli " + std::string(sorvik::version::kPackage) + "\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"help"}, 0, full, ""},
      {{"help", "backup"}, 0, backup_help, ""},
      {{"help", "list"}, 0, list_help, ""},
      // a synopsis of two lines becomes one
      {{"help", "edit"},
       0,
       "Aufruf: sorvik-cli [OPTIONEN] edit NAME|--index N --expect-name NAME [--name NAME] [--user BENUTZER] "
       "[--auto|--no-auto] [--new-password|--password-stdin]\n\n"
       "ändert ein Konto; nicht genannte Felder bleiben, das Passwort nur mit --new-password oder --password-stdin\n",
       ""},
      {{"list", "--help"}, 0, list_help, ""},
      // Global options before it change nothing.
      {{"--port", "/dev/sorvik-no-such-port", "--demo", "help", "backup"}, 0, backup_help, ""},
      {{"help", "nosuch"}, 2, "", "Unbekannter Befehl: nosuch\n\n" + commands},
      {{"help", "delet"}, 2, "", "Unbekannter Befehl: delet\nMeinten Sie „delete“?\n\n" + commands},
      // --lang wins wherever it stands, even after --help or a mistake.
      {{"--lang", "en", "help", "backup"}, 0, english_backup_help, ""},
      {{"backup", "--help", "--lang", "en"}, 0, english_backup_help, ""},
      {{"--help", "--lang", "en"}, 0, english_full, ""},
      {{"--bogus", "--lang", "en"}, 2, "", "Unknown option: --bogus\n\n" + english_full},
      {{"--lang", "en", "help", "shwo"}, 2, "", "Unknown command: shwo\nDid you mean “show”?\n\n" + english_commands},
      {{"help", "list", "show"},
       2,
       "",
       "help erwartet höchstens einen Befehl.\n(sorvik-cli --help zeigt alle Befehle.)\n"},
      {{"--version"}, 0, version, ""},
      {{"--demo", "--version", "list"}, 0, version, ""},
      // After the subcommand it is that subcommand's argument, and a
      // mistake there shows the subcommand's help.
      {{"list", "--version"}, 2, "", "Unbekannte Option für list: --version\n\n" + list_help},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CliRun run = cli(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// An unknown command names the one most likely meant: a slip or two in a
// name, a swap of neighbours, a case, or the start of exactly one name.
TEST(Cli, UnknownCommandSuggestsTheNearest) {
  struct Case {
    std::string typed;
    std::optional<std::string_view> meant;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"lst", "list", "a letter left out"},
      {"shwo", "show", "two neighbours swapped"},
      {"delet", "delete", "the last letter missing"},
      {"impot-csv", "import-csv", "a letter left out of a long name"},
      {"verison", "version", "a swap in a long name"},
      {"Status", "status", "a capital"},
      {"check", "check-updates", "the start of one name only"},
      {"ad", "add", "the start of one short name"},
      {"xyz", std::nullopt, "nothing near"},
      {"s", std::nullopt, "the start of several names"},
      {"set", std::nullopt, "the start of several names, though send is two slips away"},
      {"atus", std::nullopt, "as near to auto as to status"},
      {"ab", std::nullopt, "two slips would leave nothing of it"},
      {"list", std::nullopt, "a name is never its own suggestion"},
      {"", std::nullopt, "nothing typed"},
  };
  for (const auto& [typed, meant, why] : cases) {
    EXPECT_EQ(sorvik::cli::nearest_subcommand(typed), meant) << typed << ": " << why;
  }

  struct Distance {
    std::string_view a, b;
    std::size_t distance;
  };
  const Distance distances[] = {
      {"", "", 0},
      {"", "abc", 3},
      {"abc", "", 3},
      {"list", "list", 0},
      {"lst", "list", 1},
      {"shwo", "show", 1},
      {"ab", "ba", 1},
      {"kitten", "sitting", 3},
      {"stauts", "status", 1},
      {"import", "impotr-csv", 5},
  };
  for (const auto& d : distances) {
    EXPECT_EQ(sorvik::cli::edit_distance(d.a, d.b), d.distance) << d.a << " / " << d.b;
    EXPECT_EQ(sorvik::cli::edit_distance(d.b, d.a), d.distance) << d.b << " / " << d.a;
  }
}

// The status line of long runs: rewritten in place, never wider than the
// terminal allows, and gone before the result is printed.
TEST(Cli, ProgressLineStaysOnOneTerminalLine) {
  struct Case {
    const char* name;
    std::optional<std::size_t> columns;
    std::vector<std::string> shown;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"wide terminal",
       80,
       {"Konten gelesen: 9/10", "Konten gelesen: 10/10"},
       "\rKonten gelesen: 9/10\x1b[K\rKonten gelesen: 10/10\x1b[K\r\x1b[K"},
      {"narrow terminal", 10, {"Konten gelesen: 12/256"}, "\rKonten ge\x1b[K\r\x1b[K"},
      {"one column short of the width", 12, {"Zeilen: 5/40"}, "\rZeilen: 5/4\x1b[K\r\x1b[K"},
      {"fits", 13, {"Zeilen: 5/40"}, "\rZeilen: 5/40\x1b[K\r\x1b[K"},
      // Columns are characters: the cut keeps "ü" whole.
      {"cut after a two-byte character", 4, {"Grüße"}, "\rGrü\x1b[K\r\x1b[K"},
      {"width unknown", std::nullopt, {"Konten gelesen: 12/256"}, "\rKonten gelesen: 12/256\x1b[K\r\x1b[K"},
      {"nothing shown, nothing erased", 80, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream terminal;
    {
      sorvik::cli::ProgressLine line(terminal, [&] { return c.columns; });
      for (const auto& text : c.shown) line.show(text);
      line.erase();
    }  // a second erase, by the destructor, writes nothing
    EXPECT_EQ(testing::PrintToString(terminal.str()), testing::PrintToString(c.written));
  }
}

// A port the user may not open gets one line on what to do about it; the
// message itself stays as the core wrote it.
TEST(Cli, PermissionDeniedOnAPortAddsTheDialoutHint) {
  struct Case {
    std::string message;
    bool hint;
  };
  const std::vector<Case> cases = {
      {"Verbindung zu /dev/ttyACM0 fehlgeschlagen: Permission denied", true},
      {"Verbindung zu /dev/ttyACM0 fehlgeschlagen: No such file or directory", false},
      {"Verbindung zu /dev/ttyACM0 fehlgeschlagen: Device or resource busy", false},
      {"Konnte die Datei nicht lesen: Permission denied", false},
      {"Permission denied", false},
  };
  for (const auto& c : cases) {
    const auto hint = sorvik::cli::failure_hint(c.message);
    EXPECT_EQ(hint.has_value(), c.hint) << c.message;
    if (hint) {
      EXPECT_NE(hint->find("dialout"), std::string_view::npos) << *hint;
      EXPECT_NE(hint->find("anmelden"), std::string_view::npos) << *hint;
      EXPECT_EQ(hint->find('\n'), std::string_view::npos) << "one line";
    }
  }

  // End to end needs a path whose open(2) fails with EACCES for this user:
  // a file without permissions stops all but root, a read-only sysctl or
  // sysfs file stops root too (unless mounted read-only: then EROFS).
  const sorvik::test::TempDir dir("sorvik-cli-port");
  const auto locked = (dir.path() / "ttyLOCKED").string();
  std::ofstream(locked).put('x');
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  std::optional<std::string> refused;
  const std::string candidates[] = {locked, "/proc/sys/kernel/osrelease", "/sys/devices/system/cpu/online"};
  for (const auto& candidate : candidates) {
    const int fd = ::open(candidate.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
    } else if (errno == EACCES) {
      refused = candidate;
      break;
    }
  }
  if (!refused) GTEST_SKIP() << "no path here refuses opening with EACCES";
  const std::string message = "Verbindung zu " + *refused + " fehlgeschlagen: Permission denied";
  const std::string expected = message + "\n" + std::string(*sorvik::cli::failure_hint(message)) + "\n";
  for (const auto& command : std::vector<std::vector<std::string>>{{"status"}, {"send", "STATUS"}}) {
    std::vector<std::string> args = {"--port", *refused};
    args.insert(args.end(), command.begin(), command.end());
    const CliRun run = cli(args);
    EXPECT_EQ(run.status, 1) << testing::PrintToString(args);
    EXPECT_EQ(run.err, expected) << testing::PrintToString(args);
  }
}

// The subcommands for people, against one simulated stick across calls.
class CliStick : public testing::Test {
 protected:
  void SetUp() override {
    stick_ =
        sorvik::test::start_stick({{"Bank", "anna", "b4nk!", false}, {"Mail\x1b[2J", "anna@example.de", "m4il", true}});
    ASSERT_NE(stick_, nullptr);
  }
  CliRun run(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), {"--port", stick_->port_path()});
    return cli(std::move(args), input);
  }
  std::unique_ptr<sorvik::sim::SimulatedStick> stick_;
};

TEST_F(CliStick, ReadableOutputHidesPasswordsAndTerminalControls) {
  const CliRun list = run({"list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "Index  Auto  Name\n"
            "    0  nein  Bank\n"
            "    1  ja    Mail\xEF\xBF\xBD[2J\n"
            "2 Konten\n");

  const CliRun hidden = run({"show", "Bank"});
  EXPECT_EQ(hidden.out, "Name:      Bank\nBenutzer:  anna\nPasswort:  (verborgen, --reveal zeigt es)\n");
  const CliRun hidden_json = run({"--json", "show", "--index", "0"});
  EXPECT_EQ(hidden_json.out.find("b4nk!"), std::string::npos);
  const CliRun revealed = run({"show", "bank", "--reveal"});
  EXPECT_NE(revealed.out.find("Passwort:  b4nk!\n"), std::string::npos);

  const CliRun as_json = run({"list", "--json"});
  EXPECT_EQ(nlohmann::json::parse(as_json.out)[1]["name"], "Mail\x1b[2J");  // JSON keeps the data exact
}

// Where a terminal would act on a byte: C0 controls but the line feed, DEL
// and the C1 controls (U+0080 to U+009F in UTF-8).
bool has_terminal_controls(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      return true;
    }
  }
  return false;
}

// What reaches the terminal is well-formed UTF-8 without controls: a stray
// byte from a Latin-1 file name (0x9B is CSI to an 8-bit terminal) goes the
// way of a control, while whole characters pass, also when a stream gets
// them split across writes.
TEST(Cli, TerminalFilterPassesOnlyWellFormedTextWithoutControls) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"Grüße, € und \xF0\x9F\x94\x91", "Grüße, € und \xF0\x9F\x94\x91"},
      {"b\xff\x9b.json", "b" + r + r + ".json"},
      {"\x9b[31m", r + "[31m"},
      {"latin1 \xE4", "latin1 " + r},
      {"C1 \xC2\x9B, NBSP \xC2\xA0", "C1 " + r + ", NBSP \xC2\xA0"},
      {"\x1b[2J\x7F\r", r + "[2J" + r + r},
      {"cut \xE2\x82", "cut " + r},
      {"cut \xE2\x82x", "cut " + r + "x"},
      {"overlong \xC0\xAF, surrogate \xED\xA0\x80", "overlong " + r + r + ", surrogate " + r + r + r},
      {"past U+10FFFF \xF4\x90\x80\x80", "past U+10FFFF " + r + r + r + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(sorvik::cli::printable(c.text), c.shown);
    EXPECT_EQ(sorvik::cli::printable(c.text + "\n"), c.shown + r);
    // Through a stream, one byte per write and line feeds kept.
    std::ostringstream target;
    {
      sorvik::cli::TerminalStream stream(target);
      for (const char byte : c.text + "\n") stream.write(&byte, 1);
    }
    EXPECT_EQ(target.str(), c.shown + "\n");
  }
}

// A refusal that retitles and clears the terminal reaches neither stream
// raw, whichever command meets it; JSON carries it exact, escaped.
TEST_F(CliStick, RefusalTextsReachTheTerminalFiltered) {
  const std::string hostile = std::string("\x1b]0;pwned\x07\x1b[2J\r") + '\0' +
                              "nach NUL \xC2\x9B"
                              "31m\x7F";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    bool json;                 // stdout is JSON whose value is the refused reply line
    std::string refused = "";  // the command line the stick refuses; any when empty
  };
  const std::vector<Case> cases = {
      {{"set-layout", "us"}, "", false},
      {{"set-wipe", "5"}, "", false, "WIPE"},
      {{"delete", "Bank", "--yes"}, "", false, "DEL"},
      {{"--password-stdin", "add", "--name", "Neu", "--user", "u"}, "p\n", false, "ADD"},
      {{"call", "set_layout", R"({"layout":"us"})"}, "", false},
      {{"status"}, "", false},
      {{"send", "STATUS"}, "", false},
      {{"--json", "status"}, "", true},
      {{"call", "get_stick_status"}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    sorvik::sim::FaultSpec refuse;
    refuse.mode = sorvik::sim::Fault::refuse;
    refuse.text = hostile;
    refuse.on_prefix = c.refused;
    stick_->set_fault(refuse);
    const CliRun refused = run(c.args, c.input);
    EXPECT_FALSE(has_terminal_controls(refused.err)) << testing::PrintToString(refused.err);
    EXPECT_FALSE(has_terminal_controls(refused.out)) << testing::PrintToString(refused.out);
    if (c.json) {
      EXPECT_EQ(nlohmann::json::parse(refused.out), "ERR:" + hostile);
    } else {
      // The text is still there, its controls shown as U+FFFD.
      EXPECT_NE((refused.err + refused.out).find("\xEF\xBF\xBD]0;pwned\xEF\xBF\xBD\xEF\xBF\xBD[2J"), std::string::npos)
          << refused.err << refused.out;
    }
  }
  EXPECT_EQ(stick_->accounts().size(), 2u);
}

// JSON escapes what a terminal would act on, except the C1 controls; it is
// left as the bridge gave it, and the readable form filters.
TEST(Cli, JsonOutputStaysExactWhileReadableOutputFilters) {
  const std::string name =
      "C1\xC2\x9B"
      "2J";
  const auto stick = sorvik::test::start_stick({{name, "u", "p", false}});
  ASSERT_NE(stick, nullptr);
  const std::vector<std::string> port = {"--port", stick->port_path()};
  const auto with_port = [&](std::vector<std::string> args) {
    args.insert(args.begin(), port.begin(), port.end());
    return cli(args);
  };
  for (const auto& args : std::vector<std::vector<std::string>>{{"--json", "list"}, {"call", "list_accounts"}}) {
    const CliRun listed = with_port(args);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(nlohmann::json::parse(listed.out)[0]["name"], name) << testing::PrintToString(args);
  }
  EXPECT_EQ(with_port({"list"}).out,
            "Index  Auto  Name\n    0  nein  C1\xEF\xBF\xBD"
            "2J\n1 Konto\n");
  const CliRun sent = with_port({"send", "LIST"});
  EXPECT_NE(sent.out.find("C1\xEF\xBF\xBD"
                          "2J"),
            std::string::npos)
      << sent.out;
  EXPECT_FALSE(has_terminal_controls(sent.out)) << testing::PrintToString(sent.out);
}

// Each change names the account it made, whichever way it was named.
TEST_F(CliStick, ChangesGoThroughTheBridge) {
  const CliRun added = run({"--password-stdin", "add", "--name", "Neu", "--user", "u", "--auto"}, "s3cret\n");
  EXPECT_EQ(added.out, "Konto „Neu“ angelegt.\n");
  EXPECT_EQ(stick_->accounts()[2], (sorvik::sim::SimAccount{"Neu", "u", "s3cret", true}));

  // Only the named field changes; password and flag stay.
  const CliRun edited = run({"edit", "neu", "--user", "neu"});
  ASSERT_EQ(edited.status, 0) << edited.err;
  EXPECT_EQ(edited.out, "Konto „Neu“ geändert. Die Nummern können sich verschoben haben.\n");
  EXPECT_EQ(stick_->accounts()[2], (sorvik::sim::SimAccount{"Neu", "neu", "s3cret", true}));
  EXPECT_EQ(run({"--password-stdin", "edit", "--index", "2", "--expect-name", "Neu", "--no-auto"}, "anders\r\n").status,
            0);
  EXPECT_EQ(stick_->accounts()[2], (sorvik::sim::SimAccount{"Neu", "neu", "anders", false}));

  EXPECT_EQ(run({"auto", "Neu", "--on"}).out, "Automatisches Tippen für „Neu“ eingeschaltet.\n");
  EXPECT_TRUE(stick_->accounts()[2].auto_type);
  EXPECT_EQ(run({"auto", "--index", "2", "--expect-name", "Neu", "--off"}).out,
            "Automatisches Tippen für „Neu“ ausgeschaltet.\n");
  EXPECT_FALSE(stick_->accounts()[2].auto_type);

  EXPECT_EQ(run({"delete", "NEU", "--yes"}).out, "Konto „Neu“ gelöscht.\n");
  EXPECT_EQ(stick_->accounts().size(), 2u);
  EXPECT_EQ(run({"set-layout", "us"}).out, "Tastaturlayout gesetzt: us\n");
  EXPECT_EQ(run({"set-wipe", "5"}).status, 0);
  EXPECT_EQ(stick_->wipe_limit(), 5);
}

// `list` showed Bank in slot 0; then another program renamed it, and the
// stick re-sorted. A change aimed at slot 0 by its number is refused, and
// the list is all the stick was sent.
TEST_F(CliStick, AChangeByNumberToAStaleSlotSendsNothing) {
  ASSERT_EQ(run({"--password-stdin", "edit", "Bank", "--name", "Zahlung"}, "b4nk!\n").status, 0);
  const auto before = stick_->accounts();
  ASSERT_EQ(before[0].name, "Mail\x1b[2J");
  const std::vector<std::vector<std::string>> changes = {
      {"delete", "--index", "0", "--expect-name", "Bank", "--yes"},
      {"auto", "--index", "0", "--expect-name", "Bank", "--on"},
      {"edit", "--index", "0", "--expect-name", "Bank", "--user", "bob"},
  };
  for (const auto& args : changes) {
    SCOPED_TRACE(testing::PrintToString(args));
    stick_->clear_command_log();
    const CliRun refused = run(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "Die Liste auf dem Stick hat sich inzwischen geändert; es wurde nichts gesendet. Bitte die neu "
              "geladene Liste prüfen und es noch einmal versuchen.\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(stick_->command_log(), std::vector<std::string>{"LIST"});
    EXPECT_EQ(stick_->accounts(), before);
  }
}

// Names the stick holds twice (it takes duplicates) or in two cases are
// never guessed between; the message names them and how to pick a slot.
TEST(Cli, AnAmbiguousNameIsRefusedWithTheCandidates) {
  const auto stick =
      sorvik::test::start_stick({{"Bank", "a", "p", false}, {"bank", "b", "p", false}, {"Bank", "c", "p", false}});
  ASSERT_NE(stick, nullptr);
  const std::string hint = "Einen Platz wählt --index N --expect-name NAME (die Nummern zeigt list).\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"show", "Bank"},
       1,
       "",
       "„Bank“ passt auf mehrere Konten: „Bank“, „Bank“. Bitte den Namen genau angeben.\n" + hint},
      {{"show", "BANK"},
       1,
       "",
       "„BANK“ passt auf mehrere Konten: „Bank“, „Bank“, „bank“. Bitte den Namen genau angeben.\n" + hint},
      {{"show", "bank"}, 0, "Name:      bank\nBenutzer:  b\nPasswort:  (verborgen, --reveal zeigt es)\n", ""},
      {{"delete", "Bank", "--yes"}, 1, "", "„Bank“ passt auf mehrere Konten"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"--port", stick->port_path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun ran = cli(args);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err.substr(0, c.err.size()), c.err);
  }
  EXPECT_EQ(stick->accounts().size(), 3u);
}

// The window's rules: one name once, in any case; an edit must change
// something, and one that names only what is there sends nothing.
TEST_F(CliStick, NamesStayUniqueAndAnEditMustChangeSomething) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    std::vector<std::string> sent;
  };
  const std::string taken = "Namen müssen eindeutig sein.\n";
  const std::vector<Case> cases = {
      {{"--password-stdin", "add", "--name", " bank ", "--user", "u"},
       1,
       "",
       "Es gibt bereits einen Account mit dem Namen „bank“. " + taken,
       {"LIST"}},
      {{"edit", "Bank", "--name", "MAIL\x1b[2J"},
       1,
       "",
       "Es gibt bereits einen Account mit dem Namen „MAIL\xEF\xBF\xBD[2J“. " + taken,
       {"LIST"}},
      {{"edit", "Bank"}, 2, "", "edit ändert nichts", {}},
      {{"edit", "Bank", "--user", "anna", "--no-auto"},
       0,
       "Konto „Bank“ hat diese Werte schon; es wurde nichts gesendet.\n",
       "",
       {"LIST", "GET:0"}},
      // Its own name in another case is the account's own: a rename.
      {{"edit", "bank", "--name", "BANK"},
       0,
       "Konto „BANK“ geändert. Die Nummern können sich verschoben haben.\n",
       "",
       {"LIST", "GET:0", "GET:0", "LIST", "DEL:0", "ADD:BANK;anna;b4nk!;0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    stick_->clear_command_log();
    const CliRun ran = run(c.args, "p\n");
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err.substr(0, c.err.size()), c.err);
    // CONF is asked only for the typing notes, before a write.
    auto sent = stick_->command_log();
    std::erase(sent, "CONF");
    EXPECT_EQ(sent, c.sent);
  }
  EXPECT_EQ(stick_->accounts().size(), 2u);
}

TEST_F(CliStick, ImportCsvReportsEveryLineAndTheSummary) {
  const auto path =
      std::filesystem::temp_directory_path() / ("sorvik-cli-import-" + std::to_string(::getpid()) + ".csv");
  std::ofstream(path, std::ios::binary) << "Name;Benutzer;Passwort\nbank;u;p\nNeu\x1b[2J;u;p;1\nkaputt\n";
  const CliRun run_text = run({"import-csv", path.string()});
  EXPECT_EQ(run_text.status, 0) << run_text.err;
  EXPECT_EQ(run_text.out,
            "Zeile 2: bank – existiert bereits am Stick\n"
            "Zeile 3: Neu\xEF\xBF\xBD[2J – übernommen\n"
            "Zeile 4: 1 Spalten statt 3 oder 4 - erwartet wird Name;Benutzer;Passwort;0/1\n"
            "1 übernommen, 2 übersprungen.\n");
  EXPECT_EQ(stick_->accounts().size(), 3u);

  // --json and the generic call give the bridge's JSON; the new account is on the stick now.
  const CliRun as_json = run({"--json", "import-csv", path.string()});
  ASSERT_EQ(as_json.status, 0) << as_json.err;
  const auto parsed = nlohmann::ordered_json::parse(as_json.out);
  EXPECT_EQ(parsed["uebernommen"], 0);
  EXPECT_EQ(parsed["zeilen"][1].dump(),
            R"({"zeile":3,"name":"Neu\u001b[2J","ok":false,"meldung":"existiert bereits am Stick"})");
  const CliRun called = run({"--file", path.string(), "call", "import_csv", "{}"});
  ASSERT_EQ(called.status, 0) << called.err;
  EXPECT_EQ(nlohmann::ordered_json::parse(called.out), parsed);

  const CliRun missing = run({"import-csv", path.string() + ".fehlt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Konnte die Datei nicht lesen: No such file or directory\n");
  EXPECT_EQ(run({"--cancel", "call", "import_csv", "{}"}).err, "Abgebrochen.\n");
  EXPECT_EQ(run({"import-csv"}).status, 2);
  std::filesystem::remove(path);
}

// A Bitwarden export with what such files hold: a site twice, a secure
// note, a multi-line note with commas and quotes, a name too long for the
// stick, a row without a password, one the stick cannot take, one named
// only by its address, and a column named twice.
const std::string kBitwarden =
    "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp,Notes\n"
    ",,login,Bank,,,0,https://bank.example,anna,b4nk-neu,,\n"
    "Privat,,login,Shop,\"Kundennummer 17,\nFiliale \"\"Mitte\"\"\",,0,https://shop.example,anna,sh0p-anna,,\n"
    ",,login,Shop,,,0,https://shop.example,bert,sh0p-bert,,\n"
    ",,note,WLAN,\"SSID heim, Schlüssel im Schrank\",,0,,,,,\n"
    ",,login,Ein sehr langer Name für das Büro im Haus,,,0,,anna,büro-pw,,\n"
    ",,login,Forum,,,0,https://forum.example,anna,,,\n"
    ",,login,Kaputt,,,0,,dora,\"pw;mit;semikolon\",,\n"
    ",,login,,,,0,https://www.Neu.example/login,carla,n3u-pw,,\n";
const std::vector<std::string> kBitwardenPasswords = {"b4nk-neu", "sh0p-anna",        "sh0p-bert",
                                                      "büro-pw",  "pw;mit;semikolon", "n3u-pw"};

// The plan is read, shown and left: the stick stays as it was, and no
// password reaches the output, readable or JSON.
TEST_F(CliStick, ImportCsvDryRunShowsThePlanAndWritesNothing) {
  const sorvik::test::TempDir dir("sorvik-cli-plan");
  struct Case {
    const char* what;
    std::string file;  // bytes
    std::vector<std::string> passwords;
    std::vector<std::string> options;  // before the command
    std::string out;
  };
  const std::vector<Case> cases = {
      {"a Bitwarden export",
       kBitwarden,
       kBitwardenPasswords,
       {},
       "Format: Bitwarden, Zeichensatz UTF-8\n"
       "254 freie Plätze auf dem Stick\n"
       "Hinweis: Die Spalte „Notes“ steht mehrmals in der Kopfzeile; verwendet wird die erste.\n"
       "Zeile 2: Bank – ausgelassen: existiert bereits am Stick\n"
       "Zeile 3: Shop → Shop (anna) – mehrere Logins für „Shop“ - der Benutzername kommt in den Namen\n"
       "Zeile 5: Shop → Shop (bert) – mehrere Logins für „Shop“ - der Benutzername kommt in den Namen\n"
       "Zeile 6: WLAN – ausgelassen: kein Login, sondern „note“\n"
       "Zeile 7: Ein sehr langer Name für das Büro im Haus → Ein sehr langer Name für das B – Name auf 31 Bytes "
       "gekürzt, im Original „Ein sehr langer Name für das Büro im Haus“\n"
       "Zeile 8: Forum – ausgelassen: kein Passwort\n"
       "Zeile 9: Kaputt – abgelehnt: Passwort darf kein Semikolon (;) enthalten.\n"
       "Zeile 10: neu.example – wird übernommen\n"
       "4 Konten würden übernommen, 4 nicht. Geschrieben wurde nichts.\n"},
      {"the same in English",
       kBitwarden,
       kBitwardenPasswords,
       {"--lang", "en"},
       "Format: Bitwarden, encoding UTF-8\n"
       "254 free slots on the stick\n"
       "Note: The column “Notes” appears more than once in the header; the first one is used.\n"
       "Line 2: Bank – left out: already exists on the stick\n"
       "Line 3: Shop → Shop (anna) – several logins for “Shop” - the user name goes into the name\n"
       "Line 5: Shop → Shop (bert) – several logins for “Shop” - the user name goes into the name\n"
       "Line 6: WLAN – left out: not a login but “note”\n"
       "Line 7: Ein sehr langer Name für das Büro im Haus → Ein sehr langer Name für das B – name shortened to 31 "
       "bytes, originally “Ein sehr langer Name für das Büro im Haus”\n"
       "Line 8: Forum – left out: no password\n"
       "Line 9: Kaputt – refused: The password must not contain a semicolon (;).\n"
       "Line 10: neu.example – will be imported\n"
       "4 accounts would be imported, 4 not. Nothing was written.\n"},
      // Windows-1252, a row's hints under it, and a terminal control in a
      // name filtered like every other text from a file.
      {"a LastPass export",
       "url,username,password,totp,extra,name,grouping,fav\n"
       "http://sn,,,,\"NoteType:Server\",Notiz,Privat,0\n"
       "https://a.example,anna,p\xE4ss-lp,,,A &amp; B\x1b[2J,,0\n"
       "https://b.example,bert,pw-lp-b,,,B,,1\n",
       {"p\xC3\xA4ss-lp", "pw-lp-b"},
       {},
       "Format: LastPass, Zeichensatz Windows-1252\n"
       "254 freie Plätze auf dem Stick\n"
       "Zeile 2: Notiz – ausgelassen: sichere Notiz, kein Login\n"
       "Zeile 3: A &amp; B\xEF\xBF\xBD[2J – abgelehnt: Name darf kein Semikolon (;) enthalten.\n"
       "  Hinweis: Name enthält „&amp;“ - bitte prüfen, ob es wirklich so lautet\n"
       "Zeile 4: B – wird übernommen\n"
       "1 Konto würde übernommen, 2 nicht. Geschrieben wurde nichts.\n"},
  };
  const auto before = stick_->accounts();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir.path() / "export.csv";
    std::ofstream(path, std::ios::binary) << c.file;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"import-csv", path.string(), "--dry-run"});
    const CliRun plan = run(args);
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(plan.out, c.out);
    EXPECT_EQ(plan.err, "");
    const CliRun as_json = run({"--json", "import-csv", "--dry-run", path.string()});
    EXPECT_EQ(as_json.status, 0) << as_json.err;
    for (const auto& password : c.passwords) {
      for (const auto* output : {&plan.out, &as_json.out}) {
        EXPECT_EQ(output->find(password), std::string::npos) << password << " in\n" << *output;
      }
    }
    EXPECT_EQ(stick_->accounts(), before);
  }

  const CliRun missing = run({"import-csv", (dir.path() / "fehlt.csv").string(), "--dry-run"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Konnte die Datei nicht lesen: No such file or directory\n");
  EXPECT_EQ(run({"import-csv", "--dry-run"}).status, 2);
}

// --json prints the bridge's plan as it is, the same as the generic call
// (but for the handle, which each plan gets anew).
TEST_F(CliStick, ImportCsvDryRunJsonIsTheBridgesPlan) {
  const sorvik::test::TempDir dir("sorvik-cli-plan");
  const auto path = dir.path() / "bitwarden.csv";
  std::ofstream(path, std::ios::binary) << kBitwarden;
  const CliRun as_json = run({"--json", "import-csv", path.string(), "--dry-run"});
  ASSERT_EQ(as_json.status, 0) << as_json.err;
  const CliRun called = run({"--file", path.string(), "call", "plan_import_csv", "{}"});
  ASSERT_EQ(called.status, 0) << called.err;
  auto plan = nlohmann::ordered_json::parse(as_json.out);
  auto generic = nlohmann::ordered_json::parse(called.out);
  EXPECT_EQ(plan["handle"].get<std::string>().size(), 32u);
  EXPECT_NE(plan["handle"], generic["handle"]);
  plan.erase("handle");
  generic.erase("handle");
  EXPECT_EQ(plan, generic);
  EXPECT_EQ(plan["format"], "bitwarden");
  EXPECT_EQ(plan["count"], 4);
  EXPECT_EQ(plan["rows"][1].dump(),
            R"j({"zeile":3,"name":"Shop","stored_name":"Shop (anna)","username":"anna","action":"rename",)j"
            R"j("meldung":"mehrere Logins für „Shop“ - der Benutzername kommt in den Namen","hints":[]})j");
}

// The real import stores each row under the name the plan showed, and
// says so where that differs from the file's.
TEST_F(CliStick, ImportCsvOfABitwardenExportStoresThePlannedNames) {
  const sorvik::test::TempDir dir("sorvik-cli-plan");
  const auto path = dir.path() / "bitwarden.csv";
  std::ofstream(path, std::ios::binary) << kBitwarden;
  const CliRun planned = run({"--json", "import-csv", path.string(), "--dry-run"});
  ASSERT_EQ(planned.status, 0) << planned.err;
  std::set<std::string> expected_names = {"Bank", "Mail\x1b[2J"};
  const auto plan = nlohmann::json::parse(planned.out);
  for (const auto& row : plan["rows"]) {
    if (row["action"] == "add" || row["action"] == "rename") expected_names.insert(row["stored_name"]);
  }

  const CliRun imported = run({"import-csv", path.string()});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out,
            "Zeile 2: Bank – existiert bereits am Stick\n"
            "Zeile 3: Shop → Shop (anna) – übernommen\n"
            "Zeile 5: Shop → Shop (bert) – übernommen\n"
            "Zeile 6: WLAN – kein Login, sondern „note“\n"
            "Zeile 7: Ein sehr langer Name für das Büro im Haus → Ein sehr langer Name für das B – übernommen\n"
            "Zeile 8: Forum – kein Passwort\n"
            "Zeile 9: Kaputt – Passwort darf kein Semikolon (;) enthalten.\n"
            "Zeile 10: neu.example – übernommen\n"
            "4 übernommen, 4 übersprungen.\n");
  std::map<std::string, sorvik::sim::SimAccount> stored;
  for (const auto& account : stick_->accounts()) stored.emplace(account.name, account);
  std::set<std::string> names;
  for (const auto& [name, account] : stored) names.insert(name);
  EXPECT_EQ(names, expected_names);
  EXPECT_EQ(stored["Shop (anna)"], (sorvik::sim::SimAccount{"Shop (anna)", "anna", "sh0p-anna", false}));
  EXPECT_EQ(stored["Ein sehr langer Name für das B"],
            (sorvik::sim::SimAccount{"Ein sehr langer Name für das B", "anna", "büro-pw", false}));
}

TEST_F(CliStick, RefusalsAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"add", "--name", "x", "--password", "p"}, "", 2, "Unbekannte Option für add: --password"},
      {{"add", "--name", "x", "--user", "u"},
       "",
       2,
       "Keine Passwortabfrage möglich (kein Terminal); --password-stdin verwenden.\n"},
      // A missing option is a usage error, with the command's usage.
      {{"--password-stdin", "add", "--user", "u"},
       "p\n",
       2,
       "add braucht --name NAME.\n\nAufruf: sorvik-cli [OPTIONEN] add --name NAME --user BENUTZER"},
      {{"--password-stdin", "add", "--name", "x"}, "p\n", 2, "add braucht --user BENUTZER.\n\nAufruf: "},
      {{"--password-stdin", "add", "--name", "x", "--user", "u"}, "", 2, "Kein Passwort auf stdin erhalten.\n"},
      {{"--password-stdin", "add", "--name", "a;b", "--user", "u"},
       "p\n",
       1,
       "Name darf kein Semikolon (;) enthalten.\n"},
      {{"delete", "Bank"}, "", 2, "delete braucht --yes"},
      {{"delete", "--yes"}, "", 2, "delete braucht den Namen eines Kontos oder --index N.\n\nAufruf: "},
      {{"delete", "--index", "256", "--expect-name", "Bank", "--yes"}, "", 2, "Ungültiger Index: 256"},
      {{"delete", "--index", "0", "--yes"},
       "",
       2,
       "delete --index braucht --expect-name NAME: den Namen, den das Konto in diesem Platz haben muss.\n\n"},
      {{"delete", "Bank", "--index", "0", "--expect-name", "Bank", "--yes"},
       "",
       2,
       "Bank und --index schließen sich aus.\n\n"},
      // The stick renumbers its slots: a bare number is no account's name,
      // and is never taken for a slot.
      {{"delete", "0", "--yes"},
       "",
       2,
       "Kein Konto heißt „0“. Für das Konto im Platz 0: --index 0 --expect-name NAME.\n"},
      {{"show", "7"}, "", 2, "Kein Konto heißt „7“."},
      {{"show", "--index", "7"}, "", 1, "Auf dem Stick gibt es kein Konto mit der Nummer 7.\n"},
      {{"show", "Konto 7"}, "", 1, "Auf dem Stick gibt es kein Konto „Konto 7“.\n"},
      {{"edit", "Bank"}, "", 2, "edit ändert nichts: --name, --user, --auto, --no-auto, --new-password oder"},
      {{"edit", "Bank", "--auto", "--no-auto"}, "", 2, "--auto und --no-auto schließen sich aus.\n"},
      {{"auto", "Bank"}, "", 2, "auto braucht --on oder --off.\n\nAufruf: "},
      {{"set-wipe", "2"}, "", 2, "Ungültige Zahl: 2 (dieser Stick erlaubt 3 bis 20).\n"},
      {{"set-wipe", "-1"}, "", 2, "Ungültige Zahl: -1"},
      {{"set-layout", "xx"}, "", 1, "Unbekanntes Layout\n"},
      {{"list", "extra"}, "", 2, "list erwartet 0 Argument(e)."},
  };
  for (const auto& c : cases) {
    const CliRun result = run(c.args, c.input);
    EXPECT_EQ(result.status, c.status) << testing::PrintToString(c.args) << "\n" << result.err;
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << testing::PrintToString(c.args);
  }
  EXPECT_EQ(stick_->accounts().size(), 2u);
}

TEST_F(CliStick, BackupAndRestoreThroughFiles) {
  const auto file =
      std::filesystem::temp_directory_path() / ("sorvik-cli-backup-" + std::to_string(::getpid()) + ".json");
  std::filesystem::remove(file);
  const std::string password = "zwölf Zeichen!\n";

  // The page's policy, refused before the stick is asked: no file.
  struct Refusal {
    std::string password;
    std::string err;
  };
  const std::vector<Refusal> refusals = {
      {"elf Zeichen", "Das Backup-Passwort muss mindestens 12 Zeichen lang sein.\n"},
      {"Meine-Sicherung-2024",
       "Dieses Passwort ist zu leicht zu erraten (bekanntes Wort, Tastatur-Reihenfolge oder Zeichenfolge, oder zu "
       "wenige unterschiedliche Zeichen). Bitte ein anderes wählen.\n"},
  };
  for (const auto& r : refusals) {
    const CliRun refused = run({"--password-stdin", "backup", "--out", file.string()}, r.password + "\n");
    EXPECT_EQ(refused.status, 1) << r.password;
    EXPECT_EQ(refused.err, r.err);
    EXPECT_EQ(refused.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(stick_->command_log(), std::vector<std::string>{});
  const CliRun saved = run({"--password-stdin", "backup", "--out", file.string()}, password);
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "Backup gespeichert: " + file.string() + "\n");

  // Onto a stick that lacks one of the two accounts.
  ASSERT_EQ(run({"delete", "Bank", "--yes"}).status, 0);
  EXPECT_EQ(run({"--password-stdin", "restore", "--in", file.string()}, "falsch\n").err,
            "Falsches Passwort oder beschädigte Backup-Datei.\n");
  const CliRun restored = run({"--password-stdin", "restore", "--in", file.string()}, password);
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(restored.out,
            "Bank: wiederhergestellt\n"
            "Mail\xEF\xBF\xBD[2J: übersprungen (existiert bereits)\n"
            "2 von 2 Einträgen übernommen oder schon vorhanden, 0 fehlgeschlagen.\n");
  EXPECT_EQ(stick_->accounts().size(), 2u);

  // The generic form answers the dialog with --file; the password comes from stdin.
  const CliRun called =
      run({"--file", file.string(), "call", "import_backup", "-"}, R"({"password":"zwölf Zeichen!"})");
  EXPECT_EQ(called.status, 0) << called.err;
  EXPECT_EQ(nlohmann::json::parse(called.out).size(), 2u);
  std::filesystem::remove(file);
}

}  // namespace
