// The long runs report how far they have got, each step once the stick's
// exchange for it is over: the simulated stick's command log, read at each
// report, shows what had reached it by then.
#include "base/progress.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "backup/backup.hpp"
#include "backup/backup_file.hpp"
#include "base/messages.hpp"
#include "firmware/firmware.hpp"
#include "lib/bridge.hpp"
#include "platform/scripted_platform.hpp"
#include "sim/simulated_stick.hpp"
#include "support/stick.hpp"
#include "support/temp_dir.hpp"
#include "support/uf2.hpp"

namespace sorvik::progress {
void PrintTo(const Progress& p, std::ostream* os) {
  *os << "{phase " << static_cast<int>(p.phase) << ", " << p.done << '/' << p.total << '}';
}
}  // namespace sorvik::progress

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sorvik::progress::Phase;
using sorvik::progress::Progress;
using sorvik::sim::SimAccount;

class ProgressReports : public testing::Test {
 protected:
  void start(std::vector<SimAccount> accounts, sorvik::sim::SimOptions options = {}) {
    stick_ = sorvik::test::start_stick(std::move(accounts), std::move(options));
    ASSERT_NE(stick_, nullptr);
    call_.progress = [this](const Progress& step) {
      steps_.push_back(step);
      commands_.push_back(stick_->command_log().size());
    };
  }

  // One bridge command on the stick, its dialog answered with `file`.
  sorvik::bridge::CallResult call(std::string_view name, sorvik::bridge::Json args, const std::string& file) {
    platform_.queue_dialog_answer(file);
    args["port"] = stick_->port_path();
    return sorvik::bridge::dispatch(context_, name, args, call_);
  }

  std::string file(const std::string& name, const std::string& bytes) const {
    const auto path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  sorvik::test::TempDir dir_{"sorvik-progress"};
  sorvik::platform::ScriptedPlatform platform_;
  sorvik::bridge::Context context_{&platform_};
  sorvik::bridge::CallOptions call_;
  std::unique_ptr<sorvik::sim::SimulatedStick> stick_;
  std::vector<Progress> steps_;
  std::vector<std::size_t> commands_;  // the stick's command log's length at each report
};

TEST_F(ProgressReports, BackupCountsEachAccountAfterItWasRead) {
  start({{"Bank", "anna", "b4nk!", false}, {"Mail", "a@b.de", "m4il", true}, {"Router", "admin", "r0uter", false}});
  const auto saved = call("export_backup", {{"password", "Wolke-Trommel-Garten-58"}, {"fileName", nullptr}},
                          (dir_.path() / "backup.json").string());
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(steps_, (std::vector<Progress>{
                        {Phase::accounts_read, 1, 3}, {Phase::accounts_read, 2, 3}, {Phase::accounts_read, 3, 3}}));
  EXPECT_EQ(commands_, (std::vector<std::size_t>{2, 3, 4}));  // LIST, then one GET each
}

// Entries the stick holds already are not counted; one the stick refuses is.
TEST_F(ProgressReports, RestoreCountsEachEntrySentToTheStick) {
  start({{"Bank", "anna", "b4nk!", false}});
  const std::string password = "Wolke-Trommel-Garten-58";
  const auto record = sorvik::backup::encrypt_entries_with_costs(
      {{"Neu1", "u", "p1"}, {"Bank", "anna", "b4nk!"}, {"Neu2", "u", "p2"}, {"Neu3", "u", "p3"}}, password, {64, 1, 2});
  ASSERT_TRUE(record);
  sorvik::sim::FaultSpec refuse;
  refuse.mode = sorvik::sim::Fault::refuse;
  refuse.on_prefix = "ADD:Neu2";
  refuse.text = "Speicher voll";
  stick_->set_fault(refuse);

  const auto restored =
      call("import_backup", {{"password", password}}, file("made.json", *sorvik::backup::record_to_text(*record)));
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ((*restored)[2], "Neu2: Fehler - Speicher voll");
  EXPECT_EQ(steps_,
            (std::vector<Progress>{
                {Phase::accounts_written, 1, 3}, {Phase::accounts_written, 2, 3}, {Phase::accounts_written, 3, 3}}));
  EXPECT_EQ(commands_, (std::vector<std::size_t>{2, 3, 4}));  // LIST, then one ADD each
}

// Every line counts, whether it reached the stick or not.
TEST_F(ProgressReports, CsvImportCountsEveryLineOfTheFile) {
  start({{"Bank", "anna", "b4nk!", false}});
  const std::string csv =
      "Name;Benutzer;Passwort\n"  // header
      "Neu;u;p\n"                 // ADD
      "bank;u;p\n"                // on the stick
      "kaputt\n"                  // cannot be used
      "NEU;u;p\n"                 // twice in the file
      "# Kommentar\n"
      "Letzt;u;p;1";  // ADD, no line feed at the end
  const auto imported = call("import_csv", sorvik::bridge::Json::object(), file("konten.csv", csv));
  ASSERT_TRUE(imported) << imported.error().message;
  EXPECT_EQ((*imported)["uebernommen"], 2);
  std::vector<Progress> lines;
  for (std::size_t n = 1; n <= 7; ++n) lines.push_back({Phase::lines, n, 7});
  EXPECT_EQ(steps_, lines);
  EXPECT_EQ(commands_, (std::vector<std::size_t>{1, 2, 2, 2, 2, 2, 3}));
}

// A run that fails before its first step reports nothing.
TEST_F(ProgressReports, NothingIsReportedBeforeTheStickIsReached) {
  start({{"Bank", "anna", "b4nk!", false}});
  EXPECT_FALSE(call("import_csv", sorvik::bridge::Json::object(), (dir_.path() / "fehlt.csv").string()));
  EXPECT_FALSE(call("import_backup", {{"password", "egal"}}, file("kaputt.json", "{")));
  EXPECT_TRUE(steps_.empty());
}

// Asked to stop by its listener after `stop_after` steps (0: before the
// run), a run ends before its next account or line: the stick gets nothing
// more, the export asks for no file, and the answer says how far it got.
TEST_F(ProgressReports, AStopEndsTheRunBeforeTheNextAccountOrLine) {
  namespace msg = sorvik::msg;
  using sorvik::bridge::Json;
  const std::string password = "Wolke-Trommel-Garten-58";
  const auto record = sorvik::backup::encrypt_entries_with_costs(
      {{"Neu1", "u", "p1"}, {"Bank", "anna", "b4nk!"}, {"Neu2", "u", "p2"}, {"Neu3", "u", "p3"}}, password, {64, 1, 2});
  ASSERT_TRUE(record);
  const std::string saved = (dir_.path() / "gestoppt.json").string();

  struct Run {
    std::vector<SimAccount> accounts;
    const char* command;
    Json args;
    std::string answer;   // the file dialog's
    const char* refused;  // the start of an ADD the stick refuses
    msg::Id id;
    std::size_t dialogs;
  };
  const std::vector<SimAccount> bank = {{"Bank", "anna", "b4nk!", false}};
  const Json save = {{"password", password}, {"fileName", nullptr}};
  const Run export3{{bank[0], {"Mail", "a@b.de", "m4il", true}, {"Router", "admin", "r0uter", false}},
                    "export_backup",
                    save,
                    saved,
                    nullptr,
                    msg::Id::backup_stopped,
                    0};
  const Run export1{bank, "export_backup", save, saved, nullptr, msg::Id::backup_stopped, 0};
  const Run restore{bank,
                    "import_backup",
                    {{"password", password}},
                    file("made.json", *sorvik::backup::record_to_text(*record)),
                    nullptr,
                    msg::Id::restore_stopped,
                    1};
  Run restore_refusing = restore;
  restore_refusing.refused = "ADD:Neu1;";
  // Line 3 names an account the stick holds: dealt with, nothing sent.
  const Run csv{bank,
                "import_csv",
                Json::object(),
                file("konten.csv", "Name;Benutzer;Passwort\nNeu;u;p\nbank;u;p\nLetzt;u;p;1\n"),
                nullptr,
                msg::Id::csv_stopped,
                1};

  struct Case {
    const char* name;
    const Run& run;
    std::size_t stop_after;
    msg::Lang lang;
    std::string message;
    std::string commands;  // everything the stick got
  };
  const auto de = msg::Lang::de;
  const Case cases[] = {
      {"export before the first account", export3, 0, de,
       "Backup abgebrochen: 0 von 3 Konten gelesen, keine Datei geschrieben.", "LIST"},
      {"export between two accounts", export3, 2, de,
       "Backup abgebrochen: 2 von 3 Konten gelesen, keine Datei geschrieben.", "LIST GET:0 GET:1"},
      {"export after the last account", export3, 3, de,
       "Backup abgebrochen: 3 von 3 Konten gelesen, keine Datei geschrieben.", "LIST GET:0 GET:1 GET:2"},
      {"export of one account", export1, 0, de, "Backup abgebrochen: 0 von 1 Konto gelesen, keine Datei geschrieben.",
       "LIST"},
      {"export in English", export3, 1, msg::Lang::en, "Backup stopped: 1 of 3 accounts read, no file written.",
       "LIST GET:0"},
      {"restore before the first entry", restore, 0, de,
       "Wiederherstellung abgebrochen: 0 von 3 Einträgen übertragen, 0 wiederhergestellt, 3 nicht übertragen.", "LIST"},
      {"restore between two entries, the first refused", restore_refusing, 2, de,
       "Wiederherstellung abgebrochen: 2 von 3 Einträgen übertragen, 1 wiederhergestellt, 1 nicht übertragen.",
       "LIST ADD:Neu1;u;p1;0 ADD:Neu2;u;p2;0"},
      {"restore in English", restore, 1, msg::Lang::en, "Restore stopped: 1 of 3 entries sent, 1 restored, 2 not sent.",
       "LIST ADD:Neu1;u;p1;0"},
      {"import before the first line", csv, 0, de, "Import abgebrochen: 0 von 4 Zeilen bearbeitet, 0 übernommen.",
       "LIST"},
      {"import between two lines", csv, 3, de, "Import abgebrochen: 3 von 4 Zeilen bearbeitet, 1 übernommen.",
       "LIST ADD:Neu;u;p;0"},
      {"import in English", csv, 2, msg::Lang::en, "Import stopped: 2 of 4 lines processed, 1 imported.",
       "LIST ADD:Neu;u;p;0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.run.accounts);
    ASSERT_NE(stick_, nullptr);
    if (c.run.refused != nullptr) {
      sorvik::sim::FaultSpec refuse;
      refuse.mode = sorvik::sim::Fault::refuse;
      refuse.on_prefix = c.run.refused;
      refuse.text = "Speicher voll";
      stick_->set_fault(refuse);
    }
    // A desktop of its own each time: an answer the export never took
    // must not reach the next case's dialog.
    sorvik::platform::ScriptedPlatform platform;
    platform.queue_dialog_answer(c.run.answer);
    sorvik::bridge::Context context{&platform};
    std::stop_source stop;
    if (c.stop_after == 0) stop.request_stop();
    std::size_t steps = 0;
    const auto listener = [&](const Progress&) {
      if (++steps == c.stop_after) stop.request_stop();
    };
    auto args = c.run.args;
    args["port"] = stick_->port_path();

    const auto result = sorvik::bridge::dispatch(context, c.run.command, args,
                                                 {.lang = c.lang, .progress = listener, .stop = stop.get_token()});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().id, c.run.id);
    EXPECT_EQ(steps, c.stop_after);
    std::string commands;
    for (const auto& command : stick_->command_log()) commands += (commands.empty() ? "" : " ") + command;
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(platform.dialogs_shown().size(), c.run.dialogs);
  }
  EXPECT_FALSE(fs::exists(saved));
}

TEST_F(ProgressReports, FlashReportsEachPhaseAsItStarts) {
  const sorvik::test::TempDir drives("sorvik-progress-drive");
  const sorvik::test::TempDir nowhere("sorvik-progress-nowhere");
  const std::string firmware = file("stick-0.3.uf2", sorvik::test::valid_uf2());

  struct Case {
    const char* name;
    std::string file;
    fs::path searched;
    bool flashed;
    std::vector<Progress> steps;
    std::vector<std::size_t> commands;  // UPDATE is sent in the first phase
  };
  const std::vector<Case> cases = {
      {"flashed",
       firmware,
       drives.path(),
       true,
       {{Phase::restarting}, {Phase::waiting_for_drive}, {Phase::copying}},
       {0, 1, 1}},
      {"the drive does not appear",
       firmware,
       nowhere.path(),
       false,
       {{Phase::restarting}, {Phase::waiting_for_drive}},
       {0, 1}},
      {"the file cannot be read", firmware + ".fehlt", drives.path(), false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    steps_.clear();
    commands_.clear();
    // A stick of its own each time: one left in its boot loader answers nothing.
    sorvik::sim::SimOptions options;
    options.drive_root = drives.path().string();
    start({}, std::move(options));
    ASSERT_NE(stick_, nullptr);
    sorvik::firmware::FlashOptions flash;
    flash.search.front = {c.searched};
    flash.search.listed.clear();
    flash.search.fixed.clear();
    flash.times = {c.flashed ? 5s : 200ms, 20ms, 20ms};
    flash.exchange.read_timeout = 300ms;  // the restarting stick does not answer
    platform_.queue_dialog_answer(c.file);
    const auto result = sorvik::firmware::flash_firmware(platform_, stick_->port_path(), flash, call_.progress);
    EXPECT_EQ(result.has_value(), c.flashed) << (result ? *result : result.error());
    EXPECT_EQ(steps_, c.steps);
    EXPECT_EQ(commands_, c.commands);
  }
}

}  // namespace
