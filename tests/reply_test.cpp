/*
 * Checks how the lines of a reply become either success or a German error message, and how a field
 * value is vetted before use. erfolg_pruefen looks for the first line that decides,
 * letzte_zeile_pruefen looks at the last line alone, and translate_error turns a single line into
 * message text. validate_field reports the first rule a value breaks. Each test walks a table, and
 * expect_outcome compares the results that can be a success or an error.
 */
#include "serial/reply.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using sorvik::serial::erfolg_pruefen;
using sorvik::serial::kMaxName;
using sorvik::serial::kMaxPassword;
using sorvik::serial::kMaxUsername;
using sorvik::serial::letzte_zeile_pruefen;
using sorvik::serial::Lines;
using sorvik::serial::translate_error;
using sorvik::serial::validate_field;

const std::string kNoConfirmation = "Keine Bestätigung vom Stick.";
const std::string kNbsp = "\xC2\xA0";
const std::string kIdeographic = "\xE3\x80\x80";

// nullopt: success expected; otherwise the exact message.
struct CheckCase {
  const char* name;
  Lines lines;
  std::optional<std::string> error;
};

// A template, so that it takes any result type offering has_value() and error().
template <typename Result>
void expect_outcome(const Result& result, const std::optional<std::string>& error) {
  // Tests whether a message is expected, not whether it has text: an empty string still stands for
  // a failure, as in the bare "ERR:" cases.
  if (error) {
    // Has to be an ASSERT, since error() must not be read from a success. It leaves only this
    // helper, so the caller's loop goes on with the next case.
    ASSERT_FALSE(result.has_value()) << "expected failure \"" << *error << "\"";
    EXPECT_EQ(result.error(), *error);
  } else {
    // The streamed text is evaluated only when the check fails, so error() is not touched on a
    // success.
    EXPECT_TRUE(result.has_value()) << "unexpected failure \"" << result.error() << "\"";
  }
}

// The scan runs from the front and stops at "OK" or an "ERR:" line, so {"OK", "ERR:spaet"}
// succeeds and the reverse order fails. Other lines are skipped, even "READY", and a reply without
// a deciding line, or without lines, gives kNoConfirmation.
TEST(ErfolgPruefen, FirstDecidingLineWins) {
  const std::vector<CheckCase> cases = {
      {"ok alone", {"OK"}, std::nullopt},
      {"data then ok", {"0;Mail;1", "OK"}, std::nullopt},
      {"ok then error", {"OK", "ERR:spaet"}, std::nullopt},
      {"error then ok", {"ERR: Speicher voll", "OK"}, "Speicher voll"},
      {"error with blank", {"ERR: Layout unbekannt"}, "Layout unbekannt"},
      {"error without blank", {"ERR:Layout unbekannt"}, "Layout unbekannt"},
      {"error text trimmed", {"ERR:   Wert zu gross  "}, "Wert zu gross"},
      {"error text trimmed of unicode blanks", {"ERR:" + kNbsp + "Wert" + kIdeographic}, "Wert"},
      {"bare ERR: gives empty message", {"ERR:"}, ""},
      {"data before error", {"READY", "ERR:x"}, "x"},
      {"neither", {"READY"}, kNoConfirmation},
      {"look-alikes do not decide", {"OKAY", "ok", "ERR", "ERR x"}, kNoConfirmation},
      {"no lines", {}, kNoConfirmation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_outcome(erfolg_pruefen(c.lines), c.error);
  }
}

// The same pair of lines can come out the other way round than with erfolg_pruefen: {"OK", "ERR:
// Slot belegt"} fails here, because the earlier "OK" has no weight. A last line that is neither
// "OK" nor an "ERR:" line is quoted in the message.
TEST(LetzteZeilePruefen, OnlyTheLastLineCounts) {
  const std::vector<CheckCase> cases = {
      {"ok alone", {"OK"}, std::nullopt},
      {"data then ok", {"0;Mail;1", "OK"}, std::nullopt},
      {"error then ok", {"ERR:x", "OK"}, std::nullopt},
      {"ok then error", {"OK", "ERR: Slot belegt"}, "Slot belegt"},
      {"error with blank", {"ERR: Slot belegt"}, "Slot belegt"},
      {"error without blank", {"ERR:Slot belegt"}, "Slot belegt"},
      {"error text trimmed", {"ERR:  Slot belegt  "}, "Slot belegt"},
      {"bare ERR:", {"ERR:"}, ""},
      {"wrong command answered", {"READY"}, "Fehler vom Stick: READY"},
      {"ok then data", {"OK", "0;Mail;1"}, "Fehler vom Stick: 0;Mail;1"},
      {"lower-case ok", {"ok"}, "Fehler vom Stick: ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_outcome(letzte_zeile_pruefen(c.lines), c.error);
  }
}

// The prefix is removed once and the rest trimmed, so "ERR: ERR: doppelt" keeps its second "ERR:".
// Without the exact prefix the whole line is quoted, and that goes for "OK" too: this function
// does not judge success.
TEST(TranslateError, StripsTheErrorPrefixOrQuotesTheLine) {
  const struct {
    std::string line;
    std::string message;
  } cases[] = {
      {"ERR: Konto nicht gefunden", "Konto nicht gefunden"},
      {"ERR:Konto nicht gefunden", "Konto nicht gefunden"},
      {"ERR:   a b  ", "a b"},
      {"ERR: " + kNbsp + "a" + kNbsp, "a"},
      {"ERR:", ""},
      {"ERR: ", ""},
      {"ERR: ERR: doppelt", "ERR: doppelt"},
      {"READY", "Fehler vom Stick: READY"},
      {"ERR", "Fehler vom Stick: ERR"},
      {"ERR x", "Fehler vom Stick: ERR x"},
      {"err: x", "Fehler vom Stick: err: x"},
      {"OK", "Fehler vom Stick: OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("line: \"" + c.line + "\"");
    EXPECT_EQ(translate_error(c.line), c.message);
  }
}

// Repeats a unit of any byte length, so repeat(ae, 16) is 16 characters but 32 bytes.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// A value that breaks several rules gets the message of the first one: 31 letters plus ";" is 32
// bytes and reads as too long, and "a;\n" is refused for its semicolon. The limit is inclusive and
// counts bytes, so 15 umlauts plus "a" make 31 and pass, while 16 umlauts make 32 and fail. Values
// are not trimmed, which is why a single blank is not empty.
TEST(ValidateField, ChecksEmptinessThenByteLengthThenSemicolonThenLineBreak) {
  const std::string ae = "\xC3\xA4";  // two bytes, one character
  const struct {
    const char* name;
    std::string label;
    std::string value;
    // Also appears as the number in the expected "zu lang" message.
    std::size_t max;
    std::optional<std::string> error;
  } cases[] = {
      {"name at limit", "Name", repeat("a", 31), kMaxName, std::nullopt},
      {"name one byte over", "Name", repeat("a", 32), kMaxName, "Name ist zu lang (max. 31 Zeichen)."},
      {"umlauts count as two bytes", "Name", repeat(ae, 16), kMaxName, "Name ist zu lang (max. 31 Zeichen)."},
      {"umlauts at byte limit", "Name", repeat(ae, 15) + "a", kMaxName, std::nullopt},
      {"user name at limit", "Benutzername", repeat("u", 63), kMaxUsername, std::nullopt},
      {"user name over", "Benutzername", repeat("u", 64), kMaxUsername, "Benutzername ist zu lang (max. 63 Zeichen)."},
      {"password at limit", "Passwort", repeat("p", 63), kMaxPassword, std::nullopt},
      {"password over", "Passwort", repeat("p", 64), kMaxPassword, "Passwort ist zu lang (max. 63 Zeichen)."},
      {"empty name", "Name", "", kMaxName, "Name darf nicht leer sein."},
      {"empty user name", "Benutzername", "", kMaxUsername, "Benutzername darf nicht leer sein."},
      {"empty password", "Passwort", "", kMaxPassword, "Passwort darf nicht leer sein."},
      {"semicolon in user name", "Benutzername", "a;b", kMaxUsername,
       "Benutzername darf kein Semikolon (;) enthalten."},
      {"semicolon alone", "Passwort", ";", kMaxPassword, "Passwort darf kein Semikolon (;) enthalten."},
      {"semicolon at end", "Name", "Mail;", kMaxName, "Name darf kein Semikolon (;) enthalten."},
      {"length checked before semicolon", "Name", repeat("a", 31) + ";", kMaxName,
       "Name ist zu lang (max. 31 Zeichen)."},
      {"blank only is not empty", "Passwort", " ", kMaxPassword, std::nullopt},
      // A line break would end the command line early.
      {"line feed", "Passwort", "a\nb", kMaxPassword, "Passwort darf keinen Zeilenumbruch enthalten."},
      {"carriage return", "Name", "a\rb", kMaxName, "Name darf keinen Zeilenumbruch enthalten."},
      {"semicolon before line break", "Name", "a;\n", kMaxName, "Name darf kein Semikolon (;) enthalten."},
      {"other punctuation allowed", "Passwort", "a:b,c|d\"e", kMaxPassword, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The label opens each message, so the same rule reads differently for "Name" and "Passwort".
    expect_outcome(validate_field(c.label, c.value, c.max), c.error);
  }
}

}  // namespace
