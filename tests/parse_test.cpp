// The reply parsers, one table per reply kind.
#include "serial/parse.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace sorvik::serial;

// A template because the parsers return different value types. ASSERT leaves only this helper, not
// the calling test, and keeps error() from being read on a result that holds a value.
template <typename T>
void expect_error(const std::expected<T, std::string>& result, const std::string& message) {
  ASSERT_FALSE(result.has_value()) << "expected failure \"" << message << "\"";
  EXPECT_EQ(result.error(), message);
}

// max itself is allowed. One leading plus and leading zeros are accepted; blanks, a minus, a
// second plus and other notations are not.
TEST(ParseDecimal, AcceptsOnlyPlainDecimalsInRange) {
  struct Case {
    const char* text;
    std::uint32_t max;
    std::optional<std::uint32_t> value;
  };
  // Numbers too large for 32 bits have to be refused, not wrapped: 4294967296 would otherwise
  // become 0 and pass as a valid slot.
  const std::vector<Case> cases = {
      {"0", 255, 0},
      {"255", 255, 255},
      {"+7", 255, 7},
      {"007", 255, 7},
      {"256", 255, std::nullopt},
      {"-1", 255, std::nullopt},
      {"", 255, std::nullopt},
      {"+", 255, std::nullopt},
      {"++1", 255, std::nullopt},
      {" 3", 255, std::nullopt},
      {"3 ", 255, std::nullopt},
      {"1.5", 255, std::nullopt},
      {"0x10", 255, std::nullopt},
      {"4294967295", 4294967295u, 4294967295u},
      {"4294967296", 4294967295u, std::nullopt},
      {"99999999999999999999999", 4294967295u, std::nullopt},
      {"65535", 65535, 65535},
      {"65536", 65535, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_decimal(c.text, c.max), c.value);
  }
}

// The name runs from the first name marker to the last AUTO marker, so a name may contain either
// marker: "a;AUTO:1;AUTO:0" gives the name "a;AUTO:1" and the flag off. Without an AUTO marker the
// rest of the line is the name.
TEST(ListLine, ParsesIndexNameAndLastAutoFlag) {
  struct Case {
    const char* line;
    std::optional<AccountEntry> entry;
  };
  // The flag is on only for "1" once blanks are trimmed; "11" and an empty value mean off. The
  // index is stricter and allows no blanks. An empty optional means the line is not a usable
  // account line.
  const std::vector<Case> cases = {
      {"ACCOUNT:0;NAME:Mail;AUTO:1", AccountEntry{0, "Mail", true}},
      {"ACCOUNT:255;NAME:Last;AUTO:0", AccountEntry{255, "Last", false}},
      {"ACCOUNT:+3;NAME:Plus;AUTO:1", AccountEntry{3, "Plus", true}},
      {"ACCOUNT:4;NAME:Leer;AUTO:", AccountEntry{4, "Leer", false}},
      {"ACCOUNT:4;NAME:Blanks;AUTO: 1 ", AccountEntry{4, "Blanks", true}},
      {"ACCOUNT:4;NAME:Zwei;AUTO:11", AccountEntry{4, "Zwei", false}},
      {"ACCOUNT:4;NAME:Ohne Flag", AccountEntry{4, "Ohne Flag", false}},
      {"ACCOUNT:4;NAME:a;AUTO:1;AUTO:0", AccountEntry{4, "a;AUTO:1", false}},  // the last flag counts
      {"ACCOUNT:4;NAME:x;NAME:y;AUTO:1", AccountEntry{4, "x;NAME:y", true}},   // the first name marker counts
      {"ACCOUNT:4;NAME:;AUTO:1", AccountEntry{4, "", true}},
      {"ACCOUNT:4;NAME: Müller ;AUTO:1", AccountEntry{4, " Müller ", true}},  // the name is not trimmed
      {"ACCOUNT:256;NAME:Zu gross;AUTO:1", std::nullopt},
      {"ACCOUNT:-1;NAME:Negativ;AUTO:1", std::nullopt},
      {"ACCOUNT:;NAME:Leer;AUTO:1", std::nullopt},
      {"ACCOUNT: 3;NAME:Blank;AUTO:1", std::nullopt},
      {"ACCOUNT:3 ;NAME:Blank;AUTO:1", std::nullopt},
      {"ACCOUNT:3;Name:klein;AUTO:1", std::nullopt},
      {"account:3;NAME:klein;AUTO:1", std::nullopt},
      {"LIST_END", std::nullopt},
      {"ERR:Unbekannter Befehl", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_list_line(c.line), c.entry);
  }
}

// Noise, a negative index and the end marker are skipped without failing the reply, and the
// remaining entries keep the stick's order. An "ERR:" reply has no account line and so gives an
// empty list.
TEST(ListReply, KeepsUsableLinesInOrder) {
  const Lines reply = {"ACCOUNT:0;NAME:a;AUTO:1", "ACCOUNT:-1;NAME:kaputt;AUTO:1", "Rauschen",
                       "ACCOUNT:1;NAME:b;AUTO:0", "LIST_END"};
  EXPECT_EQ(parse_list_reply(reply), (std::vector<AccountEntry>{{0, "a", true}, {1, "b", false}}));
  EXPECT_EQ(parse_list_reply({"LIST_END"}), std::vector<AccountEntry>{});
  EXPECT_EQ(parse_list_reply({"ERR:Unbekannter Befehl"}), std::vector<AccountEntry>{});
}

// A list that names more accounts than there are slots, or a slot that no
// command can address, is refused whole: no partial list reaches the caller.
TEST(ListReply, RefusesListsBeyondTheSlots) {
  const auto full = [](std::size_t count) {
    Lines lines;
    for (std::size_t i = 0; i < count; ++i) lines.push_back("ACCOUNT:" + std::to_string(i % 256) + ";NAME:n;AUTO:0");
    lines.emplace_back("LIST_END");
    return lines;
  };
  EXPECT_EQ(parse_list_reply(full(256)).value().size(), 256U);
  const auto too_many = parse_list_reply(full(257));
  ASSERT_FALSE(too_many);
  EXPECT_NE(too_many.error().find("mehr als 256 Konten"), std::string::npos) << too_many.error();

  // Digits that are too large fail the list, while other unusable lines are skipped. That holds
  // beyond 32 bits too, where 4294967296 would wrap to slot 0.
  for (const char* slot : {"256", "+256", "4294967296", "99999999999999999999999"}) {
    SCOPED_TRACE(slot);
    const auto beyond =
        parse_list_reply({"ACCOUNT:0;NAME:a;AUTO:1", std::string("ACCOUNT:") + slot + ";NAME:b;AUTO:0", "LIST_END"});
    // The first line was valid, yet its entry is not returned either.
    ASSERT_FALSE(beyond);
    EXPECT_NE(beyond.error().find("über 255"), std::string::npos) << beyond.error();
  }
}

// NAME, USER and PASS are searched for one after the other, each behind the one before, and what
// follows the first PASS marker is the password unchanged. So "a;b;USER:c;PASS:d" is a password
// and not further fields.
TEST(AccountReply, SplitsAtTheFirstMarkersAndKeepsThePasswordWhole) {
  struct Case {
    const char* name;
    Lines lines;
    std::expected<BackupEntry, std::string> result;
  };
  const auto fail = [](const char* message) { return std::unexpected(std::string(message)); };
  // The end marker is not required, and the index is not read at all: "xyz" passes. A missing
  // marker is named in the error, in search order, so a USER found only before NAME is reported as
  // missing. A reply without an account line gets one message, whether it was an error or empty.
  const std::vector<Case> cases = {
      {"plain", {"ACCOUNT:2;NAME:Mail;USER:anna;PASS:geheim", "GET_END"}, BackupEntry{"Mail", "anna", "geheim"}},
      {"semicolons stay in the password",
       {"ACCOUNT:2;NAME:Mail;USER:anna;PASS:a;b;USER:c;PASS:d", "GET_END"},
       BackupEntry{"Mail", "anna", "a;b;USER:c;PASS:d"}},
      {"empty user", {"ACCOUNT:2;NAME:Mail;USER:;PASS:x", "GET_END"}, BackupEntry{"Mail", "", "x"}},
      {"leading blanks of the password kept",
       {"ACCOUNT:2;NAME:Mail;USER:u;PASS:  x", "GET_END"},
       BackupEntry{"Mail", "u", "  x"}},
      {"first ACCOUNT line wins",
       {"Rauschen", "ACCOUNT:1;NAME:a;USER:b;PASS:c", "ACCOUNT:2;NAME:d;USER:e;PASS:f", "GET_END"},
       BackupEntry{"a", "b", "c"}},
      {"index is not used", {"ACCOUNT:xyz;NAME:a;USER:b;PASS:c"}, BackupEntry{"a", "b", "c"}},
      {"no account line", {"ERR:Ungültiger Index"}, fail("Keine Account-Daten vom Stick erhalten.")},
      {"no lines", {}, fail("Keine Account-Daten vom Stick erhalten.")},
      {"missing NAME", {"ACCOUNT:2;USER:u;PASS:p"}, fail("Unerwartetes Antwortformat vom Stick (NAME).")},
      {"missing USER", {"ACCOUNT:2;NAME:n;PASS:p"}, fail("Unerwartetes Antwortformat vom Stick (USER).")},
      {"missing PASS", {"ACCOUNT:2;NAME:n;USER:u"}, fail("Unerwartetes Antwortformat vom Stick (PASS).")},
      // The markers are looked for in order: USER before NAME does not count.
      {"USER only before NAME",
       {"ACCOUNT:2;USER:u;NAME:n;PASS:p"},
       fail("Unerwartetes Antwortformat vom Stick (USER).")},
      {"PASS only before USER",
       {"ACCOUNT:2;NAME:n;PASS:p;USER:u"},
       fail("Unerwartetes Antwortformat vom Stick (PASS).")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_account_reply(c.lines), c.result);
  }
}

// Pieces are cut at semicolons and then at their first equals sign, so B keeps "x=y". "kaputt" and
// the empty piece have no equals sign and are dropped, while an empty key or value stays. The
// second A replaces the value 1 by 2 but keeps its place at the front.
TEST(Paare, TrimsSkipsPiecesWithoutEqualsAndLetsLaterKeysWin) {
  const Paare table = paare(" A = 1 ;kaputt; B=x=y ;;A=2; C =; =leer");
  const std::vector<std::pair<std::string, std::string>> expected = {{"A", "2"}, {"B", "x=y"}, {"C", ""}, {"", "leer"}};
  EXPECT_EQ(table.items(), expected);
  EXPECT_EQ(table.find("a"), nullptr);  // keys are case-sensitive
  const Paare empty = paare("");
  EXPECT_TRUE(empty.items().empty());
}

// A complete reply: the six keys a CONF line must have. The failure rows below leave out or spoil
// one of them at a time, or drop a line.
const std::string kConf = "CONF:VERSION=1.4.2;LAYOUT=de;WIPE=10;WIPEMIN=3;WIPEMAX=20;MAX=256";
const std::string kLayouts = "LAYOUTS:de=Deutsch;us=English (US)";

TEST(ConfigReply, ReadsSettingsAndLayouts) {
  // Layouts of several LAYOUTS lines are joined, with blanks around id and label removed.
  const auto config = parse_config_reply({kConf, kLayouts, "LAYOUTS: fr = Français ;de=Deutsch", "CONF_END"});
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->version, "1.4.2");
  EXPECT_EQ(config->layout, "de");
  EXPECT_EQ(config->wipe_limit, 10);
  EXPECT_EQ(config->wipe_min, 3);
  EXPECT_EQ(config->wipe_max, 20);
  EXPECT_EQ(config->max_accounts, 256);
  // Lines in reply order; a layout named twice is listed twice.
  EXPECT_EQ(config->layouts, (std::vector<LayoutOption>{
                                 {"de", "Deutsch"}, {"us", "English (US)"}, {"fr", "Français"}, {"de", "Deutsch"}}));
}

// The second line also holds the largest values allowed, 255 for the wipe maximum and 65535 for
// the accounts. An unknown key such as EXTRA is ignored.
TEST(ConfigReply, LaterConfLineReplacesEarlierValues) {
  const auto config = parse_config_reply(
      {kConf, "CONF: VERSION = 2.0 ; LAYOUT=us;WIPE=+5;WIPEMIN=1;WIPEMAX=255;MAX=65535;EXTRA=1", kLayouts});
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->version, "2.0");
  EXPECT_EQ(config->layout, "us");
  EXPECT_EQ(config->wipe_limit, 5);
  EXPECT_EQ(config->wipe_max, 255);
  EXPECT_EQ(config->max_accounts, 65535);
}

// A CONF line is judged as it is read, and the first bad or missing key in the fixed order decides
// the message. A complaint about CONF comes before one about missing layouts.
TEST(ConfigReply, Failures) {
  struct Case {
    const char* name;
    Lines lines;
    const char* message;
  };
  // Too large values must be refused because cutting them would look plausible: 266 cut to a byte
  // is 10, a normal wipe limit, and 65536 cut to 16 bits is 0. A later incomplete CONF line does
  // not fall back to the earlier complete one.
  const std::vector<Case> cases = {
      {"missing WIPEMIN despite layouts",
       {"CONF:VERSION=1;LAYOUT=de;WIPE=10;WIPEMAX=20;MAX=256", kLayouts},
       "Der Stick hat WIPEMIN nicht mitgeschickt."},
      {"missing VERSION",
       {"CONF:LAYOUT=de;WIPE=1;WIPEMIN=1;WIPEMAX=1;MAX=1", kLayouts},
       "Der Stick hat VERSION nicht mitgeschickt."},
      {"key in lower case is another key",
       {"CONF:VERSION=1;LAYOUT=de;wipe=10;WIPEMIN=3;WIPEMAX=20;MAX=256", kLayouts},
       "Der Stick hat WIPE nicht mitgeschickt."},
      {"WIPE not a number",
       {"CONF:VERSION=1;LAYOUT=de;WIPE=x;WIPEMIN=3;WIPEMAX=20;MAX=256", kLayouts},
       "Unerwarteter Wert für WIPE."},
      {"checked in order: bad WIPE before missing MAX",
       {"CONF:VERSION=1;LAYOUT=de;WIPE=-1;WIPEMIN=3;WIPEMAX=20", kLayouts},
       "Unerwarteter Wert für WIPE."},
      {"WIPE above 255 is refused, not cut",
       {"CONF:VERSION=1;LAYOUT=de;WIPE=266;WIPEMIN=3;WIPEMAX=20;MAX=256", kLayouts},
       "Unerwarteter Wert für WIPE."},
      {"WIPEMIN above 255",
       {"CONF:VERSION=1;LAYOUT=de;WIPE=10;WIPEMIN=300;WIPEMAX=20;MAX=256", kLayouts},
       "Unerwarteter Wert für WIPEMIN."},
      {"WIPEMAX above 255",
       {"CONF:VERSION=1;LAYOUT=de;WIPE=10;WIPEMIN=3;WIPEMAX=256;MAX=256", kLayouts},
       "Unerwarteter Wert für WIPEMAX."},
      {"MAX above 16 bits",
       {"CONF:VERSION=1;LAYOUT=de;WIPE=10;WIPEMIN=3;WIPEMAX=20;MAX=65536", kLayouts},
       "Unerwarteter Wert für MAX."},
      {"a bad later CONF line fails the whole reply",
       {kConf, "CONF:VERSION=1;LAYOUT=de;WIPE=10", kLayouts},
       "Der Stick hat WIPEMIN nicht mitgeschickt."},
      {"no LAYOUTS line", {kConf, "CONF_END"}, "Der Stick hat keine Tastaturlayouts gemeldet."},
      {"LAYOUTS line without pairs",
       {kConf, "LAYOUTS:nichts;auch nichts"},
       "Der Stick hat keine Tastaturlayouts gemeldet."},
      {"no CONF line although layouts came",
       {kLayouts, "CONF_END"},
       "Keine Antwort auf CONF. Ist die Firmware aktuell genug?"},
      {"error reply", {"ERR:Unbekannter Befehl"}, "Keine Antwort auf CONF. Ist die Firmware aktuell genug?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error(parse_config_reply(c.lines), c.message);
  }
}

// The version is the first word and must be there. The rollback number is optional: if the second
// word is missing, is another key or holds no valid number, the result is 0 and not an error.
TEST(VersionReply, VersionWordAndRollback) {
  struct Case {
    const char* line;
    std::expected<FirmwareVersion, std::string> result;
  };
  const auto fail = [](const char* message) { return std::unexpected(std::string(message)); };
  // 4294967295 is the largest rollback value taken; one more, or "3a", gives 0. Words after the
  // second are ignored. The bytes C2 A0 are a no-break space in UTF-8.
  const std::vector<Case> cases = {
      {"VERSION:1.4.2 ROLLBACK:3", FirmwareVersion{"1.4.2", 3}},
      {"VERSION:1.4.2", FirmwareVersion{"1.4.2", 0}},
      {"VERSION: 1.4.2\tROLLBACK:+7 weiteres", FirmwareVersion{"1.4.2", 7}},
      {"VERSION:1.4.2 ROLLBACK:4294967295", FirmwareVersion{"1.4.2", 4294967295u}},
      {"VERSION:1.4.2 ROLLBACK:4294967296", FirmwareVersion{"1.4.2", 0}},
      {"VERSION:1.4.2 ROLLBACK:", FirmwareVersion{"1.4.2", 0}},
      {"VERSION:1.4.2 ROLLBACK:3a", FirmwareVersion{"1.4.2", 0}},
      {"VERSION:1.4.2 rollback:3", FirmwareVersion{"1.4.2", 0}},
      {"VERSION:1.4.2 BUILD:9 ROLLBACK:3", FirmwareVersion{"1.4.2", 0}},  // only the second word counts
      {"VERSION:1.4.2\xC2\xA0ROLLBACK:5", FirmwareVersion{"1.4.2", 5}},   // Unicode blank separates too
      {"VERSION:", fail("Unerwartetes Antwortformat vom Stick (VERSION).")},
      {"ERR:Unbekannter Befehl",
       fail("Dieser Stick meldet keine Version. Vermutlich läuft noch die alte Arduino-Firmware.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_version_reply({c.line}), c.result);
  }
  // Lines before the version line are skipped, and the first VERSION line counts, unlike CONF,
  // where the last one does.
  EXPECT_EQ(parse_version_reply({"READY", "VERSION:2.0", "VERSION:3.0"}), (FirmwareVersion{"2.0", 0}));
}

}  // namespace
