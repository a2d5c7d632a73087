// The language sorvik-cli speaks: the environment's for people, German for
// scripts (call, --json), --lang over both. Each run is the program itself
// with an environment of only the variables named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/messages.hpp"
#include "support/run_program.hpp"

namespace {

using sorvik::msg::Lang;

// Runs the programs as child processes, each with a chosen argument list and a chosen set of
// environment variables, and compares exit status and printed text with German and English
// expectations. Each test crosses a table of environments with a table of calls, so a new row in
// either table is checked against every row of the other. An environment row decides which
// language is due, and a call row holds the text for both. Texts are compared only as prefixes, so
// wording further down the output can change without touching the tables.
TEST(CliLanguage, EnvironmentForPeopleGermanForScriptsLangOverBoth) {
  struct Message {
    const char* what;
    std::vector<std::string> args;
    bool for_scripts;  // call or --json
    std::string de;    // the start of the error output
    std::string en;
  };
  // Every row here has to end with status 2 and an empty stdout, since the loop checks both
  // without a column for them. A call that succeeds or exits otherwise needs another table.
  const std::vector<Message> messages = {
      {"an unknown subcommand", {"nosuch"}, false, "Unbekannter Befehl: nosuch\n", "Unknown command: nosuch\n"},
      {"a missing required option, and the command's usage",
       {"backup"},
       false,
       "backup braucht --out DATEI.\n\nAufruf: sorvik-cli [OPTIONEN] backup --out DATEI",
       "backup needs --out FILE.\n\nUsage: sorvik-cli [OPTIONS] backup --out FILE"},
      {"restore's missing option",
       {"restore"},
       false,
       "restore braucht --in DATEI.\n\nAufruf: ",
       "restore needs --in FILE.\n\nUsage: "},
      {"a usage error with a count, and the command's usage",
       {"list", "extra"},
       false,
       "list erwartet 0 Argument(e).\n\nAufruf: sorvik-cli [OPTIONEN] list\n\nlistet",
       "list takes 0 arguments.\n\nUsage: sorvik-cli [OPTIONS] list\n\nlists"},
      {"an unknown language", {"--lang", "fr", "ports"}, false, "Unbekannte Sprache: fr", "Unknown language: fr"},
      {"a stick command without a port",
       {"status"},
       false,
       "Kein Port angegeben: --port PORT oder --demo verwenden.\n",
       "No port given: use --port PORT or --demo.\n"},
      {"call: the bridge's message",
       {"call", "nosuch"},
       true,
       "Unbekannter Befehl: nosuch\n",
       "Unknown command: nosuch\n"},
      {"call: the core's message passed on",
       {"call", "get_stick_status"},
       true,
       "Ungültiges Argument „port“ für get_stick_status: fehlt.\n",
       "Invalid argument “port” for get_stick_status: missing.\n"},
      {"--json: a stick command without a port",
       {"--json", "status"},
       true,
       "Kein Port angegeben: --port PORT oder --demo verwenden.\n",
       "No port given: use --port PORT or --demo.\n"},
  };
  struct Environment {
    const char* what;
    // Entries of the form NAME=value. An empty list means that no variable is named, while an
    // entry such as "LC_ALL=" names the variable with an empty value, which must not hide
    // LC_MESSAGES.
    std::vector<std::string> variables;
    std::vector<std::string> options;  // before the command
    Lang for_people;
    // German in each row but the one with --lang en: variables alone never move script output away
    // from German, only the option does.
    Lang for_scripts;
  };
  // Seven environments by nine messages make 63 program runs.
  const std::vector<Environment> environments = {
      {"nothing set", {}, {}, Lang::en, Lang::de},
      {"LANG=C.UTF-8", {"LANG=C.UTF-8"}, {}, Lang::en, Lang::de},
      {"LANG=de_DE.UTF-8", {"LANG=de_DE.UTF-8"}, {}, Lang::de, Lang::de},
      {"LC_ALL over LANG", {"LANG=C.UTF-8", "LC_ALL=de_DE.UTF-8"}, {}, Lang::de, Lang::de},
      {"LC_MESSAGES over LANG, LC_ALL empty",
       {"LANG=de_DE.UTF-8", "LC_ALL=", "LC_MESSAGES=en_US.UTF-8"},
       {},
       Lang::en,
       Lang::de},
      {"--lang en over a German environment",
       {"LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8"},
       {"--lang", "en"},
       Lang::en,
       Lang::en},
      {"--lang de over an English environment", {"LANG=C.UTF-8"}, {"--lang", "de"}, Lang::de, Lang::de},
  };
  for (const auto& environment : environments) {
    for (const auto& message : messages) {
      SCOPED_TRACE(std::string(environment.what) + ", " + message.what);
      // The environment's options go first, because what follows a subcommand such as call belongs
      // to the message's row. For the row with "--lang fr" this gives, for example, "--lang en
      // --lang fr ports": the complaint about fr is then expected in English, the language of the
      // earlier, valid option.
      std::vector<std::string> args = environment.options;
      args.insert(args.end(), message.args.begin(), message.args.end());
      const auto ran = sorvik::test::run_program(SORVIK_CLI, args, "", std::nullopt, environment.variables);
      // With LANG=de_DE.UTF-8 and "--lang en", both columns say English. With LANG=C.UTF-8 alone,
      // "status" is due in English but "--json status" in German.
      const Lang lang = message.for_scripts ? environment.for_scripts : environment.for_people;
      const std::string& expected = lang == Lang::de ? message.de : message.en;
      EXPECT_EQ(ran.status, 2) << ran.err;
      // substr from 0 cannot throw: output shorter than the expected text comes back whole and
      // simply compares unequal.
      EXPECT_EQ(ran.err.substr(0, expected.size()), expected);
      EXPECT_EQ(ran.out, "");
    }
  }
}

// The help is the run's too: the environment's language, --lang over it.
TEST(CliLanguage, HelpFollowsTheEnvironment) {
  struct Call {
    std::vector<std::string> args;
    int status;
    bool on_stderr;
    std::string de;  // the start of the help
    std::string en;
  };
  // The general usage is both a help text of its own and the tail of the usage errors below, where
  // it follows the message after a blank line.
  const std::string de_usage = "Aufruf: sorvik-cli [OPTIONEN] BEFEHL ...\n\nBefehle:\n";
  const std::string en_usage = "Usage: sorvik-cli [OPTIONS] COMMAND ...\n\nCommands:\n";
  const std::vector<Call> calls = {
      {{"--help"}, 0, false, de_usage, en_usage},
      {{"help"}, 0, false, de_usage, en_usage},
      {{"help", "backup"},
       0,
       false,
       "Aufruf: sorvik-cli [OPTIONEN] backup --out DATEI [--password-stdin]\n\nspeichert",
       "Usage: sorvik-cli [OPTIONS] backup --out FILE [--password-stdin]\n\nsaves"},
      {{"list", "--help"}, 0, false, "Aufruf: sorvik-cli [OPTIONEN] list\n", "Usage: sorvik-cli [OPTIONS] list\n"},
      {{}, 2, true, de_usage, en_usage},
      {{"lst"},
       2,
       true,
       "Unbekannter Befehl: lst\nMeinten Sie „list“?\n\n" + de_usage,
       "Unknown command: lst\nDid you mean “list”?\n\n" + en_usage},
      {{"--bogus"}, 2, true, "Unbekannte Option: --bogus\n\n" + de_usage, "Unknown option: --bogus\n\n" + en_usage},
  };
  struct Environment {
    const char* what;
    std::vector<std::string> variables;
    // Placed last, so the language has to be found even when an earlier argument is wrong:
    // "--bogus --lang en" under a German environment must complain in English. The call with no
    // arguments becomes just "--lang en", which still lacks a command and ends with status 2.
    std::vector<std::string> options;  // after the call's arguments
    Lang lang;
  };
  const std::vector<Environment> environments = {
      {"LANG=de_DE.UTF-8", {"LANG=de_DE.UTF-8"}, {}, Lang::de},
      {"LANG=C.UTF-8", {"LANG=C.UTF-8"}, {}, Lang::en},
      {"--lang en last, over a German environment", {"LANG=de_DE.UTF-8"}, {"--lang", "en"}, Lang::en},
      {"--lang de last, over an English environment", {"LANG=C.UTF-8"}, {"--lang", "de"}, Lang::de},
  };
  for (const auto& environment : environments) {
    for (const auto& call : calls) {
      std::vector<std::string> args = call.args;
      args.insert(args.end(), environment.options.begin(), environment.options.end());
      // Traced after the options are appended, so a failure shows the full argument list that was
      // run.
      SCOPED_TRACE(std::string(environment.what) + ", " + testing::PrintToString(args));
      const auto ran = sorvik::test::run_program(SORVIK_CLI, args, "", std::nullopt, environment.variables);
      const std::string& expected = environment.lang == Lang::de ? call.de : call.en;
      EXPECT_EQ(ran.status, call.status) << ran.err;
      // Help that was asked for is expected on stdout with status 0, help shown because of an
      // error on stderr with status 2.
      const std::string& shown = call.on_stderr ? ran.err : ran.out;
      EXPECT_EQ(shown.substr(0, expected.size()), expected);
      // The stream not chosen above must stay empty, so help never appears on both.
      EXPECT_EQ(call.on_stderr ? ran.out : ran.err, "");
    }
  }
}

// The window's and the simulator's own help and usage errors follow the
// environment as well.
TEST(CliLanguage, TheOtherProgramsHelpFollowsTheEnvironment) {
  struct Call {
    const char* program;
    std::vector<std::string> args;
    int status;
    bool on_stderr;
    std::string de;
    std::string en;
  };
  const std::vector<Call> calls = {
      {SORVIK_PC_APP, {"--help"}, 0, false, "Aufruf: pc_app [--port PATH]", "Usage: pc_app [--port PATH]"},
      {SORVIK_STICK_SIM,
       {"--help"},
       0,
       false,
       "Aufruf: sorvik-stick-sim [Optionen]\nSimuliert",
       "Usage: sorvik-stick-sim [options]\nSimulates"},
      {SORVIK_STICK_SIM,
       {"--state"},
       2,
       true,
       "sorvik-stick-sim: --state braucht einen Dateinamen\n\nAufruf: ",
       "sorvik-stick-sim: --state needs a file name\n\nUsage: "},
      {SORVIK_STICK_SIM,
       {"--bogus"},
       2,
       true,
       "sorvik-stick-sim: unbekannte Option --bogus\n",
       "sorvik-stick-sim: unknown option --bogus\n"},
  };
  // std::pair deduces const char* for both literals although their lengths differ, which gives the
  // braced list the single element type it needs.
  for (const auto& [variable, lang] : {std::pair{"LANG=de_DE.UTF-8", Lang::de}, std::pair{"LANG=C.UTF-8", Lang::en}}) {
    for (const auto& call : calls) {
      SCOPED_TRACE(std::string(variable) + ", " + call.program + " " + testing::PrintToString(call.args));
      const auto ran =
          sorvik::test::run_program(call.program, call.args, "", std::nullopt, std::vector<std::string>{variable});
      const std::string& expected = lang == Lang::de ? call.de : call.en;
      EXPECT_EQ(ran.status, call.status) << ran.err;
      const std::string& shown = call.on_stderr ? ran.err : ran.out;
      // Only the stream named by on_stderr is compared here; the other one is left unchecked,
      // unlike in the test above.
      EXPECT_EQ(shown.substr(0, expected.size()), expected);
    }
  }
}

}  // namespace
