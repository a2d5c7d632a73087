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

// Fixture that gives each test its own scripted platform, temporary folder and stick pointer. The
// pointer stays empty until start() runs, and each test writes its CSV into the folder and queues
// that path as the dialog's answer. GoogleTest builds a new fixture object per test, so queued
// answers, files and command logs don't carry over from one test to the next.
class ImportRun : public testing::Test {
 protected:
  // Returns void because ASSERT_NE needs that. A failed assertion leaves only this helper, so the
  // calling test would run on. A second call replaces the stick, which gives a test with several
  // cases a new device and a new command log for each.
  void start(std::vector<SimAccount> accounts) {
    stick_ = sorvik::test::start_stick(std::move(accounts));
    ASSERT_NE(stick_, nullptr);
  }

  // Binary mode keeps the bytes as given, so \r\n, lone \r, NUL and invalid UTF-8 reach the import
  // unchanged. The unnamed stream is closed at the end of its statement, so the content is on disk
  // before the path is returned. A second call with the same name overwrites the first file; pass
  // another name to keep both.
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
  // Needs start() first, since it dereferences stick_ for the port.
  std::expected<ImportErgebnis, std::string> run_file(const std::string& bytes) {
    return run(file(bytes), stick_->port_path());
  }

  // Must stay above dir_: members are initialised in declaration order, and dir_ takes its value
  // from temp_.path().
  sorvik::test::TempDir temp_{"sorvik-import"};
  const fs::path dir_ = temp_.path();
  sorvik::platform::ScriptedPlatform platform_;
  std::unique_ptr<sorvik::sim::SimulatedStick> stick_;
};

// Every result row is either taken over or skipped, so the two counters must add up to the number
// of rows. Header, blank and comment lines produce no row and don't count.
void expect_invariant(const ImportErgebnis& result) {
  EXPECT_EQ(result.uebernommen + result.uebersprungen, result.zeilen.size());
}

// Covers each way a line can end in one run, because the outcomes depend on each other: a name may
// be taken by the stick, or by an earlier line of the same file.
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
  // The stick is listed once for the whole run, not once per row, and only the two accepted rows
  // are sent. Router has no fourth column and is sent with 0, and the \r that ended its line is
  // not part of the password.
  EXPECT_EQ(stick_->command_log(),
            (std::vector<std::string>{"LIST", "ADD:Bank;anna;b4nk;1", "ADD:Router;admin;r0uter;0"}));

  // One run opens exactly one dialog, with no suggested name and a single filter.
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
  // The semicolon ends the name field, so the fault hits the account called exactly Neu and not
  // one whose name merely starts that way.
  refuse.on_prefix = "ADD:Neu;";
  refuse.text = "Speicher voll";
  stick_->set_fault(refuse);
  const auto result = run_file("Neu;u;p\nneu;v;q\nAnders;u;p\n");
  ASSERT_TRUE(result) << result.error();
  // The second line differs only in case, so it counts as the same name and is skipped without
  // being sent, although Neu never got onto the stick. A refusal concerns its own row only: the
  // run goes on and Anders is written.
  EXPECT_EQ(result->zeilen, (std::vector<ImportZeile>{{1, "Neu", false, "Speicher voll"},
                                                      {2, "neu", false, "kommt in der Datei mehrfach vor"},
                                                      {3, "Anders", true, "übernommen"}}));
  expect_invariant(*result);
  EXPECT_EQ(stick_->command_log(), (std::vector<std::string>{"LIST", "ADD:Neu;u;p;0", "ADD:Anders;u;p;0"}));
}

TEST_F(ImportRun, FileWithoutAccountsStillAsksTheStick) {
  start({{"Bank", "u", "p", false}});
  // Three kinds of nothing: no bytes at all, only a byte order mark, and only lines that are
  // skipped (header, blank, comment, spaces). The log is cleared in each round because all three
  // share one stick.
  for (const std::string bytes : {"", "\xEF\xBB\xBF", "Name;Benutzer;Passwort\n\n# nichts\n   \n"}) {
    stick_->clear_command_log();
    const auto result = run_file(bytes);
    ASSERT_TRUE(result) << result.error();
    // A default-constructed result has no rows, so an empty file counts as a successful run and
    // not as an error.
    EXPECT_EQ(*result, ImportErgebnis{});
    EXPECT_EQ(stick_->command_log(), std::vector<std::string>{"LIST"});
  }
}

TEST_F(ImportRun, RunsEndingBeforeTheFirstLine) {
  start({});
  const std::string missing_port = "/dev/sorvik-test-kein-port";
  // Takes the expected text from the serial layer itself, so the last case checks that the import
  // passes this error on unchanged, whatever its wording.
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
  // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody does
  // here. An import that simply opened the path would hang the test.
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
    // An expected equals an unexpected only if it holds an error and the error values match, so
    // this one comparison also fails when a run succeeds.
    EXPECT_EQ(run(c.answer, c.port), std::unexpected(c.error));
  }
  // Checked once after all the cases: not one of them got as far as sending LIST to the simulated
  // stick.
  EXPECT_TRUE(stick_->command_log().empty());
  EXPECT_TRUE(stick_->accounts().empty());
}

// When the list can't be read, the run as a whole fails instead of reporting rows, because without
// it no name can be checked against the stick. The log still holds LIST, as the command arrived
// before the stick vanished, and no ADD follows it.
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

// Goes through dispatch() instead of calling import_csv() directly, to fix the JSON that a caller
// of the bridge receives.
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

  // The only queued answer was used up by the first call, so this second dialog ends as cancelled.
  const auto cancelled = sorvik::bridge::dispatch(context, "import_csv", {{"port", stick_->port_path()}});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, "Abgebrochen.");

  // A default Context has no platform and so nothing that could show a dialog; the call must
  // answer with a message instead of dereferencing the null pointer.
  const auto without = sorvik::bridge::dispatch(sorvik::bridge::Context{}, "import_csv", {{"port", "x"}});
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().message, "Keine Desktop-Anbindung vorhanden.");
}

// The preview's way: plan, then import by handle. The stick receives
// exactly the planned rows, under the planned names, and a handle works once.
TEST_F(ImportRun, APlannedImportWritesExactlyThePlan) {
  // Bank is already on the stick, so the planned row called bank must drop out despite its
  // different case.
  start({{"Bank", "anna", "p", false}});
  platform_.queue_dialog_answer(
      file("folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\r\n"
           ",,login,github.com,,,0,https://github.com,alice,pw-a1,\r\n"
           ",,login,github.com,,,0,https://github.com,bob,pw-b2,\r\n"
           ",,note,Notiz,text,,0,,,,\r\n"
           ",,login,bank,,,0,https://bank.example,anna,pw-x,\r\n"
           ",,login,Lang," +
           std::string(64, 'p') + ",,0,,carol,pw;c,\r\n"));
  sorvik::bridge::Context context;
  context.platform = &platform_;
  const std::string port = stick_->port_path();
  const auto plan = sorvik::bridge::dispatch(context, "plan_import_csv", {{"port", port}});
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ((*plan)["format"], "bitwarden");
  // Of the five rows only the two github.com logins can be written: the note is no login, bank is
  // on the stick already, and the password pw;c contains the character that separates the fields
  // of an ADD command.
  EXPECT_EQ((*plan)["count"], 2);
  EXPECT_EQ((*plan)["free"], 255);
  EXPECT_EQ((*plan)["expires_s"], 600);
  // The passwords pw-a1, pw-b2 and pw-x share the marker pw-, so one search through the whole plan
  // covers all three.
  EXPECT_EQ(plan->dump().find("pw-"), std::string::npos) << "a password in the plan";
  EXPECT_EQ(stick_->command_log(), std::vector<std::string>{"LIST"});
  const std::string handle = (*plan)["handle"];

  stick_->clear_command_log();
  // A handle belongs to the port it was planned for. The mismatch is found before anything is
  // sent, as the empty log below shows.
  const auto other = sorvik::bridge::dispatch(context, "import_csv", {{"port", port + "x"}, {"handle", handle}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().id, sorvik::msg::Id::import_plan_other_port);
  EXPECT_TRUE(stick_->command_log().empty());

  // The wrong port spent that handle; a new plan, then the import.
  platform_.queue_dialog_answer(
      file("name,url,username,password\r\ngithub.com,,alice,pw-a1\r\n"
           "github.com,,bob,pw-b2\r\nbank,,anna,pw-x\r\nLang,,carol,pw;c\r\n",
           "chrome.csv"));
  const auto again = sorvik::bridge::dispatch(context, "plan_import_csv", {{"port", port}});
  ASSERT_TRUE(again) << again.error().message;
  // Drops the LIST that planning caused, so the log checked below belongs to the import alone,
  // which lists the stick again.
  stick_->clear_command_log();
  const auto imported =
      sorvik::bridge::dispatch(context, "import_csv", {{"port", port}, {"handle", (*again)["handle"]}});
  ASSERT_TRUE(imported) << imported.error().message;
  // The raw strings need the delimiter j because the text contains )" after alice and bob, which
  // would end a plain R"( literal there. Two rows share the name github.com, so each is stored
  // with its username added, and gespeichert_als reports that name while name keeps the one from
  // the file.
  const std::string expected =
      R"j({"uebernommen":2,"uebersprungen":2,"zeilen":[)j"
      R"j({"zeile":2,"name":"github.com","ok":true,"meldung":"übernommen","gespeichert_als":"github.com (alice)"},)j"
      R"j({"zeile":3,"name":"github.com","ok":true,"meldung":"übernommen","gespeichert_als":"github.com (bob)"},)j"
      R"j({"zeile":4,"name":"bank","ok":false,"meldung":"existiert bereits am Stick"},)j"
      R"j({"zeile":5,"name":"Lang","ok":false,"meldung":"Passwort darf kein Semikolon (;) enthalten."}]})j";
  EXPECT_EQ(imported->dump(), expected);
  EXPECT_EQ(stick_->command_log(), (std::vector<std::string>{"LIST", "ADD:github.com (alice);alice;pw-a1;0",
                                                             "ADD:github.com (bob);bob;pw-b2;0"}));
  // The successful import used up the handle, so a repeated call can't write the rows a second
  // time.
  const auto twice = sorvik::bridge::dispatch(context, "import_csv", {{"port", port}, {"handle", (*again)["handle"]}});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().id, sorvik::msg::Id::import_plan_gone);
  EXPECT_EQ(twice.error().message,
            "Die Importvorschau ist abgelaufen oder wurde schon verwendet. Bitte die Datei noch einmal wählen.");
  // The one account from the start plus the two imported ones.
  EXPECT_EQ(stick_->accounts().size(), 3u);
}

// With the stick's layout the plan says per row whether its password is at
// risk, as a yes or no: no character of a password leaves the core. Without
// one it says nothing.
TEST_F(ImportRun, APlanMarksPasswordsTheLayoutMayTypeWrong) {
  // Each password tests one character: - is typed directly on both known layouts, @ and ^ are
  // marked for de but not for us, and ä is marked even for us.
  const std::string csv = "name,url,username,password\nplain,,u,pw-1\naltgr,,v,pw@2\ndead,,w,pw^3\numlaut,,x,pä-4\n";
  start({});
  sorvik::bridge::Context context;
  context.platform = &platform_;
  const std::string port = stick_->port_path();
  struct Case {
    nlohmann::json layout;  // null: not sent
    std::vector<nlohmann::json> marks;
  };
  const std::vector<Case> cases = {
      {"de", {false, true, true, true}},
      {"us", {false, false, false, true}},
      {"xx", {false, true, true, true}},  // unknown: what every layout types directly
      {nullptr, {nullptr, nullptr, nullptr, nullptr}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout.dump());
    platform_.queue_dialog_answer(file(csv));
    nlohmann::json args{{"port", port}};
    // The key is left out entirely for the null case, because a caller without a layout sends no
    // such argument.
    if (!c.layout.is_null()) args["layout"] = c.layout;
    const auto plan = sorvik::bridge::dispatch(context, "plan_import_csv", args);
    ASSERT_TRUE(plan) << plan.error().message;
    std::vector<nlohmann::json> marks;
    // value() returns the null default when the key is absent, so a row without a mark compares
    // equal to the nullptr entries in the table.
    for (const auto& row : (*plan)["rows"]) marks.push_back(row.value("password_at_risk", nlohmann::json()));
    EXPECT_EQ(marks, c.marks);
    EXPECT_EQ(plan->dump().find("pw"), std::string::npos) << "a password in the plan";
  }
}

// A name that reached the stick after the preview is not written twice.
TEST_F(ImportRun, APlanMeetsTheStickAsItIsNow) {
  start({});
  platform_.queue_dialog_answer(file("name,url,username,password\nneu,,u,pw-1\nalt,,v,pw-2\n"));
  sorvik::bridge::Context context;
  context.platform = &platform_;
  const std::string port = stick_->port_path();
  const auto plan = sorvik::bridge::dispatch(context, "plan_import_csv", {{"port", port}});
  ASSERT_TRUE(plan) << plan.error().message;
  sorvik::serial::BackupEntry meanwhile{"NEU", "x", "y"};
  // Writes through the serial layer, past the import, so the plan made above knows nothing of this
  // account. NEU and the planned neu differ only in case and therefore clash.
  ASSERT_TRUE(sorvik::serial::add_account(port, meanwhile, false));
  stick_->clear_command_log();
  const auto imported =
      sorvik::bridge::dispatch(context, "import_csv", {{"port", port}, {"handle", (*plan)["handle"]}});
  ASSERT_TRUE(imported) << imported.error().message;
  EXPECT_EQ((*imported)["zeilen"][0]["meldung"], "existiert bereits am Stick");
  // The import reads the list again before writing, and that is how it notices NEU. Only alt is
  // still sent.
  EXPECT_EQ(stick_->command_log(), (std::vector<std::string>{"LIST", "ADD:alt;v;pw-2;0"}));
}

// Without a preview, a foreign file imports in one go, as scripts call it.
TEST_F(ImportRun, AForeignFileWithoutAPreview) {
  start({});
  const auto result = run_file(
      "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
      "\"timeLastUsed\",\"timePasswordChanged\"\r\n"
      "\"https://www.example.com\",\"u1\",\"p1\",,\"\",\"{a}\",\"1\",\"1\",\"1\"");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->uebernommen, 1u);
  EXPECT_EQ(stick_->command_log(), (std::vector<std::string>{"LIST", "ADD:example.com;u1;p1;0"}));
}

// Hostile or broken files: each ends with a message per row (or for the
// file), nothing reaches the stick for a refused row, and what the stick
// held stays.
TEST_F(ImportRun, BadFilesEndWithTheirMessagesAndTouchNothing) {
  const std::string chrome = "name,url,username,password\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> meldungen;  // per result row, in order
    std::vector<std::string> adds;       // what reached the stick after LIST
  };
  // The entities are not decoded, so the name arrives as A&amp;B and its semicolon gets the row
  // refused. Username and password contain semicolons too, but the name is checked first and gives
  // the message.
  const std::string lastpass_entities =
      "url,username,password,totp,extra,name,grouping,fav\n"
      "https://a.example,anna&amp;co,x&amp;y,,,A&amp;B,,0\n"
      "https://b.example,&lt;ben&gt;,&quot;q&quot;,,,&#39;B&#39;,,0\n";
  // Both large files are exactly 16 MiB: with the 27-byte header and the quote, 16777216 - 1 - 27
  // = 16777188 letters remain. Without a header the text is read as the semicolon format and is
  // one line with one column. Where a column is named twice, the first one counts. The NUL row
  // needs its length of 11 spelled out, as a string built from the bare literal would stop after
  // the n.
  const Case cases[] = {
      {"16 MiB of one open quote",
       "\"" + std::string((16u << 20) - 1, 'x'),
       {"1 Spalten statt 3 oder 4 - erwartet wird Name;Benutzer;Passwort;0/1"},
       {}},
      {"16 MiB of one open quote after a header",
       chrome + "\"" + std::string((16u << 20) - 1 - chrome.size(), 'x'),
       {"ein Anführungszeichen wird nicht geschlossen"},
       {}},
      {"a header naming a column twice",
       "name,url,username,password,password\nok,,u,pw-1,pw-2\n",
       {"übernommen"},
       {"ADD:ok;u;pw-1;0"}},
      {"a row with fewer columns",
       chrome + "kurz,,u\nok,,u,pw-1\n",
       {"3 Spalten statt 4 wie in der Kopfzeile", "übernommen"},
       {"ADD:ok;u;pw-1;0"}},
      {"NUL bytes",
       chrome + std::string("n\0,,u,pw\0x\n", 11),
       {"Name enthält ein Steuerzeichen, das der Stick nicht speichern kann."},
       {}},
      {"a LastPass export with every field entity-encoded",
       lastpass_entities,
       {"Name darf kein Semikolon (;) enthalten.", "Name darf kein Semikolon (;) enthalten."},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new stick for each case, so the log starts empty and accounts added by an earlier case
    // don't count.
    start({{"Alt", "a", "p", true}});
    const auto result = run_file(c.bytes);
    ASSERT_TRUE(result) << result.error();
    std::vector<std::string> meldungen;
    for (const auto& line : result->zeilen) meldungen.push_back(line.meldung);
    EXPECT_EQ(meldungen, c.meldungen);
    std::vector<std::string> commands = {"LIST"};
    commands.insert(commands.end(), c.adds.begin(), c.adds.end());
    EXPECT_EQ(stick_->command_log(), commands);
    EXPECT_EQ(stick_->accounts().front().name, "Alt");
    // The old account plus one for each ADD, so a refused row has left nothing behind.
    EXPECT_EQ(stick_->accounts().size(), 1 + c.adds.size());
  }
}

}  // namespace
