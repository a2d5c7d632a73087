// sorvik-cli and the stick's keyboard layout: `generate` and its --safe
// option, and the notes `add` and `edit` give on characters the stick may
// type wrong. The library's own rules are tested in typing_test.cpp; here
// the options, the exit statuses and where the layout comes from.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "sim/simulated_stick.hpp"
#include "support/stick.hpp"
#include "typing/typing_risk.hpp"

namespace {

using sorvik::sim::SimAccount;

// What one call of the program leaves behind. The tests check all three members, because a result
// on the wrong stream or with the wrong status breaks scripts just as a wrong text does.
struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// Calls cli_main inside the test process with string streams in place of the real ones. `args`
// starts at the first option or command, without a program name. With the default `input` a
// command that reads its standard input meets the end at once instead of waiting.
CliRun cli(const std::vector<std::string>& args, const std::string& input = {}) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int status = sorvik::cli::cli_main(args, in, out, err);
  return {status, out.str(), err.str()};
}

// The password of a successful run: one line, nothing else on either stream.
std::string printed_password(const CliRun& run) {
  // These are EXPECTs because ASSERT needs a function that returns void, so a failed run goes on
  // through the lines below. That holds even for empty output: size() - 1 wraps to the largest
  // value, substr takes that as "up to the end", and the password is simply empty.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.ends_with('\n')) << run.out;
  const std::string password = run.out.substr(0, run.out.size() - 1);
  EXPECT_EQ(password.find('\n'), std::string::npos) << run.out;
  return password;
}

// A stick with `layout` that answers CONF, refuses it, or (an older
// firmware) does not know it.
enum class Conf { answered, refused, unknown };

// Returns null if the stick did not start, so callers check the pointer before they use it. Only
// Conf::unknown takes the command away from the firmware; a stick that refuses it still knows it
// and gets a fault on top.
std::unique_ptr<sorvik::sim::SimulatedStick> stick_with(const std::string& layout, Conf conf,
                                                        std::vector<SimAccount> accounts = {}) {
  sorvik::sim::SimOptions options;
  options.layout = layout;
  options.knows_conf = conf != Conf::unknown;
  auto stick = sorvik::test::start_stick(std::move(accounts), std::move(options));
  if (stick && conf == Conf::refused) {
    // The fault is tied to the prefix CONF, so the stick goes on answering the other commands. The
    // add case with a refused CONF needs that: the account must still be written.
    sorvik::sim::FaultSpec refuse;
    refuse.mode = sorvik::sim::Fault::refuse;
    refuse.on_prefix = "CONF";
    refuse.text = "busy";
    stick->set_fault(refuse);
  }
  return stick;
}

// Usage errors print this after their message and a blank line. It is compared as a prefix, so
// more text may follow, but the order of the options here has to match exactly.
const std::string kGenerateUsage =
    "Aufruf: sorvik-cli [OPTIONEN] generate [--length N] [--no-upper] [--no-lower] [--no-digits] [--no-special] "
    "[--no-ambiguous] [--exclude ZEICHEN] [--safe]\n";

TEST(CliGenerate, PrintsOnePasswordOfTheAskedLengthFromTheAskedClasses) {
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  const std::string digits = "0123456789";
  const std::string special = "!@#$%&*_-+=?.,:()[]{}/<>~";
  struct Case {
    std::vector<std::string> args;
    std::size_t length;
    std::string allowed;
  };
  // The expected pools are written out by hand. --no-ambiguous leaves 3, 4, 7 and 9 of the ten
  // digits and keeps the special characters. The vowels leave 21 letters in each case, the € in
  // the exclusion does no harm although no pool contains it, and "+20" counts as 20. No options at
  // all means 15 characters.
  const std::vector<Case> cases = {
      {{}, 15, upper + lower + digits + special},
      {{"--length", "4"}, 4, upper + lower + digits + special},
      {{"--length", "63", "--no-special"}, 63, upper + lower + digits},
      {{"--no-upper", "--no-lower", "--no-ambiguous", "--length", "40"}, 40, "3479" + special},
      {{"--no-digits", "--no-special", "--exclude", "aeiouAEIOU€", "--length", "+20"},
       20,
       "BCDFGHJKLMNPQRSTVWXYZbcdfghjklmnpqrstvwxyz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"generate"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string password = printed_password(cli(args));
    EXPECT_EQ(password.size(), c.length);
    // The characters are random, so the test checks membership in the pool and not a fixed text.
    for (const char ch : password) EXPECT_TRUE(c.allowed.contains(ch)) << password;
  }
  // For scripts, a JSON string; the generator needs no stick for either.
  const CliRun as_json = cli({"--json", "generate", "--no-special"});
  ASSERT_EQ(as_json.status, 0) << as_json.err;
  EXPECT_TRUE(as_json.out.starts_with('"') && as_json.out.ends_with("\"\n")) << as_json.out;
  // Fifteen characters plus two quotes and the line feed. With --no-special only letters and
  // digits remain, which JSON writes without escapes, so the size is exact.
  EXPECT_EQ(as_json.out.size(), 15u + 3u);
}

TEST(CliGenerate, OptionsOutsideTheirBoundsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // 3 and 64 lie just outside the range whose ends, 4 and 63, the test above accepts. The
  // twenty-digit value does not fit into 64 bits and must get the same message, not a wrapped
  // number. The empty value leaves two blanks in its message, one from each side. In the --safe
  // row the options before --reveal are valid, so the message has to name the one that is not.
  const std::vector<Case> cases = {
      {{"--length", "3"}, "Ungültige Länge: 3 (erwartet wird eine Zahl von 4 bis 63)."},
      {{"--length", "64"}, "Ungültige Länge: 64 (erwartet wird eine Zahl von 4 bis 63)."},
      {{"--length", "-5"}, "Ungültige Länge: -5 (erwartet wird eine Zahl von 4 bis 63)."},
      {{"--length", "15x"}, "Ungültige Länge: 15x (erwartet wird eine Zahl von 4 bis 63)."},
      {{"--length", ""}, "Ungültige Länge:  (erwartet wird eine Zahl von 4 bis 63)."},
      {{"--length", "99999999999999999999"},
       "Ungültige Länge: 99999999999999999999 (erwartet wird eine Zahl von 4 bis 63)."},
      {{"--length"}, "--length braucht einen Wert."},
      {{"--exclude"}, "--exclude braucht einen Wert."},
      {{"--upper"}, "Unbekannte Option für generate: --upper"},
      {{"--safe", "--no-upper", "--reveal"}, "Unbekannte Option für generate: --reveal"},
      {{"12"}, "generate erwartet 0 Argument(e)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"generate"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = cli(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(c.message + "\n\n" + kGenerateUsage)) << run.err;
  }
  // Each option is valid by itself and only the combination leaves nothing, so this is a failure
  // with status 1 and not a usage error with status 2. The comparison of the whole text also shows
  // that no usage follows.
  const CliRun empty = cli({"generate", "--no-upper", "--no-lower", "--no-digits", "--no-special"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err,
            "Mit diesen Einstellungen bleibt kein einziges Zeichen übrig. Bitte mindestens eine Zeichenart aktivieren "
            "oder weniger ausschließen.\n");
}

// Without a stick to ask, only what every layout types with a plain key.
TEST(CliGenerate, SafeWithoutAPortKeepsToWhatEveryLayoutTypes) {
  const std::string_view everywhere = sorvik::typing::typed_by_every_layout();
  // One password could miss a wrong character by chance. 300 runs of 63 give 18900 characters;
  // from a pool of at most 87, drawn evenly, a single character that does not belong would turn up
  // about 217 times.
  for (int run = 0; run < 300; ++run) {
    const std::string password = printed_password(cli({"generate", "--safe", "--length", "63"}));
    for (const char ch : password) ASSERT_TRUE(everywhere.contains(ch)) << password;
  }
}

// The pool is cut down to the special characters every layout types plainly,
// all excluded: what is left is what the stick's own layout adds, or nothing.
TEST(CliGenerate, SafeWithAPortLeavesOutWhatThatLayoutMayTypeWrong) {
  // The exclusion names 13 of the 25 special characters. The 12 left are # $ & * @ [ ] { } < > ~,
  // which is the whole expected pool for us; de and fr take away those their layout makes risky.
  // If the set that every layout types grows, this list has to grow with it, or the cases that
  // expect status 1 find characters to use.
  const std::vector<std::string> only_layout_specials = {
      "generate", "--length", "63", "--no-upper", "--no-lower", "--no-digits", "--safe", "--exclude", "!%_-+=?.,:()/"};
  struct Case {
    const char* what;
    std::optional<std::string> layout;  // nothing: no port
    Conf conf;
    int status;
    std::string allowed;
  };
  // The last two rows use us on purpose. With an answered CONF that layout allows all 12
  // characters, so status 1 there proves that generate fell back to the strict set and did not
  // assume a layout.
  const std::vector<Case> cases = {
      {"de", "de", Conf::answered, 0, "#$&*"},
      {"fr: # needs AltGr, ~ does not", "fr", Conf::answered, 0, "$&*~"},
      {"us types every one", "us", Conf::answered, 0, "#$&*@[]{}<>~"},
      {"an unknown layout: every layout's set", "xx", Conf::answered, 1, ""},
      {"no port: every layout's set", std::nullopt, Conf::answered, 1, ""},
      {"a firmware without CONF", "us", Conf::unknown, 1, ""},
      {"CONF refused", "us", Conf::refused, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = only_layout_specials;
    // Declared outside the branch so that the stick is still running when the command below asks
    // it for its layout.
    std::unique_ptr<sorvik::sim::SimulatedStick> stick;
    if (c.layout) {
      stick = stick_with(*c.layout, c.conf);
      ASSERT_NE(stick, nullptr);
      // --port is an option of the program, not of generate, so the pair goes in front of the
      // command name.
      args.insert(args.begin(), {"--port", stick->port_path()});
    }
    const CliRun run = cli(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // An empty pool ends the case here, since printed_password expects status 0.
    if (c.status != 0) {
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(run.err.starts_with("Mit diesen Einstellungen bleibt kein einziges Zeichen übrig.")) << run.err;
      continue;
    }
    const std::string password = printed_password(run);
    EXPECT_EQ(password.size(), 63u);
    for (const char ch : password) EXPECT_TRUE(c.allowed.contains(ch)) << password;
  }
}

// add and edit name the characters at risk with the stick's layout, a line
// per field, and write the account all the same.
TEST(CliTypingNotes, AddAndEditNameCharactersAtRiskAndStillWrite) {
  // The password has nothing at risk with de or fr. The edit rows that keep it therefore expect a
  // note on the user name alone.
  const SimAccount bank{"Bank", "anna", "b4nk!", false};
  struct Case {
    const char* what;
    std::string layout;
    std::vector<std::string> args;
    // Fed to standard input, where --password-stdin reads the password. The line feed at its end
    // is not part of the value: "p@ss\n" is stored as p@ss.
    std::string input;
    std::string err;
    SimAccount written;  // the last account afterwards
    // Stands last and has a default, so only the rows about a missing or refused CONF need to give
    // it.
    Conf conf = Conf::answered;
  };
  // Notes come with the user name before the password, and within a field by reason, not by
  // position: x<y^< names the dead key ^ first and then <, once although it occurs twice. Two
  // characters with one reason share a sentence in the plural, as with {x}. The three bytes of €
  // count as one character. Without an answer to CONF there is no note, unlike generate --safe,
  // which then turns strict.
  const std::vector<Case> cases = {
      {"add, @ in the password",
       "de",
       {"--password-stdin", "add", "--name", "Neu", "--user", "u"},
       "p@ss\n",
       "Hinweis zum Passwort: „@“ braucht mit Layout de AltGr.\n",
       {"Neu", "u", "p@ss", false}},
      {"add, nothing at risk",
       "de",
       {"--password-stdin", "add", "--name", "Neu", "--user", "u", "--auto"},
       "abc\n",
       "",
       {"Neu", "u", "abc", true}},
      {"add, both fields",
       "de",
       {"--password-stdin", "add", "--name", "Neu", "--user", "a@b"},
       "x<y^<\n",
       "Hinweis zum Benutzernamen: „@“ braucht mit Layout de AltGr.\n"
       "Hinweis zum Passwort: „^“ ist eine Tottaste; „<“ liegt auf der Zusatztaste neben der linken "
       "Umschalttaste, die nicht jede Tastatur hat.\n",
       {"Neu", "a@b", "x<y^<", false}},
      {"add, in English",
       "de",
       {"--lang", "en", "--password-stdin", "add", "--name", "Neu", "--user", "u"},
       "p\xE2\x82\xAC\n",
       "Note on the password: The stick may not type “€” at all.\n",
       {"Neu", "u", "p\xE2\x82\xAC", false}},
      {"add, a layout the table lacks",
       "xx",
       {"--password-stdin", "add", "--name", "Neu", "--user", "u"},
       "p@ss\n",
       "Hinweis zum Passwort: Layout xx ist unbekannt – „@“ tippt der Stick vielleicht falsch.\n",
       {"Neu", "u", "p@ss", false}},
      {"add, a firmware without CONF",
       "de",
       {"--password-stdin", "add", "--name", "Neu", "--user", "u"},
       "p@ss\n",
       "",
       {"Neu", "u", "p@ss", false},
       Conf::unknown},
      {"add, CONF refused",
       "de",
       {"--password-stdin", "add", "--name", "Neu", "--user", "u"},
       "p@ss\n",
       "",
       {"Neu", "u", "p@ss", false},
       Conf::refused},
      {"edit, a new password",
       "de",
       {"--password-stdin", "edit", "Bank"},
       "{x}\n",
       "Hinweis zum Passwort: „{“ „}“ brauchen mit Layout de AltGr.\n",
       {"Bank", "anna", "{x}", false}},
      {"edit, the user name; the password kept has nothing at risk",
       "de",
       {"edit", "Bank", "--user", "anna@bank"},
       "",
       "Hinweis zum Benutzernamen: „@“ braucht mit Layout de AltGr.\n",
       {"Bank", "anna@bank", "b4nk!", false}},
      {"edit with fr",
       "fr",
       {"edit", "--index", "0", "--expect-name", "Bank", "--user", "#1"},
       "",
       "Hinweis zum Benutzernamen: „#“ braucht mit Layout fr AltGr.\n",
       {"Bank", "#1", "b4nk!", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto stick = stick_with(c.layout, c.conf, {bank});
    ASSERT_NE(stick, nullptr);
    // --port comes first because some rows begin with further program options, such as --lang,
    // ahead of their command.
    std::vector<std::string> args = {"--port", stick->port_path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = cli(args, c.input);
    EXPECT_EQ(run.status, 0) << run.err;
    // Compared as a whole, so a surplus note fails as well as a missing one.
    EXPECT_EQ(run.err, c.err);
    // Must stop the test when it fails: back() on an empty list is undefined.
    ASSERT_FALSE(stick->accounts().empty());
    // An added account goes to the end of the list, behind Bank. For edit, Bank is the only
    // account and so also the last, which lets one check serve both commands.
    EXPECT_EQ(stick->accounts().back(), c.written);
    // Characters are named, the value never.
    EXPECT_EQ(run.err.find(c.written.password), std::string::npos);
  }
}

}  // namespace
