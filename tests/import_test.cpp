// The CSV file format without a stick: decoding, line splitting, parsing one
// line and the name keys.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/messages.hpp"
#include "import/csv.hpp"

namespace {

using namespace sorvik::csv;

// The choice of encoding is made once for the whole input, not per character: either all of it is
// valid UTF-8 and stays as it is, or every byte is read as Windows-1252.
TEST(BytesZuText, DecodesUtf8OrWindows1252AsAWhole) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // In the mixed case the lone E4 makes the input invalid, so the valid pair C3 A4 is also read as
  // two characters, Ã and ¤. ED A0 80 has the shape of UTF-8 but encodes a surrogate, so it
  // becomes í, a no-break space and €. Some literals are split because a hex escape takes in every
  // hex digit that follows: \xFE directly before an a would be read as one escape. The lengths 4
  // and 6 keep the NUL at the end.
  const std::vector<Case> cases = {
      {"only a byte order mark", "\xEF\xBB\xBF", ""},
      {"mark before a header", "\xEF\xBB\xBFName;Benutzer;Passwort", "Name;Benutzer;Passwort"},
      {"two bytes are never a mark", "\xEF\xBB", "\xC3\xAF\xC2\xBB"},
      {"mark elsewhere stays", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
      {"only the first mark goes", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"Latin-1 umlaut", "M\xFCller", "M\xC3\xBCller"},
      {"0x80 is the euro sign", "M\xFCller\x80", "M\xC3\xBCller\xE2\x82\xAC"},
      {"typographic quotes and dashes", "\x84x\x93 \x96 \x85", "\xE2\x80\x9Ex\xE2\x80\x9C \xE2\x80\x93 \xE2\x80\xA6"},
      {"last of the block", "\x9F", "\xC5\xB8"},
      {"the five undefined bytes keep their value", "\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"one bad byte sends valid UTF-8 down the Latin-1 path", "\xC3\xA4;\xE4", "\xC3\x83\xC2\xA4;\xC3\xA4"},
      {"mark dropped before the Latin-1 path", "\xEF\xBB\xBF\xE4", "\xC3\xA4"},
      {"UTF-16 is not recognised",
       std::string("\xFF\xFE"
                   "a\0",
                   4),
       std::string("\xC3\xBF\xC3\xBE"
                   "a\0",
                   6)},
      {"valid UTF-8 unchanged",
       "Stra\xC3\x9F"
       "e;\xE2\x82\xAC",
       "Stra\xC3\x9F"
       "e;\xE2\x82\xAC"},
      {"surrogate encoding is not UTF-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bytes_zu_text(c.bytes), c.text) << c.name;
  }
}

TEST(ZeilenTeilen, LineFeedEndsALineCarriageReturnAloneDoesNot) {
  using Lines = std::vector<std::string_view>;
  struct Case {
    const char* text;
    Lines lines;
  };
  // A line feed ends a line and doesn't start another: "a\nb\n" has two lines, "\n" has one empty
  // line and "" has none. Just one \r directly before the \n belongs to the line end, so
  // "a\r\r\nb" keeps the other. A file with only \r as line breaks stays a single line, which the
  // parser then refuses for its column count.
  const std::vector<Case> cases = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\n", {"a", ""}},
      {"a\r\r\nb", {"a\r", "b"}},
      {"a;b;c\rd;e;f\rg;h;i", {"a;b;c\rd;e;f\rg;h;i"}},
      {"a\nb\r", {"a", "b\r"}},  // zeile_zerlegen removes the last CR
      {"x\n\n#c\ny;u;p\n", {"x", "", "#c", "y;u;p"}},
  };
  for (const auto& c : cases) {
    // PrintToString shows \r and \n as escapes, so a failing case can be told from its neighbours.
    EXPECT_EQ(zeilen_teilen(c.text), c.lines) << testing::PrintToString(std::string(c.text));
  }
}

TEST(ZeileZerlegen, OutcomeOfOneLine) {
  // The lambdas return LineOutcome and not the concrete type, so accounts, errors and skips fit
  // into the same column of the table.
  const auto konto = [](std::string n, std::string u, std::string p, bool a) -> LineOutcome {
    return ImportKonto{std::move(n), std::move(u), std::move(p), a};
  };
  const auto error = [](std::string m) -> LineOutcome { return LineError{std::move(m)}; };
  const auto columns = [&](int n) {
    return error(std::to_string(n) + " Spalten statt 3 oder 4 - erwartet wird Name;Benutzer;Passwort;0/1");
  };
  struct Case {
    std::string line;
    LineOutcome outcome;
  };
  // Sixteen letters but 32 bytes, one over the limit of 31: lengths are counted in bytes of UTF-8,
  // not in characters.
  const std::string umlauts = [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += "\xC3\xA4";
    return s;
  }();
  // The table also fixes the order of the checks. Blank lines, comments and headers are skipped
  // before the columns are counted, so a header with five columns is no error. After that the
  // fields are checked from left to right: with a name of 40 bytes and an empty password, the name
  // is reported. Surrounding white space, Unicode spaces included, is removed first, so a field of
  // spaces counts as empty. In the last case only semicolons separate, which gives a, b, c\rd, e,
  // f\rg, h and i: 7 columns.
  const std::vector<Case> cases = {
      {"a;b;c", konto("a", "b", "c", false)},
      {" a ; b\t; c ;1 ", konto("a", "b", "c", true)},
      {"\xC2\xA0"
       "a\xE2\x80\x83;b;c\xE3\x80\x80",
       konto("a", "b", "c", false)},  // NBSP, em space, ideographic
      {"a;b;c;", konto("a", "b", "c", false)},
      {"a;b;c;0", konto("a", "b", "c", false)},
      {"a;b;c; 1 ", konto("a", "b", "c", true)},
      {"a;b;c\r", konto("a", "b", "c", false)},
      {"a;b;c\r\n\r", konto("a", "b", "c", false)},
      {"x;#;y", konto("x", "#", "y", false)},
      {"\"a\";\"b\";\"c\"", konto("\"a\"", "\"b\"", "\"c\"", false)},
      {"N\xC3\xA1m\xC3\xA9;u;p", konto("N\xC3\xA1m\xC3\xA9", "u", "p", false)},  // not a header
      {"", Skip{}},
      {" \t \t", Skip{}},
      {"   # comment", Skip{}},
      {"#a;b;c", Skip{}},
      {"NAME;x", Skip{}},
      {"Title;User;Password;Auto", Skip{}},
      {"AccountName;u;p", Skip{}},
      {"account;u;p;1;extra", Skip{}},  // header before the field count
      {" Name ;u;p", Skip{}},
      {"Names;u;p", konto("Names", "u", "p", false)},
      {"a;b;c;;", columns(5)},
      {"a;b", columns(2)},
      {"nothing", columns(1)},
      {";u;p", error("Der Name ist leer")},
      {"n;;p", error("Der Benutzername ist leer")},
      {"n;u;", error("Das Passwort ist leer")},
      {"n; ;p", error("Der Benutzername ist leer")},
      {std::string(31, 'n') + ";u;p", konto(std::string(31, 'n'), "u", "p", false)},
      {std::string(32, 'n') + ";u;p", error("Der Name ist zu lang (32 von 31 Bytes)")},
      {umlauts + ";u;p", error("Der Name ist zu lang (32 von 31 Bytes)")},
      {std::string(40, 'n') + ";u;", error("Der Name ist zu lang (40 von 31 Bytes)")},
      {"n;" + std::string(64, 'u') + ";p", error("Der Benutzername ist zu lang (64 von 63 Bytes)")},
      {"n;u;" + std::string(63, 'p'), konto("n", "u", std::string(63, 'p'), false)},
      {"n;u;" + std::string(64, 'p'), error("Das Passwort ist zu lang (64 von 63 Bytes)")},
      // The column is named, never its content: it may be a password.
      {"a;b;c;2", error("Unerwarteter Inhalt in der vierten Spalte - erlaubt sind nur 0 und 1")},
      {"a;b;c; ja ", error("Unerwarteter Inhalt in der vierten Spalte - erlaubt sind nur 0 und 1")},
      {"a;b;c;01", error("Unerwarteter Inhalt in der vierten Spalte - erlaubt sind nur 0 und 1")},
      {"Bank;https://x.example;user;G3heim!",
       error("Unerwarteter Inhalt in der vierten Spalte - erlaubt sind nur 0 und 1")},
      {"a;b;c\rd;e;f\rg;h;i", columns(7)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zeile_zerlegen(c.line), c.outcome) << testing::PrintToString(c.line);
  }
}

// A line's reason in English: one column is no "columns".
TEST(ZeileZerlegen, ReasonsInEnglish) {
  // Needs a name: an unnamed temporary would be destroyed at the end of this statement, before the
  // first line is parsed. The other tests here expect the German texts, so the change must not
  // outlast this test.
  const sorvik::msg::LanguageScope english(sorvik::msg::Lang::en);
  const std::pair<std::string, std::string> cases[] = {
      {"nothing", "1 column instead of 3 or 4 - expected is Name;Username;Password;0/1"},
      {"a;b", "2 columns instead of 3 or 4 - expected is Name;Username;Password;0/1"},
      {";u;p", "The name is empty"},
      {"n;u;", "The password is empty"},
      {"n;" + std::string(64, 'u') + ";p", "The username is too long (64 of 63 bytes)"},
      {"a;b;c;ja", "Unexpected content in the fourth column - only 0 and 1 are allowed"},
  };
  for (const auto& [line, reason] : cases) {
    EXPECT_EQ(zeile_zerlegen(line), LineOutcome(LineError{reason})) << line;
  }
}

// Decoding, splitting and parsing together, as a run sees a file.
TEST(ZeileZerlegen, WholeFilesGiveNumberedOutcomes) {
  // The same three steps in the order a file needs them: decode, split, parse.
  const auto outcomes = [](std::string bytes) {
    // Kept in a local variable so that the text outlives the loop over the lines split from it.
    const std::string text = bytes_zu_text(std::move(bytes));
    std::vector<LineOutcome> out;
    for (const auto line : zeilen_teilen(text)) out.push_back(zeile_zerlegen(line));
    return out;
  };
  EXPECT_EQ(outcomes("\xEF\xBB\xBFName;Benutzer;Passwort\r\nMail;u;p\r\n"),
            (std::vector<LineOutcome>{Skip{}, ImportKonto{"Mail", "u", "p", false}}));
  EXPECT_EQ(outcomes("x\n\n#c\ny;u;p\n"),
            (std::vector<LineOutcome>{LineError{"1 Spalten statt 3 oder 4 - erwartet wird Name;Benutzer;Passwort;0/1"},
                                      Skip{}, Skip{}, ImportKonto{"y", "u", "p", false}}));
  EXPECT_EQ(outcomes("M\xFCller;u;p\r\n"), (std::vector<LineOutcome>{ImportKonto{"M\xC3\xBCller", "u", "p", false}}));
  // The mark is removed while decoding, which leaves an empty text, and that has no lines at all,
  // not one that is skipped.
  EXPECT_EQ(outcomes("\xEF\xBB\xBF"), std::vector<LineOutcome>{});
}

TEST(NameKey, FullUnicodeLowerCase) {
  struct Case {
    const char* name;
    const char* key;
  };
  // Keys are lower case and not case-folded, so ß stays ß and does not become ss. The capital
  // sigma depends on its position: the first becomes σ, the one at the end of the word ς, so
  // converting letter by letter without context would give the wrong key.
  const std::vector<Case> cases = {
      {"Bank", "bank"},
      {"BANK", "bank"},
      {"\xC3\x84RZTE", "\xC3\xA4rzte"},                                                          // ÄRZTE
      {"\xD0\x9F\xD0\x9E\xD0\xA7\xD0\xA2\xD0\x90", "\xD0\xBF\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0"},  // ПОЧТА
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},                                  // ΣΑΣ, final sigma
      {"Stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_key(c.name), c.key) << c.name;
  // The name goes on after the NUL: its four bytes are the two of Ä, the NUL and B, and the B must
  // be lowered too. The explicit length is needed to get the NUL into the string.
  EXPECT_EQ(name_key(std::string("\xC3\x84\0B", 4)), std::string("\xC3\xA4\0b", 4));
}

}  // namespace
