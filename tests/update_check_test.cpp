// The update check's pure parts: the version comparison and the decoding of
// the versions file. The request itself is tested against a local HTTPS
// server in update_check_server_test.cpp.
#include "update_check/update_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/messages.hpp"

namespace {

using sorvik::update_check::ist_neuer;
using sorvik::update_check::TeilStand;
using sorvik::update_check::UpdateStand;
using sorvik::update_check::versions_datei_lesen;
using sorvik::update_check::VersionsDatei;

// Each row asks ist_neuer up to three questions: newest against installed, the reverse if newest
// is expected to win, and newest against itself. A row marked false does not say whether the two
// are equal or the first is older, since the reverse is asked only for true rows.
TEST(IstNeuer, ComparesFourNumericPartsAndReadsOddPartsAsZero) {
  struct Case {
    const char* newest;
    const char* installed;
    bool newer;
  };
  const std::vector<Case> cases = {
      {"0.5.2", "0.5.1.1", true},    {"0.5.1.1", "0.5.1", true},
      {"0.5.1", "0.5.1.0", false},                                     // missing parts are 0
      {"0.5.1.0", "0.5.1", false},   {"1.10", "1.9", true},            // numeric, not text order
      {"1.9", "1.10", false},        {"1.0.0.0.9", "1.0.0.0", false},  // a fifth part has no effect
      {"0.6.0-beta", "0.5.9", true},                                   // "0-beta" reads as 0
      {"V2.0", "1.0", false},                                          // "V2" reads as 0
      {" 1 . 2 ", "1.1", true},      {"1\t.\u00A02", "1.1", true},     // Unicode white space too
      {"+1.2", "1.1", true},         {"1.-2", "1.0", false},
      {"1.+", "1.0", false},                                                 // a sign without digits is 0
      {"4294967296", "1", false},                                            // too large for 32 bits: 0
      {"4294967295", "1", true},     {"0004294967295", "4294967294", true},  // leading zeros are fine
      {"0.0.0.1", "", true},         {"", "0.0.0.0", false},
      {"1..2", "1.0.1", true},  // an empty middle part is 0
      {"١.0", "0.1", false},    // only ASCII digits count
  };
  for (const auto& c : cases) {
    // The first operand must become a std::string, since C++ cannot add a const char* and a
    // literal. The trace lasts until the end of the loop body, so a failure in any of the three
    // checks names its row.
    SCOPED_TRACE(std::string(c.newest) + " vs " + c.installed);
    EXPECT_EQ(ist_neuer(c.newest, c.installed), c.newer);
    // Never both ways, and nothing is newer than itself.
    if (c.newer) {
      EXPECT_FALSE(ist_neuer(c.installed, c.newest));
    }
    EXPECT_FALSE(ist_neuer(c.newest, c.newest));
  }
}

TEST(VersionsDatei, DecodesRequiredMembersAndIgnoresOthers) {
  // Comparing with a plain VersionsDatei also requires success: a result that holds an error is
  // unequal to any value.
  EXPECT_EQ(versions_datei_lesen(R"({"app":{"version":"0.5.2"},"firmware":{"version":"0.3.0.0"}})"),
            (VersionsDatei{TeilStand{"0.5.2"}, TeilStand{"0.3.0.0"}}));
  // Here firmware comes before app, and extra members of other types (a string, an array, a null)
  // stand at both levels. The blanks in " 0.6 " must survive decoding.
  EXPECT_EQ(versions_datei_lesen(R"({"datum":"2026-12-01","firmware":{"version":"1","notes":[1,2]},)"
                                 R"("app":{"url":null,"version":" 0.6 "}})"),
            (VersionsDatei{TeilStand{" 0.6 "}, TeilStand{"1"}}));
}

TEST(VersionsDatei, RefusesMissingDuplicateAndIllTypedMembers) {
  struct Case {
    const char* body;
    const char* error;  // exact, or the start of the reader's own message
  };
  // The body with \xFF is an ordinary literal because a raw string would keep the escape as four
  // characters. That byte never occurs in valid UTF-8. The duplicate rows carry both required
  // members, so nothing but the repeated key can refuse them.
  const std::vector<Case> cases = {
      {R"({"app":{"version":"1"}})", "Feld „firmware“ fehlt"},
      {R"({"firmware":{"version":"1"}})", "Feld „app“ fehlt"},
      {R"({"app":{"version":"1"},"firmware":{}})", "Feld „firmware.version“ fehlt"},
      {R"({"app":{"version":1},"firmware":{"version":"1"}})", "Feld „app.version“ muss eine Zeichenkette sein"},
      {R"({"app":{"version":null},"firmware":{"version":"1"}})", "Feld „app.version“ muss eine Zeichenkette sein"},
      {R"({"app":"1.0","firmware":{"version":"1"}})", "Feld „app“ muss ein Objekt sein"},
      {R"([{"app":{"version":"1"}}])", "die Versionsdatei ist kein JSON-Objekt"},
      {R"({"app":{"version":"1"},"app":{"version":"2"},"firmware":{"version":"1"}})", "doppelter Schlüssel \"app\""},
      {R"({"app":{"version":"1","version":"2"},"firmware":{"version":"1"}})", "doppelter Schlüssel \"version\""},
      {R"({"app":{"version":"1"},"firmware":{"version":"1"})", "[json.exception.parse_error.101]"},
      {"", "[json.exception.parse_error.101]"},
      {"{\"app\":{\"version\":\"\xFF\"},\"firmware\":{\"version\":\"1\"}}", "[json.exception.parse_error.101]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto decoded = versions_datei_lesen(c.body);
    // This must be an ASSERT: error() may not be called on a result that holds a value, so a body
    // accepted by mistake has to end the test here.
    ASSERT_FALSE(decoded);
    // Only the start is compared, because the JSON library's own messages go on with the position
    // and details of the error. The full text is printed on failure.
    EXPECT_TRUE(decoded.error().starts_with(c.error)) << decoded.error();
  }
}

TEST(VersionsDatei, RefusalsInEnglish) {
  // The scope needs a name: an unnamed temporary would end with this statement, before the first
  // body is decoded. The test above expects German without setting a language.
  const sorvik::msg::LanguageScope english(sorvik::msg::Lang::en);
  const std::pair<const char*, const char*> cases[] = {
      {R"({"app":{"version":"1"}})", "Field \u201cfirmware\u201d is missing"},
      {R"({"app":{"version":1},"firmware":{"version":"1"}})", "Field \u201capp.version\u201d must be a string"},
      {R"({"app":"1.0","firmware":{"version":"1"}})", "Field \u201capp\u201d must be an object"},
      {"[]", "the versions file is not a JSON object"},
  };
  for (const auto& [body, error] : cases) {
    // Unlike the German table, this compares the whole message, so text added at the end fails
    // too.
    EXPECT_EQ(versions_datei_lesen(body), std::unexpected(std::string(error))) << body;
  }
}

TEST(UpdateStand, JsonKeepsTheFieldOrder) {
  const UpdateStand stand{"0.5.2", "0.3.0.0", true, false, "https://h/downloads/"};
  // Comparing the dumped text pins the order, which comparing values by key would not. With sorted
  // keys, "app_neuer" would come before "app_neueste". The two flags differ, so swapping them
  // shows as well.
  EXPECT_EQ(sorvik::update_check::to_json(stand).dump(),
            R"({"app_neueste":"0.5.2","firmware_neueste":"0.3.0.0","app_neuer":true,"firmware_neuer":false,)"
            R"("download_url":"https://h/downloads/"})");
}

}  // namespace
