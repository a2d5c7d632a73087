// CSV import runs against the simulated stick: the dialog answered by the
// scripted platform, the file from a temporary folder, and the simulator's
// command log showing exactly what reached the stick.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "import/csv.hpp"
#include "lib/bridge.hpp"
#include "platform/scripted_platform.hpp"
#include "serial/accounts.hpp"
#include "sim/simulated_stick.hpp"
#include "support/stick.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using sorvik::csv::ImportErgebnis;
using sorvik::csv::ImportZeile;
using sorvik::sim::SimAccount;

class ImportRun : public testing::Test {
 protected:
  void start(std::vector<SimAccount> accounts) {
    stick_ = sorvik::test::start_stick(std::move(accounts));
    ASSERT_NE(stick_, nullptr);
  }

  std::string file(const std::string& bytes, const std::string& name = "konten.csv") {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // One run with the dialog answered by `path`.
  std::expected<ImportErgebnis, std::string> run(std::optional<std::string> path, const std::string& port) {
    platform_.queue_dialog_answer(std::move(path));
    return sorvik::csv::import_csv(platform_, port);
  }
  std::expected<ImportErgebnis, std::string> run_file(const std::string& bytes) {
    return run(file(bytes), stick_->port_path());
  }

  sorvik::test::TempDir temp_{"sorvik-import"};
  const fs::path dir_ = temp_.path();
  sorvik::platform::ScriptedPlatform platform_;
  std::unique_ptr<sorvik::sim::SimulatedStick> stick_;
};

void expect_invariant(const ImportErgebnis& result) {
  EXPECT_EQ(result.uebernommen + result.uebersprungen, result.zeilen.size());
}

TEST_F(ImportRun, DuplicatesParseErrorsAndNewAccountsInFileOrder) {
  start({{"MAIL", "m", "p", false}, {"\xC3\x84rzte", "a", "p", false}});
  const auto result = run_file(
      "Name;Benutzer;Passwort;Auto\n"
      "Bank;anna;b4nk;1\n"
      "mail;x;y\n"  // on the stick as MAIL
      "\n"
      "# Kommentar\n"
      "\xC3\x84RZTE;u;p\n"  // on the stick as Ärzte: not ASCII folding
      "BANK;b;c\n"          // written above in this run
      "kaputt\n"
      "Neu;u;p;x\n"
      "Router;admin;r0uter\r\n"
      "mail;z;z\n"    // both lines on the stick: both say so
      "a\rb;u;p\n");  // the field check refuses the line break
  ASSERT_TRUE(result) << result.error();
  const std::vector<ImportZeile> expected = {
      {2, "Bank", true, "übernommen"},
      {3, "mail", false, "existiert bereits am Stick"},
      {6, "\xC3\x84RZTE", false, "existiert bereits am Stick"},
      {7, "BANK", false, "kommt in der Datei mehrfach vor"},
      {8, "", false, "1 Spalten statt 3 oder 4 - erwartet wird Name;Benutzer;Passwort;0/1"},
      {9, "", false, "Unerwarteter Inhalt in der vierten Spalte - erlaubt sind nur 0 und 1"},
      {10, "Router", true, "übernommen"},
      {11, "mail", false, "existiert bereits am Stick"},
      {12, "a\rb", false, "Name darf keinen Zeilenumbruch enthalten."},
  };
  EXPECT_EQ(result->zeilen, expected);
  EXPECT_EQ(result->uebernommen, 2u);
  EXPECT_EQ(result->uebersprungen, 7u);
  expect_invariant(*result);
  EXPECT_EQ(stick_->command_log(),
            (std::vector<std::string>{"LIST", "ADD:Bank;anna;b4nk;1", "ADD:Router;admin;r0uter;0"}));

  const auto dialogs = platform_.dialogs_shown();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "CSV-Datei öffnen");
  EXPECT_EQ(dialogs[0].suggested_name, "");
  ASSERT_EQ(dialogs[0].filters.size(), 1u);
  EXPECT_EQ(dialogs[0].filters[0].name, "CSV/Text");
  EXPECT_EQ(dialogs[0].filters[0].extensions, (std::vector<std::string>{"csv", "txt"}));
}

// The first line with a name wins even when the stick refuses it.
TEST_F(ImportRun, RefusedFirstLineStillClaimsItsName) {
  start({});
  sorvik::sim::FaultSpec refuse;
  refuse.mode = sorvik::sim::Fault::refuse;
  refuse.on_prefix = "ADD:Neu;";
  refuse.text = "Speicher voll";
  stick_->set_fault(refuse);
  const auto result = run_file("Neu;u;p\nneu;v;q\nAnders;u;p\n");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->zeilen, (std::vector<ImportZeile>{{1, "Neu", false, "Speicher voll"},
                                                      {2, "neu", false, "kommt in der Datei mehrfach vor"},
                                                      {3, "Anders", true, "übernommen"}}));
  expect_invariant(*result);
  EXPECT_EQ(stick_->command_log(), (std::vector<std::string>{"LIST", "ADD:Neu;u;p;0", "ADD:Anders;u;p;0"}));
}

TEST_F(ImportRun, FileWithoutAccountsStillAsksTheStick) {
  start({{"Bank", "u", "p", false}});
  for (const std::string bytes : {"", "\xEF\xBB\xBF", "Name;Benutzer;Passwort\n\n# nichts\n   \n"}) {
    stick_->clear_command_log();
    const auto result = run_file(bytes);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, ImportErgebnis{});
    EXPECT_EQ(stick_->command_log(), std::vector<std::string>{"LIST"});
  }
}

TEST_F(ImportRun, RunsEndingBeforeTheFirstLine) {
  start({});
  const std::string missing_port = "/dev/sorvik-test-kein-port";
  const auto list_error = sorvik::serial::list_accounts(missing_port);
  ASSERT_FALSE(list_error);
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    std::string port;
    std::string error;
  };
  const std::string good = file("Neu;u;p\n");
  const std::string pipe = (dir_ / "pipe.csv").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string not_regular = "Konnte die Datei nicht lesen: " + std::string(sorvik::files::kNotRegular);
  const std::vector<Case> cases = {
      {"cancelled", std::nullopt, stick_->port_path(), "Abgebrochen."},
      {"empty path", "", stick_->port_path(), "Ungültiger Dateipfad: der Pfad ist leer"},
      {"missing file", (dir_ / "fehlt.csv").string(), stick_->port_path(),
       "Konnte die Datei nicht lesen: No such file or directory"},
      {"a folder", dir_.string(), stick_->port_path(), "Konnte die Datei nicht lesen: Is a directory"},
      // Neither a device without end nor a pipe without writer is waited on.
      {"a device", "/dev/zero", stick_->port_path(), not_regular},
      {"a named pipe", pipe, stick_->port_path(), not_regular},
      // The file is read before the stick is asked.
      {"missing file and no stick", (dir_ / "fehlt.csv").string(), missing_port,
       "Konnte die Datei nicht lesen: No such file or directory"},
      {"no stick", good, missing_port, list_error.error()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.answer, c.port), std::unexpected(c.error));
  }
  EXPECT_TRUE(stick_->command_log().empty());
  EXPECT_TRUE(stick_->accounts().empty());
}

TEST_F(ImportRun, StickVanishingOnTheListEndsTheRun) {
  start({});
  sorvik::sim::FaultSpec vanish;
  vanish.mode = sorvik::sim::Fault::vanish;
  vanish.on_prefix = "LIST";
  stick_->set_fault(vanish);
  const auto result = run_file("Neu;u;p\n");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Keine Antwort vom Stick. Befindet er sich im APP-Modus?");
  EXPECT_EQ(stick_->command_log(), std::vector<std::string>{"LIST"});
}

TEST_F(ImportRun, BridgeAnswersWithTheResultInItsKeyOrder) {
  start({{"Mail", "u", "p", false}});
  platform_.queue_dialog_answer(file("Name;x;y\nMail;u;p\nNeu;u;p;1\n"));
  sorvik::bridge::Context context;
  context.platform = &platform_;
  const auto result = sorvik::bridge::dispatch(context, "import_csv", {{"port", stick_->port_path()}});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->dump(), R"({"uebernommen":1,"uebersprungen":1,"zeilen":[)"
                            R"({"zeile":2,"name":"Mail","ok":false,"meldung":"existiert bereits am Stick"},)"
                            R"({"zeile":3,"name":"Neu","ok":true,"meldung":"übernommen"}]})");

  const auto cancelled = sorvik::bridge::dispatch(context, "import_csv", {{"port", stick_->port_path()}});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, "Abgebrochen.");

  const auto without = sorvik::bridge::dispatch(sorvik::bridge::Context{}, "import_csv", {{"port", "x"}});
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().message, "Keine Desktop-Anbindung vorhanden.");
}

}  // namespace
