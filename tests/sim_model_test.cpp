// The simulated stick's answers without a pseudo-terminal: exact reply
// bytes, line ends included, which the stick link never shows the PTY tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/stick_model.hpp"

namespace {

using sorvik::sim::Reply;
using sorvik::sim::SimOptions;
using sorvik::sim::StickModel;

// Given out of order on purpose; the stick sorts them, ignoring case.
SimOptions small_stick() {
  SimOptions o;
  o.accounts = {{"zeta", "z", "pz", false}, {"Alpha", "a", "pa", true}, {"beta", "b", "pb", false}};
  // With three accounts given, a limit of 4 leaves one free slot: in the ADD case Mail takes it
  // and the next ADD gets the full-memory error.
  o.max_accounts = 4;
  o.version = "2.0.1";
  o.rollback = 5;
  // An odd number shows where CONF splits the list: de and us go on the first LAYOUTS line, fr on
  // the second.
  o.layouts = {{"de", "Deutsch"}, {"us", "English (US)"}, {"fr", "Français"}};
  o.layout = "de";
  // The wipe limit, its bounds and the account maximum are four different numbers (10, 3, 20, 4),
  // so a mix-up between CONF fields changes the expected line.
  o.wipe_limit = 10;
  o.wipe_min = 3;
  o.wipe_max = 20;
  return o;
}

const Reply kOk = {"OK\n"};
const Reply kBadIndex = {"ERR:Ungültiger Index\n"};
const Reply kBadFormat = {"ERR:Ungültiges Format\n"};
const Reply kOutOfRange = {"ERR:Wert außerhalb des Bereichs\n"};
const Reply kUnknown = {"ERR:Unbekannter Befehl\n"};
// Account lines end in CRLF, the closing line in LF alone. Plain byte order would give this same
// list, as capitals come first; it is Mail in the ADD case, landing after beta and not before it,
// that shows case being ignored.
const Reply kListAsGiven = {"ACCOUNT:0;NAME:Alpha;AUTO:1\r\n", "ACCOUNT:1;NAME:beta;AUTO:0\r\n",
                            "ACCOUNT:2;NAME:zeta;AUTO:0\r\n", "LIST_END\n"};

// The command goes to the model without a line end, while the reply includes its own. An empty
// reply means the stick stays silent.
struct Step {
  std::string command;
  Reply reply;
};

struct Case {
  std::string what;
  std::vector<Step> steps;  // in order, on one fresh stick
  // Being last and having a default, it can be left out of a row; the STATUS case that expects NEW
  // passes false.
  bool set_up = true;
};

TEST(StickModel, AnswersEachCommandWithTheStickBytes) {
  const std::string ae = "\xC3\xA4";  // two bytes, one character
  std::string sixteen_ae;
  // 16 characters but 32 bytes, one more than the 31 a name may have. A limit counted in
  // characters would let it through.
  for (int i = 0; i < 16; ++i) sixteen_ae += ae;

  // Rows that change or refuse something mostly end in LIST or CONF, which shows what was really
  // stored. In the DEL row zeta moves from index 2 to 1, so GET:1 finds it and DEL:2 is out of
  // range. The oversized WIPE number would become 3, an accepted value, if a 64-bit parse wrapped
  // around.
  const std::vector<Case> cases = {
      {"LIST in the stick's order", {{"LIST", kListAsGiven}}},
      {"GET with secrets",
       {{"GET:2", {"ACCOUNT:2;NAME:zeta;USER:z;PASS:pz\r\n", "GET_END\n"}},
        {"GET:3", kBadIndex},
        {"GET:x", kBadIndex},
        {"GET:", kBadIndex}}},
      {"ADD sorts in until the stick is full",
       {{"ADD:Mail;m;pm;1", kOk},
        {"LIST",
         {"ACCOUNT:0;NAME:Alpha;AUTO:1\r\n", "ACCOUNT:1;NAME:beta;AUTO:0\r\n", "ACCOUNT:2;NAME:Mail;AUTO:1\r\n",
          "ACCOUNT:3;NAME:zeta;AUTO:0\r\n", "LIST_END\n"}},
        {"ADD:more;m;pm;0", {"ERR:Speicher voll\n"}}}},
      {"ADD takes fields at their byte limits",
       {{"ADD:" + std::string(31, 'n') + ";" + std::string(63, 'u') + ";" + std::string(63, 'p') + ";0", kOk}}},
      {"ADD refuses bad fields and stores nothing",
       {{"ADD:" + std::string(32, 'n') + ";u;p;0", {"ERR:Name zu lang\n"}},
        {"ADD:" + sixteen_ae + ";u;p;0", {"ERR:Name zu lang\n"}},  // limits count bytes
        {"ADD:n;" + std::string(64, 'u') + ";p;0", {"ERR:Benutzername zu lang\n"}},
        {"ADD:n;u;" + std::string(64, 'p') + ";0", {"ERR:Passwort zu lang\n"}},
        {"ADD:;u;p;0", {"ERR:Name fehlt\n"}},
        {"ADD:n;u;;0", {"ERR:Passwort fehlt\n"}},
        {"ADD:n;u;p;2", kBadFormat},
        {"ADD:n;u;p;q;0", kBadFormat},  // a semicolon in a field shifts the fields
        {"ADD:n;u;p", kBadFormat},
        {"LIST", kListAsGiven}}},
      {"DEL renumbers the rest",
       {{"DEL:0", kOk},
        {"LIST", {"ACCOUNT:0;NAME:beta;AUTO:0\r\n", "ACCOUNT:1;NAME:zeta;AUTO:0\r\n", "LIST_END\n"}},
        {"GET:1", {"ACCOUNT:1;NAME:zeta;USER:z;PASS:pz\r\n", "GET_END\n"}},
        {"DEL:2", kBadIndex}}},
      {"AUTO switches one account",
       {{"AUTO:2;1", kOk},
        {"AUTO:0;0", kOk},
        {"LIST",
         {"ACCOUNT:0;NAME:Alpha;AUTO:0\r\n", "ACCOUNT:1;NAME:beta;AUTO:0\r\n", "ACCOUNT:2;NAME:zeta;AUTO:1\r\n",
          "LIST_END\n"}},
        {"AUTO:3;1", kBadIndex},
        {"AUTO:0;2", kBadFormat},
        {"AUTO:0", kBadFormat}}},
      {"CONF splits the layouts over two lines",
       {{"CONF",
         {"CONF:VERSION=2.0.1;LAYOUT=de;WIPE=10;WIPEMIN=3;WIPEMAX=20;MAX=4\n", "LAYOUTS:de=Deutsch;us=English (US)\n",
          "LAYOUTS:fr=Français\n", "CONF_END\n"}}}},
      {"LAYOUT only to a known one",
       {{"LAYOUT:xx", {"ERR:Unbekanntes Layout\n"}},
        {"LAYOUT:", {"ERR:Unbekanntes Layout\n"}},
        {"LAYOUT:fr", kOk},
        {"CONF",
         {"CONF:VERSION=2.0.1;LAYOUT=fr;WIPE=10;WIPEMIN=3;WIPEMAX=20;MAX=4\n", "LAYOUTS:de=Deutsch;us=English (US)\n",
          "LAYOUTS:fr=Français\n", "CONF_END\n"}}}},
      {"WIPE within its limits",
       {{"WIPE:2", kOutOfRange},
        {"WIPE:21", kOutOfRange},
        {"WIPE:-5", kOutOfRange},
        {"WIPE:x", kOutOfRange},
        {"WIPE:18446744073709551619", kOutOfRange},  // 2^64 + 3
        {"WIPE:3", kOk},
        {"WIPE:20", kOk},
        {"CONF",
         {"CONF:VERSION=2.0.1;LAYOUT=de;WIPE=20;WIPEMIN=3;WIPEMAX=20;MAX=4\n", "LAYOUTS:de=Deutsch;us=English (US)\n",
          "LAYOUTS:fr=Français\n", "CONF_END\n"}}}},
      {"STATUS of a set-up stick", {{"STATUS", {"READY\n"}}}},
      {"STATUS of a new stick", {{"STATUS", {"NEW\n"}}}, false},
      {"VERSION", {{"VERSION", {"VERSION:2.0.1 ROLLBACK:5\n"}}}},
      {"UPDATE: the boot loader answers nothing", {{"UPDATE", {}}, {"STATUS", {}}, {"LIST", {}}}},
      {"unknown commands", {{"FOO", kUnknown}, {"status", kUnknown}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh options and a fresh model for each row, so an account added or deleted in one row
    // cannot shift the indices another expects.
    auto options = small_stick();
    options.set_up = c.set_up;
    StickModel model(options);
    // A mismatch does not stop the row. Since steps build on the state left by earlier ones, the
    // first failure reported is the one to look at.
    for (const auto& step : c.steps) EXPECT_EQ(model.answer(step.command), step.reply) << step.command;
  }
}

// The table covers the silence after UPDATE; this covers the way back, where the same model must
// answer again with its accounts intact.
TEST(StickModel, ComesBackFromTheBootLoaderWithItsAccounts) {
  StickModel model(small_stick());
  EXPECT_EQ(model.answer("UPDATE"), Reply{});
  EXPECT_TRUE(model.in_bootloader());
  model.leave_bootloader();
  EXPECT_FALSE(model.in_bootloader());
  EXPECT_EQ(model.answer("LIST"), kListAsGiven);
}

}  // namespace
