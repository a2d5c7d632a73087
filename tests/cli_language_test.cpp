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

TEST(CliLanguage, EnvironmentForPeopleGermanForScriptsLangOverBoth) {
  struct Message {
    const char* what;
    std::vector<std::string> args;
    bool for_scripts;  // call or --json
    std::string de;    // the start of the error output
    std::string en;
  };
  const std::vector<Message> messages = {
      {"an unknown subcommand", {"nosuch"}, false, "Unbekannter Befehl: nosuch\n", "Unknown command: nosuch\n"},
      {"a refusal of the CLI", {"backup"}, false, "backup braucht --out DATEI.\n", "backup needs --out FILE.\n"},
      {"a usage error with a count",
       {"list", "extra"},
       false,
       "list erwartet 0 Argument(e).\n(sorvik-cli --help zeigt alle Befehle.)\n",
       "list takes 0 arguments.\n(sorvik-cli --help lists all commands.)\n"},
      {"an unknown language", {"--lang", "fr", "ports"}, false, "Unbekannte Sprache: fr", "Unknown language: fr"},
      {"the core's message passed on",
       {"status"},
       false,
       "Ungültiges Argument „port“ für get_stick_status: fehlt.\n",
       "Invalid argument “port” for get_stick_status: missing.\n"},
      {"call: the bridge's message",
       {"call", "nosuch"},
       true,
       "Unbekannter Befehl: nosuch\n",
       "Unknown command: nosuch\n"},
      {"--json: the core's message",
       {"--json", "status"},
       true,
       "Ungültiges Argument „port“ für get_stick_status: fehlt.\n",
       "Invalid argument “port” for get_stick_status: missing.\n"},
  };
  struct Environment {
    const char* what;
    std::vector<std::string> variables;
    std::vector<std::string> options;  // before the command
    Lang for_people;
    Lang for_scripts;
  };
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
      std::vector<std::string> args = environment.options;
      args.insert(args.end(), message.args.begin(), message.args.end());
      const auto ran = sorvik::test::run_program(SORVIK_CLI, args, "", std::nullopt, environment.variables);
      const Lang lang = message.for_scripts ? environment.for_scripts : environment.for_people;
      const std::string& expected = lang == Lang::de ? message.de : message.en;
      EXPECT_EQ(ran.status, 2) << ran.err;
      EXPECT_EQ(ran.err.substr(0, expected.size()), expected);
      EXPECT_EQ(ran.out, "");
    }
  }
}

}  // namespace
