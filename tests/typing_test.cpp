// What the stick may type wrong with its keyboard layout, the warning that
// names it, and the password generator that can leave it out.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "typing/password_generator.hpp"
#include "typing/typing_risk.hpp"

namespace {

namespace msg = sorvik::msg;
namespace typing = sorvik::typing;

// The 95 characters from space to tilde, in code order; later comparisons of plain strings rely on
// that order.
std::string printable_ascii() {
  std::string chars;
  // The bound has to stay below 0x7F: where char is signed, 0x7F is its largest value, and a loop
  // that included it could not end by exceeding it.
  for (char c = 0x20; c <= 0x7E; ++c) chars += c;
  return chars;
}

// For comparing character lists whose order does not matter. Duplicates vanish here, so a test
// that cares about them has to compare sizes as well.
std::set<char> as_set(std::string_view chars) { return {chars.begin(), chars.end()}; }

// The page runs the same file (tests/ui): both must give each warning byte
// for byte, in both languages.
TEST(TypingRisk, WarningsMatchThePagesCasesInBothLanguages) {
  std::ifstream file(SORVIK_TYPING_RISK_CASES);
  ASSERT_TRUE(file) << SORVIK_TYPING_RISK_CASES;
  const auto cases = nlohmann::json::parse(file);
  // An empty list would let the loop below pass without having compared anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const auto layout = c["layout"].get<std::string>();
    const auto text = c["text"].get<std::string>();
    SCOPED_TRACE(layout + " " + testing::PrintToString(text));
    for (const auto lang : {msg::Lang::de, msg::Lang::en}) {
      // risk_warning takes no language, so it is the scope that selects it; it has to be alive
      // while the warning is built.
      const msg::LanguageScope scope(lang);
      const auto risk = typing::typing_risk(text, layout);
      EXPECT_EQ(typing::risk_warning(risk, layout), c[std::string(msg::code(lang))].get<std::string>());
      // An empty German text marks a case without risk, and this holds in both rounds since the
      // risk itself does not depend on the language.
      EXPECT_EQ(typing::has_risk(risk), !c["de"].get<std::string>().empty());
    }
  }
}

// The core's copies of the page's texts (src/base/messages/typing.def) stay
// byte for byte what ui/i18n.js says, German first, then English.
TEST(TypingRisk, TextsAreThePagesOwn) {
  std::ifstream file(SORVIK_PAGE_CATALOGUE);
  ASSERT_TRUE(file) << SORVIK_PAGE_CATALOGUE;
  const std::string page{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // typingRiskAltgrOne → typing_risk_altgr_one
  const auto key_of = [](const std::string& page_key) {
    // Each capital becomes an underscore and its small letter. The result generator_empty is the
    // one key that the core's catalogue names differently, hence the exception at the end.
    std::string key;
    for (const char c : page_key) {
      if (c >= 'A' && c <= 'Z') {
        key += '_';
        key += static_cast<char>(c - 'A' + 'a');
      } else {
        key += c;
      }
    }
    return key == "generator_empty" ? "password_generator_empty" : key;
  };
  // Group 1 is the key, group 2 its single-quoted text. A text that contains a quote or a
  // backslash does not match at all, so such an entry would show up as a missing one and not as a
  // wrong one.
  const std::regex entry(R"(\b(typingRisk\w+|generatorEmpty):\s*'([^'\\]*)')");
  std::map<std::string, std::vector<std::string>> texts;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), entry); it != std::sregex_iterator(); ++it) {
    // The matches come in page order, so each key collects its German text first and its English
    // one second, as the comparison below expects.
    texts[key_of((*it)[1])].push_back((*it)[2]);
  }
  // Guards against a pattern that silently finds fewer entries: keys that were not matched could
  // not fail in the loop.
  EXPECT_EQ(texts.size(), 13u);
  for (const auto& [key, page_texts] : texts) {
    SCOPED_TRACE(key);
    const auto id = msg::from_key(key);
    ASSERT_TRUE(id.has_value());
    // The identifier's number serves as the index, so the entries must stand in the order of
    // msg::Id.
    const auto& e = msg::entries()[static_cast<std::size_t>(*id)];
    // Comparing the whole list also fails when the page has a key in one language only or more
    // than twice.
    EXPECT_EQ(page_texts, (std::vector<std::string>{std::string(e.de_other), std::string(e.en_other)}));
  }
}

TEST(TypingRisk, SortsEachCharacterOnceIntoItsCategory) {
  // Expected result of one classification. `known` is false for a layout the table does not have;
  // then there are no categories to sort into, and what not every layout types goes to `unknown`
  // instead. There is no field for `missing`, which is expected empty in all rows.
  struct Case {
    const char* name;
    std::string layout;
    std::string text;
    bool known;
    std::u32string unknown, altgr, dead, extra, other;
  };
  // Each character is listed once, where it first appeared: }@}@~ gives }@~. That holds after
  // decoding too: in the row with invalid bytes FF, E2 82, C0 and AF become four replacement
  // characters, of which one is listed.
  const std::vector<Case> cases = {
      {"de: @ needs AltGr", "de", "a@b", true, U"", U"@", U"", U"", U""},
      {"de: ^ is a dead key", "de", "x^", true, U"", U"", U"^", U"", U""},
      {"fr: # needs AltGr", "fr", "#1", true, U"", U"#", U"", U"", U""},
      {"us types all of ASCII", "us", printable_ascii(), true, U"", U"", U"", U"", U""},
      {"gb: backslash on the extra key", "gb", "a\\b", true, U"", U"", U"", U"\\", U""},
      {"ids in any case", "Ch-FR", "~", true, U"", U"", U"~", U"", U""},
      {"unknown id: what not every layout types", "xx", "a@b#!", false, U"@#", U"", U"", U"", U""},
      {"no id at all", "", "{a}", false, U"{}", U"", U"", U"", U""},
      {"each character once, first seen first", "de", "}@}@~", true, U"", U"}@~", U"", U"", U""},
      {"beyond ASCII and controls", "de", "\xC3\xA4\tx\xC3\xA4\x7F", true, U"", U"", U"", U"", U"\u00E4\t\x7F"},
      {"bytes that are not UTF-8 are one U+FFFD", "de", "a\xFF\xE2\x82!\xC0\xAF", true, U"", U"", U"", U"", U"\uFFFD"},
      {"a cut character at the end", "us", "ok\xF0\x9F\x98", true, U"", U"", U"", U"", U"\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto risk = typing::typing_risk(c.text, c.layout);
    EXPECT_EQ(risk.known, c.known);
    EXPECT_EQ(risk.unknown, c.unknown);
    EXPECT_EQ(risk.altgr, c.altgr);
    EXPECT_EQ(risk.dead, c.dead);
    EXPECT_EQ(risk.extra, c.extra);
    EXPECT_EQ(risk.missing, U"");
    EXPECT_EQ(risk.other, c.other);
  }
}

// No layout of the table lacks a character today; the part is there for one
// that does, and must pick its form and fill the layout like the others.
TEST(TypingRisk, MissingCharactersAreNamedWithTheLayout) {
  struct Case {
    std::u32string missing;
    msg::Lang lang;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {U"#", msg::Lang::de, "„#“ gibt es in Layout zz nicht."},
      {U"#$", msg::Lang::de, "„#“ „$“ gibt es in Layout zz nicht."},
      {U"#", msg::Lang::en, "“#” is not in layout zz."},
      {U"#$", msg::Lang::en, "“#” “$” are not in layout zz."},
  };
  for (const auto& c : cases) {
    const msg::LanguageScope scope(c.lang);
    // Filled by hand, with nothing but missing characters, so the warning consists of that one
    // sentence. One character takes the singular form and two the plural, each character in quotes
    // of its own.
    typing::TypingRisk risk;
    risk.known = true;
    risk.missing = c.missing;
    EXPECT_EQ(typing::risk_warning(risk, "zz"), c.warning);
  }
}

// Where quotes would show nothing or mislead, the code; at each edge of
// those ranges the quoted character again.
TEST(TypingRisk, InvisibleCharactersAreNamedByCode) {
  // The rows come mostly in pairs around the ends of a range: 0x1F is given as a code and 0x20
  // quoted, 0x2027 quoted and 0x2028 as a code. Moving a bound by one breaks one of the two.
  struct Case {
    char32_t character;
    std::string de;
  };
  const std::vector<Case> cases = {
      {0x1F, "U+001F"},     {0x20, "„ “"},        {0x7E, "„~“"},       {0x7F, "U+007F"},     {0xA0, "U+00A0"},
      {0xA1, "„¡“"},        {0xAD, "U+00AD"},     {0x2FF, "„\u02FF“"}, {0x300, "U+0300"},    {0x36F, "U+036F"},
      {0x370, "„\u0370“"},  {0x1FFF, "„\u1FFF“"}, {0x2000, "U+2000"},  {0x200F, "U+200F"},   {0x2010, "„\u2010“"},
      {0x2027, "„\u2027“"}, {0x2028, "U+2028"},   {0x202F, "U+202F"},  {0x2030, "„\u2030“"}, {0x205E, "„\u205E“"},
      {0x205F, "U+205F"},   {0x206F, "U+206F"},   {0xFEFF, "U+FEFF"},  {0xFFFD, "„\uFFFD“"}, {0x1F600, "„\U0001F600“"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(typing::show_character(c.character, msg::Lang::de), c.de) << static_cast<unsigned>(c.character);
  }
  // The table above is German only; this covers the English quotation marks.
  EXPECT_EQ(typing::show_character(U'@', msg::Lang::en), "“@”");
}

TEST(TypingRisk, AtRiskCharactersOfALayoutOrOfEveryLayout) {
  const std::string everywhere(typing::typed_by_every_layout());
  // The complement is collected in code order and then compared as a plain string, so
  // at_risk_characters has to return that order when no layout is given.
  std::string not_everywhere;
  for (const char c : printable_ascii()) {
    if (!everywhere.contains(c)) not_everywhere += c;
  }
  EXPECT_EQ(typing::at_risk_characters(std::nullopt), not_everywhere);
  // An id that is not in the table is treated like no layout at all: everything that some layout
  // might get wrong counts.
  EXPECT_EQ(typing::at_risk_characters("xx"), not_everywhere);
  // Compared as a set because the order within a layout's own list is not part of the promise; the
  // capital letters check that ids match in any case.
  EXPECT_EQ(as_set(typing::at_risk_characters("DE")), as_set("@[\\]{|}~^`<>"));
  EXPECT_EQ(typing::at_risk_characters("us"), "");

  // The generator's list and the classifier agree for every layout, and a
  // character every layout types plainly is at risk with none.
  for (const auto& row : typing::layout_table()) {
    SCOPED_TRACE(std::string(row.id));
    const std::string at_risk = typing::at_risk_characters(row.id);
    const auto risk = typing::typing_risk(printable_ascii(), row.id);
    std::string classified;
    // `unknown` and `other` are left out: the row's id is in the table, and printable ASCII gives
    // no character beyond it. For the same reason the cast to char loses nothing.
    for (const auto* chars : {&risk.altgr, &risk.dead, &risk.extra, &risk.missing}) {
      for (const char32_t c : *chars) classified += static_cast<char>(c);
    }
    EXPECT_EQ(as_set(classified), as_set(at_risk));
    // The set comparison before it cannot see a character that was sorted twice; the size can.
    EXPECT_EQ(classified.size(), at_risk.size()) << "a character in two categories";
    for (const char c : at_risk) EXPECT_FALSE(everywhere.contains(c)) << c;
  }
}

// Draws handed out in order, for the random index's own arithmetic.
typing::RandomDraw scripted(std::deque<std::uint32_t> draws) {
  // The closure owns its copy of the draws and is mutable because each call takes one off the
  // front. Running out is an error and not a repeat, so one redraw too many shows up as a failure.
  return [draws]() mutable -> std::expected<std::uint32_t, std::string> {
    if (draws.empty()) return std::unexpected("no more draws");
    const auto next = draws.front();
    draws.pop_front();
    return next;
  };
}

TEST(PasswordGenerator, RandomIndexRedrawsAboveTheLastFullMultiple) {
  // A draw at or above the largest multiple of `limit` that fits into 2^32 is thrown away, since
  // otherwise the low indices would come up more often. For 95 the bound is 4294967290: the first
  // two draws reach it and are dropped, and 4294967289 is one below a multiple, which gives 94.
  struct Case {
    std::uint32_t limit;
    std::deque<std::uint32_t> draws;
    std::uint32_t index;
  };
  const std::vector<Case> cases = {
      {1, {0xFFFFFFFF}, 0},                            // 2^32 is a multiple of 1: nothing is redrawn
      {3, {0xFFFFFFFF, 5}, 2},                         // 4294967295 = 3 * 1431655765 is the bound itself
      {3, {0xFFFFFFFD}, 1},                            // just below it
      {95, {4294967290, 4294967295, 4294967289}, 94},  // 95 * 45210182 = 4294967290
      {64, {0xFFFFFFFF}, 63},
  };
  for (const auto& c : cases) {
    const auto index = typing::random_index(c.limit, scripted(c.draws));
    ASSERT_TRUE(index.has_value()) << c.limit;
    EXPECT_EQ(*index, c.index) << c.limit;
  }
  // 4294967295 is a multiple of 5 and so the bound itself: the only draw is rejected, the next one
  // fails, and that error must come through unchanged.
  EXPECT_EQ(typing::random_index(5, scripted({0xFFFFFFFF})).error(), "no more draws");
}

// `never` is used by the test of the pool only; the rows that expect a refusal leave it empty.
struct GeneratorCase {
  const char* name;
  typing::GeneratorSettings settings;
  std::string never;  // characters that must not appear
};

// The pool left by the settings, each enabled class once at least, nothing
// excluded, over many passwords; every pool character is drawn somewhere
// and every class leads somewhere, so neither the last index nor the shuffle
// is skipped.
TEST(PasswordGenerator, KeepsToThePoolAndEveryClass) {
  const std::string ambiguous(typing::kAmbiguous);
  const std::vector<GeneratorCase> cases = {
      {"defaults", {}, ";^"},
      {"de, only what it types directly", {.at_risk = typing::at_risk_characters("de")}, "@[\\]{|}~^`<>;"},
      {"fr, only what it types directly", {.at_risk = typing::at_risk_characters("fr")}, "#@[\\]^`{|}<>;"},
      {"every layout", {.length = 4, .at_risk = typing::at_risk_characters(std::nullopt)}, "#$&*<>@[]{}~"},
      {"no look-alikes, typed exclusions",
       {.exclude_ambiguous = true, .exclude_chars = "abcXYZ€é!"},
       ambiguous + "abcXYZ!"},
      {"digits and special only", {.length = 63, .upper = false, .lower = false}, "aZ"},
  };
  const std::string_view classes[] = {typing::kUpper, typing::kLower, typing::kDigits, typing::kSpecial};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pool = typing::character_pool(c.settings);
    ASSERT_FALSE(pool.empty());
    // Walked byte by byte, so `never` can list ASCII only; the € and é of one row therefore stand
    // in its exclusions but not here.
    for (const char n : c.never) EXPECT_FALSE(pool.contains(n)) << n;
    std::set<char> drawn;
    std::set<std::size_t> first_class;
    // The passwords come from the default random source, so the two sets above fill by chance. The
    // number of runs makes it practically impossible that a character or a leading class is
    // missed; far fewer could make the test fail now and then.
    for (int run = 0; run < 10000; ++run) {
      const auto password = typing::generate_password(c.settings);
      ASSERT_TRUE(password.has_value()) << password.error();
      ASSERT_EQ(password->size(), std::clamp(c.settings.length, typing::kMinLength, typing::kMaxLength));
      for (const char ch : *password) {
        ASSERT_TRUE(pool.contains(ch)) << *password;
        drawn.insert(ch);
      }
      for (std::size_t k = 0; k < std::size(classes); ++k) {
        const bool in_pool = std::ranges::any_of(classes[k], [&](char ch) { return pool.contains(ch); });
        const bool in_password = std::ranges::any_of(classes[k], [&](char ch) { return password->contains(ch); });
        // Equality checks both directions: a class with characters left in the pool must appear in
        // each password, and one that was switched off or excluded entirely must not.
        ASSERT_EQ(in_password, in_pool) << "class " << k << ": " << *password;
        // If the guaranteed characters were placed class by class without a shuffle, the same
        // class would lead each time and the count below would fall short.
        if (classes[k].contains(password->front())) first_class.insert(k);
      }
    }
    EXPECT_EQ(drawn, as_set(pool));
    std::size_t classes_in_pool = 0;
    for (const auto cls : classes) {
      classes_in_pool += std::ranges::any_of(cls, [&](char ch) { return pool.contains(ch); }) ? 1 : 0;
    }
    EXPECT_EQ(first_class.size(), classes_in_pool);
  }
}

TEST(PasswordGenerator, LengthIsBroughtIntoItsBounds) {
  // Asked and delivered length, with both bounds included: 3 is raised to 4 and 64 lowered to 63.
  // At 4 each of the four classes still gets its one place.
  const std::pair<std::size_t, std::size_t> lengths[] = {{0, 4},   {3, 4},   {4, 4},    {15, 15},
                                                         {63, 63}, {64, 63}, {1000, 63}};
  for (const auto& [asked, made] : lengths) {
    const auto password = typing::generate_password({.length = asked});
    ASSERT_TRUE(password.has_value());
    EXPECT_EQ(password->size(), made) << asked;
  }
  EXPECT_EQ(typing::GeneratorSettings{}.length, 15u);
}

TEST(PasswordGenerator, SettingsThatLeaveNothingAreRefused) {
  const std::vector<GeneratorCase> cases = {
      {"no class", {.upper = false, .lower = false, .digits = false, .special = false}, ""},
      {"digits all excluded", {.upper = false, .lower = false, .special = false, .exclude_chars = "0123456789"}, ""},
      {"look-alikes and typed",
       {.upper = false, .lower = false, .special = false, .exclude_ambiguous = true, .exclude_chars = "34579"},
       ""},
      {"special only, none typed directly by hu",
       {.upper = false,
        .lower = false,
        .digits = false,
        .exclude_chars = "!%_-+=?.,:()/",
        .at_risk = typing::at_risk_characters("hu")},
       ""},
  };
  // The rows empty the pool in different ways, the last two by combining settings: with 3, 4, 5, 7
  // and 9 excluded by hand, the remaining digits 0, 1, 2, 6 and 8 must all be covered by the
  // look-alikes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typing::character_pool(c.settings), "");
    for (const auto lang : {msg::Lang::de, msg::Lang::en}) {
      const msg::LanguageScope scope(lang);
      const auto password = typing::generate_password(c.settings);
      ASSERT_FALSE(password.has_value());
      // The expected text is fetched for a named language and does not depend on the scope, so a
      // generator that ignored the scope would be noticed.
      EXPECT_EQ(password.error(), msg::text_in(lang, msg::Id::password_generator_empty));
    }
  }
  // A random source that fails is said, and nothing else comes out.
  const auto failed = typing::generate_password({}, scripted({1, 2, 3}));
  ASSERT_FALSE(failed.has_value());
  // Three draws cannot fill the default fifteen places, so the fourth request fails; the caller
  // gets the source's own message and no shortened password.
  EXPECT_EQ(failed.error(), "no more draws");
}

}  // namespace
