// The catalogue as a whole: every entry speaks both languages with the same
// placeholders, values land in the right place in each, plural forms follow
// the count, and a finished message is traced back to its entry.

#include "base/messages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>

namespace msg = sorvik::msg;

namespace {

// The regex iterators point into their string, so the text is copied into s, which outlives the
// loop. Repeats are kept: a text with "{n}" twice gives two elements. A brace around capitals or
// blanks is not counted as a placeholder.
std::multiset<std::string> placeholders(std::string_view text) {
  static const std::regex kPlaceholder(R"(\{[a-z0-9_]+\})");
  std::multiset<std::string> out;
  const std::string s(text);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), kPlaceholder); it != std::sregex_iterator(); ++it) {
    out.insert(it->str());
  }
  return out;
}

// Drops the repeats, so a language may use a placeholder more often than the other and still
// compare equal.
std::set<std::string> unique(std::multiset<std::string> all) { return {all.begin(), all.end()}; }

}  // namespace

TEST(Catalogue, EveryEntryHasBothLanguagesWithTheSamePlaceholders) {
  std::set<std::string_view> keys;
  for (const auto& e : msg::entries()) {
    SCOPED_TRACE(std::string(e.key));
    // insert().second is false when the key was already in the set.
    EXPECT_TRUE(keys.insert(e.key).second) << "key twice";
    for (auto text : {e.de_one, e.de_other, e.en_one, e.en_other}) EXPECT_FALSE(text.empty());
    EXPECT_NE(e.de_other, e.en_other) << "English missing";
    // The plural German text sets the names the other three texts must have, so a singular text
    // has to carry "{n}" as well.
    const auto names = unique(placeholders(e.de_other));
    for (auto text : {e.de_one, e.en_one, e.en_other}) EXPECT_EQ(unique(placeholders(text)), names) << text;
    if (e.plural) {
      EXPECT_TRUE(names.contains("{n}")) << "a plural entry chooses by {n}";
    }
    // Ties the key to the id, so that a key given to two ids or a lookup out of step with the
    // table shows here.
    EXPECT_EQ(msg::from_key(e.key), e.id);
  }
}

TEST(Catalogue, EveryFilledEntryIsRecognisedInBothLanguages) {
  for (const auto& e : msg::entries()) {
    for (auto lang : {msg::Lang::de, msg::Lang::en}) {
      // Values no fixed text contains, one per placeholder, in German order.
      const auto n = unique(placeholders(e.de_other)).size();
      // Values are given by position; text_in works out which name each one belongs to.
      std::vector<std::string> v = {"Qx1", "7", "Qx3", "Qx4", "Qx5", "Qx6"};
      // With "7" in each position the count is 7 wherever "{n}" stands, so a plural entry is
      // filled in its plural form.
      if (e.plural) v.assign(6, "7");
      std::string made;
      // The length of a braced list is fixed in the source, so each count of placeholders needs
      // its own call. The last branch passes five values, the most this test supplies.
      switch (n) {
        case 0: made = msg::text_in(lang, e.id); break;
        case 1: made = msg::text_in(lang, e.id, {v[0]}); break;
        case 2: made = msg::text_in(lang, e.id, {v[0], v[1]}); break;
        case 3: made = msg::text_in(lang, e.id, {v[0], v[1], v[2]}); break;
        case 4: made = msg::text_in(lang, e.id, {v[0], v[1], v[2], v[3]}); break;
        default: made = msg::text_in(lang, e.id, {v[0], v[1], v[2], v[3], v[4]}); break;
      }
      // A brace left in the result means a placeholder got no value.
      EXPECT_EQ(made.find('{'), std::string::npos) << made;
      const auto found = msg::identify(made);
      // ASSERT, because the next lines dereference found; it ends the test at the first text that
      // is not recognised.
      ASSERT_TRUE(found.has_value()) << made;
      // Two entries may read alike once filled (one is the other's
      // sentence around a reason); then both texts must be equal.
      if (*found != e.id) {
        EXPECT_EQ(made, msg::text_in(lang, *found, {v[0], v[1], v[2], v[3], v[4]})) << e.key;
      }
    }
  }
}

TEST(Catalogue, FillsValuesByNameAndChoosesThePluralByCount) {
  EXPECT_EQ(msg::text_in(msg::Lang::de, msg::Id::invalid_argument, {"port", "list_accounts", "fehlt"}),
            "Ungültiges Argument „port“ für list_accounts: fehlt.");
  EXPECT_EQ(msg::text_in(msg::Lang::en, msg::Id::invalid_argument, {"port", "list_accounts", "missing"}),
            "Invalid argument “port” for list_accounts: missing.");
  EXPECT_EQ(msg::text_in(msg::Lang::en, msg::Id::cancelled), "Cancelled.");
}

// The scopes nest: leaving the inner one brings English back, leaving the outer one German. The
// first and last checks rely on German being the language outside any scope.
TEST(Catalogue, TheThreadsLanguageWinsOverTheProcesss) {
  EXPECT_EQ(msg::text(msg::Id::cancelled), "Abgebrochen.");
  {
    // The scope needs a name; an unnamed temporary would end at the semicolon, before the check.
    const msg::LanguageScope english(msg::Lang::en);
    EXPECT_EQ(msg::text(msg::Id::cancelled), "Cancelled.");
    {
      const msg::LanguageScope german(msg::Lang::de);
      EXPECT_EQ(msg::text(msg::Id::cancelled), "Abgebrochen.");
    }
    EXPECT_EQ(msg::language(), msg::Lang::en);
  }
  EXPECT_EQ(msg::language(), msg::Lang::de);
}

// The inserted value brings its own colon, brackets and operators, and must not hide the fixed
// sentence in front of it.
TEST(Catalogue, IdentifiesALibrarysTextAfterTheSentence) {
  const auto made =
      msg::text_in(msg::Lang::en, msg::Id::internal_error, {"basic_string::at: __n (which is 9) >= this->size()"});
  EXPECT_EQ(msg::identify(made), msg::Id::internal_error);
  EXPECT_EQ(msg::identify("something no entry says"), std::nullopt);
}

// The first variable with a non-empty value decides, in the order LC_ALL, LC_MESSAGES, LANG. In
// the third row LC_ALL is "" and so passes over to "de_AT.UTF-8", which beats the English LANG.
TEST(Catalogue, TheEnvironmentsLanguageIsReadFromTheVariablesValues) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    msg::Lang expected;
  };
  // The locales need not exist: only the values count.
  const Case cases[] = {
      {nullptr, nullptr, "de_DE.UTF-8", msg::Lang::de},
      {nullptr, nullptr, "C.UTF-8", msg::Lang::en},
      {"", "de_AT.UTF-8", "en_US.UTF-8", msg::Lang::de},
      {"en_GB.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", msg::Lang::en},
      {"", "", "", msg::Lang::en},
      {nullptr, nullptr, nullptr, msg::Lang::en},
      {"de", nullptr, nullptr, msg::Lang::de},
  };
  // Keeps nullptr (unset) apart from "" (set but empty), as the table has rows for both.
  auto set = [](const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  };
  for (const auto& c : cases) {
    set("LC_ALL", c.lc_all);
    set("LC_MESSAGES", c.lc_messages);
    set("LANG", c.lang);
    EXPECT_EQ(msg::environment_language(), c.expected) << (c.lang ? c.lang : "(unset)");
  }
  // The environment belongs to the whole process, and the last row leaves LC_ALL at "de". Clearing
  // it keeps that value from tests that run later.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANG");
}
