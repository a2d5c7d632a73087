// The backup runs end to end: the simulated stick over the pseudo-terminal,
// dialogs answered by the scripted platform, real files in a temporary
// folder.
#include "backup/backup_run.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backup/backup.hpp"
#include "backup/backup_file.hpp"
#include "base/files.hpp"
#include "lib/bridge.hpp"
#include "platform/scripted_platform.hpp"
#include "sim/simulated_stick.hpp"
#include "support/stick.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace sorvik::backup;
using sorvik::platform::ScriptedPlatform;
using sorvik::serial::BackupEntry;
using sorvik::sim::Fault;
using sorvik::sim::FaultSpec;
using sorvik::sim::SimAccount;
using sorvik::sim::SimulatedStick;
using Lines = std::vector<std::string>;

// The middle account carries umlauts and a flag that is off, and the last secret starts with two
// blanks, so lost encoding, trimming or a dropped flag would show up in a comparison. The order
// matters too: the export test expects the accounts back in this order, and the fault on "GET:2"
// is meant for the third one.
const std::vector<SimAccount> kStick = {
    {"Bank", "anna", "b4nk!", true},
    {"Grüße", "jörg", "pässwört", false},
    {"Router", "admin", "  r0uter", true},
};

std::unique_ptr<SimulatedStick> start(std::vector<SimAccount> accounts) {
  return sorvik::test::start_stick(std::move(accounts));
}

// Each test gets a fresh fixture, and with it an empty folder and a platform with no queued
// answers and no recorded dialogs. The counts of dialogs and files in the tests rely on that.
class BackupRun : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // A backup file made with cheap costs, as another writer could make it.
  std::string backup_file(const std::vector<BackupEntry>& entries, const std::string& password) {
    // The costs are passed in by hand to keep the key derivation quick. The restore takes no costs
    // as an argument, so a file made this way also shows that it copes with ones the test picked.
    const auto record = encrypt_entries_with_costs(entries, password, {64, 1, 2});
    EXPECT_TRUE(record);
    const std::string file = path("made.json");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is handed out. The name is fixed: a second call in the same test overwrites the
    // first file.
    std::ofstream(file, std::ios::binary) << *record_to_text(*record);
    return file;
  }

  // Must stay declared before dir_, which is initialised from it; members are initialised in the
  // order of their declaration.
  sorvik::test::TempDir temp_{"sorvik-backup"};
  const fs::path dir_ = temp_.path();
  ScriptedPlatform platform_;
};

TEST_F(BackupRun, ExportReadsEveryAccountThenAsksAndWritesTheRecord) {
  auto stick = start(kStick);
  const std::string target = path("backup.json");
  // Answers are queued ahead because the dialog opens and is answered inside the export call
  // itself.
  platform_.queue_dialog_answer(target);

  EXPECT_EQ(export_backup(platform_, stick->port_path(), "Wolke-Trommel-Garten-58", std::nullopt), target);
  // The whole log is compared, so a second LIST, a repeated GET or any write to the stick would
  // fail here.
  EXPECT_EQ(stick->command_log(), (Lines{"LIST", "GET:0", "GET:1", "GET:2"}));
  ASSERT_EQ(platform_.dialogs_shown().size(), 1U);
  const auto dialog = platform_.dialogs_shown()[0];
  EXPECT_EQ(dialog.title, "Backup speichern");
  EXPECT_EQ(dialog.suggested_name, "Sorvik_backup.json");
  ASSERT_EQ(dialog.filters.size(), 1U);
  EXPECT_EQ(dialog.filters[0].name, "JSON");
  EXPECT_EQ(dialog.filters[0].extensions, Lines{"json"});

  const auto text = read_text_file(target);
  ASSERT_TRUE(text) << text.error();
  const auto record = parse_record(*text);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record_to_text(*record), *text);  // the writer's own layout
  // Compares the decrypted entries with the stick's accounts field by field, flags and the leading
  // blanks of the last secret included.
  EXPECT_EQ(decrypt_entries(*record, "Wolke-Trommel-Garten-58"),
            (std::vector<BackupEntry>{{"Bank", "anna", "b4nk!", true},
                                      {"Grüße", "jörg", "pässwört", false},
                                      {"Router", "admin", "  r0uter", true}}));
}

// The written file is read back and decrypted before it takes the chosen
// name: a file that does not give back the accounts read is removed, and an
// older backup of that name stays as it was.
TEST_F(BackupRun, AWrittenBackupThatDoesNotReadBackIsRemoved) {
  auto stick = start(kStick);
  const std::string target = path("backup.json");
  const std::string older = "an older backup\n";
  // A valid record under the same password "pw" that holds one of the three accounts. It parses
  // and decrypts without trouble, so only the comparison with the accounts read can turn it down.
  const std::string other =
      *record_to_text(*encrypt_entries_with_costs({{"Bank", "anna", "b4nk!", true}}, "pw", {64, 1, 2}));
  const std::string kept = "Sie wurde entfernt; eine ältere Datei unter diesem Namen bleibt unverändert.";
  struct Case {
    const char* label;
    ReadBack read_back;
    std::string error;
  };
  // Each read_back stands in for reading the written file: one returns a foreign record, one fails
  // outright, one damages the real text. The last expected text stops at the opening bracket,
  // because what follows is the parser's own wording.
  const Case cases[] = {
      {"another backup", [&](const std::string&) { return std::expected<std::string, std::string>(other); },
       "Das Backup wurde nicht gespeichert: die geschriebene Datei enthält nicht die Konten, die vom Stick gelesen "
       "wurden. " +
           kept},
      {"unreadable",
       [](const std::string&) {
         return std::expected<std::string, std::string>(std::unexpected("Input/output error"));
       },
       "Das Backup wurde nicht gespeichert: die geschriebene Datei ließ sich nicht wieder lesen und entschlüsseln "
       "(Input/output error). " +
           kept},
      {"spoilt on the way",
       [](const std::string& written) {
         auto text = read_text_file(written);
         // Changes one byte whichever way the text ends: a closing brace becomes a blank, any
         // other last character becomes a brace. The braces no longer balance in either case.
         text->back() = text->back() == '}' ? ' ' : '}';  // the record's last brace gone
         return text;
       },
       "Das Backup wurde nicht gespeichert: die geschriebene Datei ließ sich nicht wieder lesen und entschlüsseln "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Puts the older backup in place anew for each case, so that a case which replaced it cannot
    // affect the next.
    std::ofstream(target, std::ios::binary | std::ios::trunc) << older;
    platform_.queue_dialog_answer(target);
    const auto saved = export_backup(platform_, stick->port_path(), "pw", std::nullopt, {}, {}, c.read_back);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with(c.error)) << saved.error();
    EXPECT_EQ(*read_text_file(target), older);
    // Counts the folder's entries: just the older backup may be there, so a leftover under any
    // other name makes it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);  // no temporary file left
  }
  // Read back as written, it takes the name.
  platform_.queue_dialog_answer(target);
  EXPECT_EQ(export_backup(platform_, stick->port_path(), "pw", std::nullopt), target);
  EXPECT_NE(*read_text_file(target), older);
}

// A backup is for its owner's eyes only, also in a shared folder.
TEST_F(BackupRun, ANewBackupIsReadableByItsOwnerOnly) {
  auto stick = start(kStick);
  const std::string target = path("neu.json");
  platform_.queue_dialog_answer(target);
  ASSERT_EQ(export_backup(platform_, stick->port_path(), "pw", std::nullopt), target);
  // The keyword struct is needed because the function stat hides the type of the same name.
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The mask keeps the permission bits together with setuid, setgid and sticky, so the mode has to
  // be exactly read and write for the owner.
  EXPECT_EQ(info.st_mode & 07777, 0600U);
}

// The ideographic space U+3000 counts as blank like a space or tab. A name with other characters
// is passed on as given, its outer blanks included.
TEST_F(BackupRun, ExportSuggestsTheGivenNameUnlessItIsBlank) {
  auto stick = start({});
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "Sorvik_backup.json"},
      {"", "Sorvik_backup.json"},
      {" \t\u3000", "Sorvik_backup.json"},
      {" Sorvik_2026-12-15_0812.json ", " Sorvik_2026-12-15_0812.json "},
  };
  for (const auto& [given, suggested] : cases) {
    // Cancelling ends the run after the dialog has been recorded, so the suggestion can be checked
    // without a file being written.
    platform_.queue_dialog_answer(std::nullopt);
    EXPECT_EQ(export_backup(platform_, stick->port_path(), "pw", given), std::unexpected(std::string("Abgebrochen.")));
    EXPECT_EQ(platform_.dialogs_shown().back().suggested_name, suggested);
  }
}

TEST_F(BackupRun, ExportFailuresWriteNothing) {
  auto stick = start(kStick);
  const auto& port = stick->port_path();
  const std::string target = path("backup.json");

  // Empty password: no stick, no dialog. Blanks are a password.
  EXPECT_EQ(export_backup(platform_, port, "", std::nullopt),
            std::unexpected(std::string("Bitte ein Backup-Passwort angeben.")));
  EXPECT_TRUE(stick->command_log().empty());

  // The third secret cannot be read: no dialog, no file.
  FaultSpec refuse;
  refuse.mode = Fault::refuse;
  // Accounts are fetched by an index from zero, so this hits the third one after two secrets were
  // read. The stick's own text "Gesperrt" does not appear in the message expected below.
  refuse.on_prefix = "GET:2";
  refuse.text = "Gesperrt";
  stick->set_fault(refuse);
  EXPECT_EQ(export_backup(platform_, port, "   ", std::nullopt),
            std::unexpected(std::string("Keine Account-Daten vom Stick erhalten.")));
  EXPECT_TRUE(platform_.dialogs_shown().empty());
  // Without this the next exports would fail at the same GET and never reach their dialogs.
  stick->clear_fault();

  // Cancelled after reading and encrypting everything.
  EXPECT_EQ(export_backup(platform_, port, "   ", std::nullopt), std::unexpected(std::string("Abgebrochen.")));
  EXPECT_EQ(platform_.dialogs_shown().size(), 1U);

  // An empty path is an answer, unlike a cancelled dialog, and gets its own message.
  platform_.queue_dialog_answer("");
  EXPECT_EQ(export_backup(platform_, port, "pw", std::nullopt),
            std::unexpected(std::string("Ungültiger Dateipfad: leerer Pfad")));

  platform_.queue_dialog_answer(path("no-such-folder/backup.json"));
  EXPECT_EQ(export_backup(platform_, port, "pw", std::nullopt),
            std::unexpected(std::string("Konnte Backup-Datei nicht schreiben: No such file or directory")));
  // Covers all five attempts above at once, temporary files included.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(BackupRun, RestoreAddsWhatTheStickLacksAndReportsEveryEntry) {
  // "Bank" shares its name with an entry of the file but differs in every other field, so
  // overwriting it would be noticed. "mail" differs from the file's "Mail" only in case.
  auto stick = start({{"Bank", "alt", "alt-pw", true}, {"mail", "m", "m", false}});
  const std::string too_long(32, 'x');
  const std::string file = backup_file({{"Bank", "neu", "neu-pw", false},
                                        {"Mail", "anna", "m4il", true},  // "mail" on the stick is another name
                                        {too_long, "u", "p"},
                                        {"Semi", "u", "a;b"},
                                        {"Neu", "u", "p"}},  // no flag, as in older files
                                       "Wiederherstellen!");
  platform_.queue_dialog_answer(file);

  const auto lines = import_backup(platform_, stick->port_path(), "Wiederherstellen!");
  ASSERT_TRUE(lines) << lines.error();
  // One line per entry in the file's order. The two refused entries stand before "Neu", which
  // shows that a failure does not end the restore.
  ASSERT_EQ(lines->size(), 5U);
  EXPECT_EQ((*lines)[0], "Bank: übersprungen (existiert bereits)");
  EXPECT_EQ((*lines)[1], "Mail: wiederhergestellt");
  EXPECT_TRUE((*lines)[2].starts_with(too_long + ": Fehler - ")) << (*lines)[2];
  EXPECT_TRUE((*lines)[3].starts_with("Semi: Fehler - ")) << (*lines)[3];
  EXPECT_EQ((*lines)[4], "Neu: wiederhergestellt");

  const auto dialog = platform_.dialogs_shown().at(0);
  EXPECT_EQ(dialog.title, "Backup öffnen");
  EXPECT_EQ(dialog.suggested_name, "");
  // The existing account is untouched; restored ones come with the flag
  // the file kept, and with it off where the file kept none.
  auto accounts = stick->accounts();
  // Sorted so that the check does not depend on the order in which the stick keeps its accounts.
  // Capitals sort before small letters, which puts "mail" last.
  std::ranges::sort(accounts, {}, &SimAccount::name);
  EXPECT_EQ(accounts, (std::vector<SimAccount>{{"Bank", "alt", "alt-pw", true},
                                               {"Mail", "anna", "m4il", true},
                                               {"Neu", "u", "p", false},
                                               {"mail", "m", "m", false}}));
  EXPECT_EQ(stick->command_log().front(), "LIST");
}

TEST_F(BackupRun, TwoEntriesOfOneNameAreBothOffered) {
  auto stick = start({});
  platform_.queue_dialog_answer(backup_file({{"Dup", "a", "1"}, {"Dup", "b", "2"}}, "pw"));
  const auto lines = import_backup(platform_, stick->port_path(), "pw");
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_EQ(lines->at(0), "Dup: wiederhergestellt");
  // The second "Dup" is sent although the first was just added: names are compared with the list
  // read at the start, not with what this run adds. What the second line reports is left open.
  EXPECT_EQ(stick->command_log().size(), 3U);  // LIST and both ADDs
}

TEST_F(BackupRun, RestoreFailuresBeforeTheStickIsTouched) {
  auto stick = start(kStick);
  const auto& port = stick->port_path();
  const std::string good = backup_file({{"Neu", "u", "p"}}, "richtig");
  const std::string latin1 = path("latin1.json");
  // The byte FC is an ü in Latin-1 but cannot occur in UTF-8, so the file fails as text before its
  // JSON matters.
  std::ofstream(latin1, std::ios::binary) << "{\"format\": \"M\xFCller\"}";
  const std::string other_json = path("other.json");
  std::ofstream(other_json, std::ios::binary) << R"({"accounts": []})";
  const std::string pipe = path("pipe.json");
  // No writer ever opens this pipe, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  const std::string read_error = "Konnte Backup-Datei nicht lesen: ";
  struct Case {
    std::optional<std::string> answer;
    std::string password;
    std::string expected;  // a prefix of the message
  };
  // No dialog for an empty password.
  EXPECT_EQ(import_backup(platform_, port, ""), std::unexpected(std::string("Bitte das Backup-Passwort angeben.")));
  EXPECT_TRUE(platform_.dialogs_shown().empty());

  // The cases follow the run's path: the dialog, the path, reading the file, its text, its format,
  // the password. The last password differs from the right one only in its first letter's case.
  const Case cases[] = {
      {std::nullopt, "richtig", "Abgebrochen."},
      {"", "richtig", "Ungültiger Dateipfad: "},
      {path("missing.json"), "richtig", read_error + "No such file or directory"},
      {dir_.string(), "richtig", read_error + "Is a directory"},
      // Neither a device without end nor a pipe without writer is waited on.
      {"/dev/zero", "richtig", read_error + std::string(sorvik::files::kNotRegular)},
      {pipe, "richtig", read_error + std::string(sorvik::files::kNotRegular)},
      {latin1, "richtig", read_error + "Die Datei ist kein gültiger UTF-8-Text."},
      {other_json, "richtig", "Ungültiges Backup-Dateiformat: "},
      {good, "Richtig", "Falsches Passwort oder beschädigte Backup-Datei."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    platform_.queue_dialog_answer(c.answer);
    const auto lines = import_backup(platform_, port, c.password);
    ASSERT_FALSE(lines);
    EXPECT_TRUE(lines.error().starts_with(c.expected)) << lines.error();
  }
  // Checked once after all cases: the file must be chosen, read and decrypted before the first
  // command goes to the stick.
  EXPECT_TRUE(stick->command_log().empty());
}

TEST_F(BackupRun, AnEmptyBackupStillReadsTheListAndReturnsNoLines) {
  auto empty = start({});
  const std::string target = path("empty.json");
  platform_.queue_dialog_answer(target);
  // A stick without accounts is no failure: the export still writes a file, which the restore
  // below needs.
  ASSERT_TRUE(export_backup(platform_, empty->port_path(), "pw", std::nullopt));

  auto stick = start(kStick);
  platform_.queue_dialog_answer(target);
  // Success with an empty list, which is distinct from an error.
  EXPECT_EQ(import_backup(platform_, stick->port_path(), "pw"), Lines{});
  EXPECT_EQ(stick->command_log(), Lines{"LIST"});
}

TEST_F(BackupRun, BridgeCommandsAnswerWithPathAndLines) {
  using sorvik::bridge::Json;
  auto stick = start({{"Bank", "a", "b", false}});
  sorvik::bridge::Context context;
  // The context holds a plain pointer to the fixture's platform, so the dialogs queued below reach
  // the commands.
  context.platform = &platform_;
  const std::string target = path("bridge.json");
  platform_.queue_dialog_answer(target);
  // A null fileName is accepted, and the reply is the chosen path as a JSON string.
  EXPECT_EQ(sorvik::bridge::dispatch(context, "export_backup",
                                     Json{{"port", stick->port_path()}, {"password", "pw"}, {"fileName", nullptr}}),
            Json(target));
  platform_.queue_dialog_answer(target);
  // Reads back the file just exported. Its one account is still on the stick, so the restore skips
  // it.
  EXPECT_EQ(sorvik::bridge::dispatch(context, "import_backup", Json{{"port", stick->port_path()}, {"password", "pw"}}),
            Json::array({"Bank: übersprungen (existiert bereits)"}));

  const auto refused =
      sorvik::bridge::dispatch(context, "import_backup", Json{{"port", stick->port_path()}, {"password", ""}});
  ASSERT_FALSE(refused);
  // The refusal is the same text that import_backup gives when called directly.
  EXPECT_EQ(refused.error().message, "Bitte das Backup-Passwort angeben.");
}

}  // namespace
