// Other programs' CSV exports without a stick: the record reader, telling
// the formats apart by their header, and the plan of each row.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.hpp"
#include "base/prepared_runs.hpp"
#include "import/csv.hpp"
#include "import/csv_reader.hpp"
#include "import/formats.hpp"
#include "import/plan.hpp"

namespace {

using namespace sorvik::csv;
using Fields = std::vector<std::string>;

// Each case runs its text through read_records with its own escape rule, and the start line and
// the fields of each record are compared. The start line counts lines of the file, not records, so
// a quoted field with line breaks moves the records after it further down.
TEST(RecordReader, QuotesEscapesAndLineEnds) {
  struct Case {
    const char* name;
    std::string text;
    Escapes escapes;
    std::vector<std::pair<std::size_t, Fields>> records;  // start line, fields
  };
  const Case cases[] = {
      {"plain, LF", "a,b\nc,d\n", Escapes::doubled, {{1, {"a", "b"}}, {2, {"c", "d"}}}},
      {"CRLF, none after the last", "a,b\r\nc,d", Escapes::doubled, {{1, {"a", "b"}}, {2, {"c", "d"}}}},
      {"quoted comma and doubled quote",
       "\"x,y\",\"say \"\"hi\"\"\"\n",
       Escapes::doubled,
       {{1, {"x,y", "say \"hi\""}}}},
      {"line break in a quoted field counts its lines",
       "\"n\",\"one\r\ntwo\nthree\"\nnext,1\n",
       Escapes::doubled,
       {{1, {"n", "one\r\ntwo\nthree"}}, {4, {"next", "1"}}}},
      {"empty fields and a trailing comma", ",,\n", Escapes::doubled, {{1, {"", "", ""}}}},
      {"a blank line is one empty field", "a\n\nb\n", Escapes::doubled, {{1, {"a"}}, {2, {""}}, {3, {"b"}}}},
      {"backslash escapes", "\"a\\\\b\\\"c\",\"\\n\"\r\n", Escapes::backslash, {{1, {"a\\b\"c", "\\n"}}}},
      {"a backslash means nothing in doubled files", "\"a\\\",b\n", Escapes::doubled, {{1, {"a\\", "b"}}}},
      {"text after a closing quote is kept", "\"a\"b,c\n", Escapes::doubled, {{1, {"ab", "c"}}}},
      {"a lone CR is part of the field", "a\rb,c\n", Escapes::doubled, {{1, {"a\rb", "c"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto records = read_records(c.text, c.escapes);
    // Asserted rather than expected, because the loop below indexes both lists with the same i.
    ASSERT_EQ(records.size(), c.records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].line, c.records[i].first);
      EXPECT_EQ(records[i].fields, c.records[i].second);
      EXPECT_FALSE(records[i].unterminated);
    }
  }
}

// An open quote costs its own record, never the rest of the file, and
// reading it stays linear even when the whole file is one open quote.
TEST(RecordReader, AnUnclosedQuoteRefusesOnlyItsRecord) {
  const auto records = read_records("h1,h2\ngood,1\n\"open,x\nnext,2\n");
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1].fields, (Fields{"good", "1"}));
  EXPECT_TRUE(records[2].unterminated);
  EXPECT_EQ(records[2].line, 3u);
  EXPECT_TRUE(records[2].fields.empty());
  EXPECT_EQ(records[3].fields, (Fields{"next", "2"}));
  EXPECT_EQ(records[3].line, 4u);
  // One short record, then a quote followed by 16 MiB without a line end or a closing quote.
  // Nothing here measures time: a reader that scanned the rest again for each character would
  // simply not finish in any reasonable time.
  const std::string open = "h\n\"" + std::string(16u << 20, 'x');
  RecordReader reader(open);
  Record record;
  ASSERT_TRUE(reader.next(record));
  ASSERT_TRUE(reader.next(record));
  EXPECT_TRUE(record.unterminated);
  // The open quote reached the end of the text, so there is no next line to resume on and the
  // reader has to report the end instead of handing out the same record again.
  EXPECT_FALSE(reader.next(record));
}

TEST(RecordReader, TheLastRecordOfAFileWithAnOpenQuote) {
  const auto records = read_records("h\n\"a\nb\nc");
  ASSERT_EQ(records.size(), 4u);
  EXPECT_TRUE(records[1].unterminated);
  EXPECT_EQ(records[2].fields, (Fields{"b"}));
  EXPECT_EQ(records[3].fields, (Fields{"c"}));
}

TEST(Formats, TheHeaderLineNamesTheFormat) {
  struct Case {
    Fields header;
    // The id that detect is expected to find, which is not the label shown to the user.
    const char* format;  // nullptr: none
  };
  // Extra columns do no harm and some columns may be missing, so several headers lead to the same
  // id. Case and surrounding blanks do not count, as "TITLE" and " url " show. Formats overlap:
  // Title, Url, Username and Password alone mean apple, but with Favorite and Archived added the
  // answer must be 1password, so the more specific header has to win. The bare url, username,
  // password is no format, although firefox contains all three. A semicolon header arrives as a
  // single field and matches nothing.
  const Case cases[] = {
      {{"Group", "Title", "Username", "Password", "URL", "Notes", "TOTP", "Icon", "Last Modified", "Created"},
       "keepassxc"},
      {{"Group", "Title", "Username", "Password", "URL", "Notes", "TOTP", "Icon", "Last Modified", "Created", "Path",
        "Tags"},
       "keepassxc"},
      {{"Account", "Login Name", "Password", "Web Site", "Comments"}, "keepass"},
      {{"folder", "favorite", "type", "name", "notes", "fields", "reprompt", "login_uri", "login_username",
        "login_password", "login_totp"},
       "bitwarden"},
      {{"name", "url", "username", "password", "note"}, "chromium"},
      {{"name", "url", "username", "password"}, "chromium"},
      {{"url", "username", "password", "httpRealm", "formActionOrigin", "guid", "timeCreated", "timeLastUsed",
        "timePasswordChanged"},
       "firefox"},
      {{"type", "name", "url", "email", "username", "password", "note", "totp", "createTime", "modifyTime", "vault"},
       "protonpass"},
      {{"type", "name", "url", "autofillUrls", "email", "username", "password", "note", "totp", "createTime",
        "modifyTime", "vault"},
       "protonpass"},
      {{"url", "username", "password", "totp", "extra", "name", "grouping", "fav"}, "lastpass"},
      {{"url", "username", "password", "extra", "name", "grouping", "fav"}, "lastpass"},
      {{"Title", "Url", "Username", "Password", "OTPAuth", "Favorite", "Archived", "Tags", "Notes"}, "1password"},
      {{"username", "username2", "username3", "title", "password", "note", "url", "category", "otpSecret"}, "dashlane"},
      {{"Title", "URL", "Username", "Password", "Notes", "OTPAuth"}, "apple"},
      {{"Title", "Url", "Username", "Password"}, "apple"},
      {{"TITLE", " url ", "UserName", "PASSWORD", "Extra column"}, "apple"},
      {{"Name;Benutzer;Passwort"}, nullptr},
      {{"title", "username", "password"}, nullptr},
      {{"url", "username", "password"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.header));
    const auto header = detect(c.header);
    if (c.format == nullptr) {
      EXPECT_FALSE(header.has_value());
    } else {
      // Stops before the dereference below when no format was found.
      ASSERT_TRUE(header.has_value());
      EXPECT_EQ(header->format->id, c.format);
    }
  }
}

// Column names are compared without case, so Username, USERNAME and username are the same column
// three times. The first, at index 2 counted from zero, supplies the user. The repetition is
// reported once, in the spelling of its second appearance, and the header still counts as
// recognised.
TEST(Formats, AColumnNamedTwiceUsesTheFirst) {
  const auto header = detect({"name", "url", "Username", "password", "USERNAME", "username"});
  ASSERT_TRUE(header);
  EXPECT_EQ(header->user, 2u);
  EXPECT_EQ(header->duplicates, (Fields{"USERNAME"}));
}

// What a test expects of one planned row; the password separately.
struct Row {
  std::size_t zeile;
  std::string name;
  // The name the stick would get, after shortening or numbering. It is empty for skipped and
  // refused rows, but a row without room keeps it.
  std::string stored;
  std::string user;
  Action action;
  // The complete message, compared word for word, so a change of wording in the core has to be
  // made here too.
  std::string meldung;
  std::string password = {};  // for add and rename rows
  // Remarks in addition to the message. A row that lists none must have none, since the lists are
  // compared as a whole.
  Fields hints = {};
};

// A wrong number of rows ends only this helper, not the test that called it. The check comes first
// because the loop reads both lists by the same index.
void expect_rows(const ImportPlan& plan, const std::vector<Row>& rows) {
  ASSERT_EQ(plan.rows.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const auto& got = plan.rows[i];
    EXPECT_EQ(got.zeile, rows[i].zeile);
    EXPECT_EQ(got.name, rows[i].name);
    EXPECT_EQ(got.stored_name, rows[i].stored);
    EXPECT_EQ(got.username, rows[i].user);
    EXPECT_EQ(action_key(got.action), action_key(rows[i].action));
    EXPECT_EQ(got.meldung, rows[i].meldung);
    EXPECT_EQ(got.hints, rows[i].hints);
    // Only rows that would be sent to the stick have their password compared, so the tables need
    // not say what the other rows hold.
    if (got.action == Action::add || got.action == Action::rename) {
      EXPECT_EQ(got.password, rows[i].password);
    }
  }
}

// No text of the plan that leaves the core holds a password of the file.
void expect_no_password_shown(const ImportPlan& plan, const Fields& passwords) {
  // Looks for each password anywhere inside the shown texts, not just for equal strings. Callers
  // must leave out empty passwords, because an empty string is found at position 0 of every text.
  // Passwords in the test data must also not occur by chance in a name, a user or a message.
  for (const auto& row : plan.rows) {
    for (const auto& password : passwords) {
      for (const auto& shown : {row.name, row.stored_name, row.username, row.meldung}) {
        EXPECT_EQ(shown.find(password), std::string::npos) << password << " in " << shown;
      }
      for (const auto& hint : row.hints) EXPECT_EQ(hint.find(password), std::string::npos) << hint;
    }
  }
  for (const auto& note : plan.notes) {
    for (const auto& password : passwords) EXPECT_EQ(note.find(password), std::string::npos) << note;
  }
}

// The message of each row that is taken over unchanged. The expected texts are German because
// these tests set no other language.
const std::string kAdd = "wird übernommen";

// Goes the whole way from the raw bytes to the finished plan: decode, recognise the header, read
// the records, plan each row. The stick is empty and has no limit here, so a skip or a rename can
// only come from the file itself.
TEST(ImportPlan, EachProgramsExportAsItWritesIt) {
  struct Case {
    const char* program;
    std::string bytes;  // as the file holds them
    const char* format;
    std::vector<Row> rows;
    Fields notes = {};
  };
  // With the "!" the name has 40 bytes, and a stored name holds 31 at most. The cut therefore
  // falls after "A very long account name of for", and the message quotes the full original.
  const std::string name40 = "A very long account name of forty bytes";  // 39 + "!" below
  const Case cases[] = {
      {"KeePassXC: all quoted, doubled quotes, a note over three lines, no name",
       "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\","
       "\"Created\"\n"
       "\"Root\",\"Mail \"\"privat\"\"\",\"anna\",\"pa,ss\"\"w\",\"https://mail.example\",\"eins\nzwei\ndrei\",\"\","
       "\"0\",\"2024-01-01T00:00:00Z\",\"2024-01-01T00:00:00Z\"\n"
       "\"Root\",\"\",\"bob\",\"pw2\",\"https://www.Shop.example:8443/login?x=1\",\"\",\"\",\"0\",\"\",\"\"\n",
       "keepassxc",
       {{2, "Mail \"privat\"", "Mail \"privat\"", "anna", Action::add, kAdd, "pa,ss\"w"},
        {5, "shop.example", "shop.example", "bob", Action::add, kAdd, "pw2"}}},
      {"KeePass 2 (1.x CSV): backslash escapes, CRLF",
       "\"Account\",\"Login Name\",\"Password\",\"Web Site\",\"Comments\"\r\n"
       "\"Bank\",\"anna\",\"a\\\\b\\\"c\",\"https://bank.example\",\"sagt \\\"hallo\\\"\"\r\n",
       "keepass",
       {{2, "Bank", "Bank", "anna", Action::add, kAdd, "a\\b\"c"}}},
      {"Bitwarden: URIs in one cell, two logins for one site, a note, no password",
       "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\r\n"
       ",,login,github.com,,,0,\"https://github.com,https://gist.github.com\",alice,pw-a1,\r\n"
       "Work,1,login,GitHub.com,,,0,https://github.com,bob,pw-b2,\r\n"
       ",,note,Geheime Notiz,\"Text, mit Komma\",,0,,,,\r\n"
       ",,login,Ohne,,,0,https://x.example,carol,,\r\n"
       ",,login,,,,0,\"https://www.y.example/a,https://z.example\",dave,pw-d4,\r\n",
       "bitwarden",
       {{2, "github.com", "github.com (alice)", "alice", Action::rename,
         "mehrere Logins für „github.com“ - der Benutzername kommt in den Namen", "pw-a1"},
        {3, "GitHub.com", "GitHub.com (bob)", "bob", Action::rename,
         "mehrere Logins für „GitHub.com“ - der Benutzername kommt in den Namen", "pw-b2"},
        {4, "Geheime Notiz", "", "", Action::skip, "kein Login, sondern „note“"},
        {5, "Ohne", "", "carol", Action::skip, "kein Passwort"},
        {6, "y.example", "y.example", "dave", Action::add, kAdd, "pw-d4"}}},
      {"Chromium: a long name, a long password, a semicolon, one column short",
       "name,url,username,password,note\n" + name40 + "!,https://a.example,u1,pw-1,\n" +
           "b.example,https://b.example,u2," + std::string(64, 'p') + ",\n" +
           "c.example,https://c.example,u3,semi;colon,\n" + "d.example,https://d.example,u4\n" +
           "e.example,https://e.example,u5,\"pw,5\",\"Notiz\nzweite Zeile\"",
       "chromium",
       {{2, name40 + "!", "A very long account name of for", "u1", Action::rename,
         "Name auf 31 Bytes gekürzt, im Original „" + name40 + "!“", "pw-1"},
        {3, "b.example", "", "u2", Action::refuse, "Das Passwort ist zu lang (64 von 63 Bytes)"},
        {4, "c.example", "", "u3", Action::refuse, "Passwort darf kein Semikolon (;) enthalten."},
        {5, "", "", "", Action::refuse, "3 Spalten statt 5 wie in der Kopfzeile"},
        {6, "e.example", "e.example", "u5", Action::add, kAdd, "pw,5"}}},
      {"Firefox: no name column, CRLF between rows and none after the last",
       "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
       "\"timeLastUsed\",\"timePasswordChanged\"\r\n"
       "\"https://www.example.com\",\"u1\",\"p1-x\",,\"https://www.example.com\",\"{a}\",\"1\",\"1\",\"1\"\r\n"
       "\"https://user@login.example.org:444/x\",\"u2\",\"p2-x\",,\"\",\"{b}\",\"1\",\"1\",\"1\"",
       "firefox",
       {{2, "example.com", "example.com", "u1", Action::add, kAdd, "p1-x"},
        {3, "login.example.org", "login.example.org", "u2", Action::add, kAdd, "p2-x"}}},
      {"Proton Pass: the login in email, other item types",
       "type,name,url,autofillUrls,email,username,password,note,totp,createTime,modifyTime,vault\n"
       "login,Mail,https://mail.example,,anna@mail.example,,pw-m1,,,1,1,Personal\n"
       "alias,Alias,,,x@alias.example,,,,,1,1,Personal\n"
       "creditCard,Karte,,,,,,,,1,1,Personal\n"
       "login,Shop,https://shop.example,,ben@shop.example,ben,pw-s2,,,1,1,Personal\n",
       "protonpass",
       {{2, "Mail", "Mail", "anna@mail.example", Action::add, kAdd, "pw-m1"},
        {3, "Alias", "", "x@alias.example", Action::skip, "kein Login, sondern „alias“"},
        {4, "Karte", "", "", Action::skip, "kein Login, sondern „creditCard“"},
        {5, "Shop", "Shop", "ben", Action::add, kAdd, "pw-s2"}}},
      // Every entity ends in a semicolon, which the stick cannot store: the
      // row is refused, and the hint says where to look.
      {"LastPass: a secure note, entities flagged and kept",
       "url,username,password,totp,extra,name,grouping,fav\n"
       "http://sn,,,,Notiztext,Notiz,,0\n"
       "https://a.example,a&amp;b,x&amp;y&lt;z,,,Tom &amp; Jerry,Shop,0\n"
       "https://b.example,anna,x&#39;y,,,Bank,,0\n"
       "https://c.example,anna,plain-pw,,,Club,,1\n",
       "lastpass",
       {{2, "Notiz", "", "", Action::skip, "sichere Notiz, kein Login"},
        {3,
         "Tom &amp; Jerry",
         "",
         "a&amp;b",
         Action::refuse,
         "Name darf kein Semikolon (;) enthalten.",
         "",
         {"Name enthält „&amp;“ - bitte prüfen, ob es wirklich so lautet",
          "Benutzername enthält „&amp;“ - bitte prüfen, ob es wirklich so lautet",
          "Passwort enthält „&amp;“ - bitte prüfen, ob es wirklich so lautet"}},
        {4,
         "Bank",
         "",
         "anna",
         Action::refuse,
         "Passwort darf kein Semikolon (;) enthalten.",
         "",
         {"Passwort enthält „&#39;“ - bitte prüfen, ob es wirklich so lautet"}},
        {5, "Club", "Club", "anna", Action::add, kAdd, "plain-pw"}}},
      {"1Password 8 with a byte-order mark",
       "\xEF\xBB\xBFTitle,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\n"
       "Bank,https://bank.example,anna,pw-b,,false,false,,\n",
       "1password",
       {{2, "Bank", "Bank", "anna", Action::add, kAdd, "pw-b"}}},
      {"Dashlane",
       "username,username2,username3,title,password,note,url,category,otpSecret\n"
       "anna,,,Forum,pw-f,,https://forum.example,,\n",
       "dashlane",
       {{2, "Forum", "Forum", "anna", Action::add, kAdd, "pw-f"}}},
      {"Apple Passwords: title with the user, a quoted note over two lines",
       "Title,URL,Username,Password,Notes,OTPAuth\n"
       "example.com (anna),https://example.com/,anna,pw-e,\"erste\nzweite\",\n"
       "example.com (ben),https://example.com/,ben,pw-e2,,\n",
       "apple",
       {{2, "example.com (anna)", "example.com (anna)", "anna", Action::add, kAdd, "pw-e"},
        {4, "example.com (ben)", "example.com (ben)", "ben", Action::add, kAdd, "pw-e2"}}},
      {"Windows-1252: the euro sign in a password",
       "name,url,username,password\nM\xFCller,https://m.example,m,pw\x80\n",
       "chromium",
       {{2, "M\xC3\xBCller", "M\xC3\xBCller", "m", Action::add, kAdd, "pw\xE2\x82\xAC"}}},
      {"Same name and same user: numbered",
       "name,url,username,password\nsite.example,,u,pw-1\nSITE.example,,u,pw-2\nsite.example,,v,pw-3\n",
       "chromium",
       {{2, "site.example", "site.example (u)", "u", Action::rename,
         "mehrere Logins für „site.example“ - der Benutzername kommt in den Namen", "pw-1"},
        {3, "SITE.example", "SITE.example (u) 2", "u", Action::rename,
         "der Name kommt in der Datei schon vor - eine Nummer kommt dazu", "pw-2"},
        {4, "site.example", "site.example (v)", "v", Action::rename,
         "mehrere Logins für „site.example“ - der Benutzername kommt in den Namen", "pw-3"}}},
      {"A header naming a column twice, an open quote, a NUL, no address",
       "name,url,username,password,Name\n"
       "\"open,https://o.example,u,pw-o,x\n"
       "n.example,,n" +
           std::string(1, '\0') +
           "ul,pw-n,x\n"
           ",,nobody,pw-x,\n"
           "ok.example,,u,pw-ok,x\n",
       "chromium",
       {{2, "", "", "", Action::refuse, "ein Anführungszeichen wird nicht geschlossen"},
        {3, "n.example", "", std::string("n\0ul", 4), Action::refuse,
         "Benutzername enthält ein Steuerzeichen, das der Stick nicht speichern kann."},
        {4, "", "", "nobody", Action::refuse, "weder Name noch Adresse"},
        {5, "ok.example", "ok.example", "u", Action::add, kAdd, "pw-ok"}},
       {"Die Spalte „Name“ steht mehrmals in der Kopfzeile; verwendet wird die erste."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    // The byte-order mark and Windows-1252 are dealt with before any parsing. The single byte 0x80
    // becomes the three UTF-8 bytes of the euro sign, which is how the expected password is
    // written.
    const auto decoded = decode(c.bytes);
    // The empty list stands for the names on the stick and nullopt for no limit on free slots.
    const auto plan = plan_text(decoded.text, decoded.windows_1252, {}, std::nullopt);
    EXPECT_EQ(plan.format, c.format);
    expect_rows(plan, c.rows);
    // Compared even where a case lists no notes, so an unexpected note fails the test.
    EXPECT_EQ(plan.notes, c.notes);
    Fields passwords;
    for (const auto& row : c.rows) {
      // Rows that expect no password are left out, since an empty string would match every text in
      // the check below.
      if (!row.password.empty()) passwords.push_back(row.password);
    }
    expect_no_password_shown(plan, passwords);
  }
}

// Names on the stick, names settled in the file, and the free slots.
TEST(ImportPlan, TheStickDecidesWhatIsSkippedAndWhatHasNoRoom) {
  const std::string file =
      "name,url,username,password\n"
      "bank,,anna,pw-1\n"  // on the stick as BANK
      "mail,,a,pw-2\n"     // two logins: mail (a) is on the stick
      "mail,,b,pw-3\n"
      "neu,,c,pw-4\n"
      "letzt,,d,pw-5\n";  // beyond the one free slot
  // Two slots are free. Both mail logins first get their user added, and only then are they
  // compared with the stick, without regard to case: "mail (a)" meets "Mail (A)" and is skipped.
  // Skipped rows use no slot, so "mail (b)" and "neu" take the two and "letzt" finds no room.
  const auto plan = plan_text(file, false, {"BANK", "Mail (A)"}, 2);
  expect_rows(plan, {{2, "bank", "", "anna", Action::skip, "existiert bereits am Stick"},
                     {3, "mail", "", "a", Action::skip, "existiert bereits am Stick (als „mail (a)“)"},
                     {4, "mail", "mail (b)", "b", Action::rename,
                      "mehrere Logins für „mail“ - der Benutzername kommt in den Namen", "pw-3"},
                     {5, "neu", "neu", "c", Action::add, kAdd, "pw-4"},
                     {6, "letzt", "letzt", "d", Action::no_room, "kein Platz mehr am Stick"}});
  // Added and renamed rows count, which makes two here; skipped rows and the one without room do
  // not.
  EXPECT_EQ(plan.to_send(), 2u);
}

// The stick's own lines keep their messages and duplicate rules; the plan
// only adds what it would do.
TEST(ImportPlan, TheSticksOwnFormat) {
  // Unlike in the other formats, a name that comes twice is not renamed: BANK repeats Bank and is
  // skipped. The fourth column may be missing, as in the mail line, but a single column is
  // refused.
  const std::string file =
      "Name;Benutzer;Passwort;Auto\n"
      "Bank;anna;b4nk;1\n"
      "mail;x;y\n"
      "kaputt\n"
      "BANK;b;c\n"
      "Neu;u;p;0\n"
      "Letzt;u;q\n"
      "Zeilen;u;pass\rwort\n";  // a lone CR stays in its line, and the stick refuses it
  // Bank and Neu use the two free slots, so Letzt has no room. Zeilen comes after that and is
  // still refused for its content: a faulty row is reported as such even when the stick is already
  // full.
  const auto plan = plan_text(file, false, {"MAIL"}, 2);
  EXPECT_EQ(plan.format, "stick");
  EXPECT_EQ(plan.format_label, "Sorvik-Format (Name;Benutzer;Passwort;0/1)");
  expect_rows(plan,
              {{2, "Bank", "Bank", "anna", Action::add, kAdd, "b4nk"},
               {3, "mail", "", "x", Action::skip, "existiert bereits am Stick"},
               {4, "", "", "", Action::refuse, "1 Spalten statt 3 oder 4 - erwartet wird Name;Benutzer;Passwort;0/1"},
               {5, "BANK", "", "b", Action::skip, "kommt in der Datei mehrfach vor"},
               {6, "Neu", "Neu", "u", Action::add, kAdd, "p"},
               {7, "Letzt", "Letzt", "u", Action::no_room, "kein Platz mehr am Stick"},
               {8, "Zeilen", "", "u", Action::refuse, "Passwort darf keinen Zeilenumbruch enthalten."}});
  // The 1 in the fourth column of the Bank line.
  EXPECT_TRUE(plan.rows[0].auto_type);
  // The header and seven rows. The lone CR inside the last password does not start another line.
  EXPECT_EQ(plan.lines, 8u);
}

// Many rows of one shortened name and one user: each gets its own number.
TEST(ImportPlan, ManyAlikeNamesAreNumberedInTurn) {
  std::string file = "name,url,username,password\n";
  // The numbers that tell these names apart stand behind 40 equal letters and are lost when the
  // name is cut to 31 bytes. Forty different names thus become one, and as the user is the same as
  // well, only a number can separate them.
  for (int i = 0; i < 40; ++i) file += std::string(40, 'n') + std::to_string(i) + ",,u,pw\n";
  const auto plan = plan_text(file, false, {}, std::nullopt);
  ASSERT_EQ(plan.rows.size(), 40u);
  // The first row keeps the plain shortened name; numbering starts with the second.
  EXPECT_EQ(plan.rows[0].stored_name, std::string(31, 'n'));
  std::set<std::string> names;
  for (std::size_t i = 0; i < plan.rows.size(); ++i) {
    const auto& name = plan.rows[i].stored_name;
    // The number has to fit into the 31 bytes too. The ending " 40" takes three of them, so at
    // most 28 are left for what stands before it.
    EXPECT_LE(name.size(), 31u);
    // insert reports false in its second part when the name is already in the set, which would
    // mean two rows with the same stored name.
    EXPECT_TRUE(names.insert(name).second) << name;
    if (i > 0) {
      // Row 0 counts as number one without showing it, so row 1 ends in " 2" and the last, row 39,
      // in " 40".
      EXPECT_TRUE(name.ends_with(" " + std::to_string(i + 1))) << name;
    }
  }
}

TEST(ImportPlan, ReasonsInEnglish) {
  // Has to be in place before plan_text runs, because the plan carries finished message texts.
  const sorvik::msg::LanguageScope english(sorvik::msg::Lang::en);
  // Five rows and two free slots. The note and the login without a password are skipped and use no
  // slot, the two logins for "s" take both, and the last login, "u", is left without room.
  const auto plan = plan_text(
      "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
      ",,note,N,,,0,,,,\n,,login,s,,,0,,a,p1,\n,,login,s,,,0,,b,p2,\n,,login,t,,,0,,c,,\n,,login,u,,,0,,d,p3,\n",
      false, {}, 2);
  const Fields expected = {"not a login but “note”", "several logins for “s” - the user name goes into the name",
                           "several logins for “s” - the user name goes into the name", "no password",
                           "no room left on the stick"};
  // The comparison below runs over the expected texts and indexes the plan, so the sizes must
  // agree first.
  ASSERT_EQ(plan.rows.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(plan.rows[i].meldung, expected[i]);
  EXPECT_EQ(plan.format_label, "Bitwarden");
}

TEST(PreparedRuns, AHandleWorksOnceAndOnlyForAWhile) {
  // Entries live for 200 ms. The takes of the second handle below must happen within that time,
  // while the first handle is left alone on purpose to run out.
  sorvik::PreparedRuns<std::string> store(std::chrono::milliseconds(200));
  const auto first = store.put("eins");
  const auto second = store.put("zwei");
  EXPECT_NE(first, second);
  EXPECT_EQ(first.size(), 32u);
  // An unknown handle gives an empty result and leaves the stored runs as they are.
  EXPECT_EQ(store.take("unbekannt"), std::nullopt);
  EXPECT_EQ(store.take(second), "zwei");
  // The same handle gave its value one line above; taking removes the entry, so a prepared run
  // cannot be carried out twice.
  EXPECT_EQ(store.take(second), std::nullopt);
  // The expired run is gone at its deadline, without anyone asking.
  while (store.size() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // This handle was never taken, so only its deadline can have removed it.
  EXPECT_EQ(store.take(first), std::nullopt);
}

TEST(PreparedRuns, AFullStoreLetsTheOldestGo) {
  // Room for two entries and a lifetime of a minute, so that within this test an entry can only
  // disappear for lack of room, not by its deadline.
  sorvik::PreparedRuns<int> store(std::chrono::minutes(1), 2);
  const auto one = store.put(1);
  // The short pauses give the entries clearly different times, so that it is certain which one is
  // the oldest.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const auto two = store.put(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The third entry goes beyond the limit of two. The new one is accepted and the first has to
  // leave; the second and third can still be taken.
  const auto three = store.put(3);
  EXPECT_EQ(store.take(one), std::nullopt);
  EXPECT_EQ(store.take(two), 2);
  EXPECT_EQ(store.take(three), 3);
}

}  // namespace
