// sorvik-cli end to end with the in-process demo stick: exit status, where
// output goes, and arguments from stdin.
#include "cli/cli.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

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
  // Commands not built into this version yet fail as operations, after
  // their arguments were checked.
  const CliRun run = cli({"--port", "/dev/null", "call", "list_accounts"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Noch nicht verfügbar: list_accounts.\n");
}

}  // namespace
