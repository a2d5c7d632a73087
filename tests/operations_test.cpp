// The stick operations end to end over the pseudo-terminal: every exchange
// goes through the real termios path to the simulated stick, and the
// simulator's command log shows what reached the "device".
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/bridge.hpp"
#include "serial/accounts.hpp"
#include "serial/settings.hpp"
#include "sim/simulated_stick.hpp"
#include "support/stick.hpp"

namespace {

using namespace sorvik::serial;
using sorvik::sim::Fault;
using sorvik::sim::FaultSpec;
using sorvik::sim::SimAccount;
using sorvik::sim::SimOptions;
using sorvik::sim::SimulatedStick;

// Fields are name, user name, password and auto-type flag; the position is the slot number. The
// names are in sorted order, which is how the simulator numbers them. Tests compare a stick's
// accounts with this list to show that nothing changed.
const std::vector<SimAccount> kThree = {
    {"Bank", "anna", "b4nk!", false},
    {"Mail", "anna@example.de", "m;a;il", true},  // a semicolon can only come from the stick itself
    {"Router", "admin", "  r0uter", false},
};

// Each call starts a separate stick with its own port and command log. The caller owns it and must
// keep it alive while using a reference to its port path.
std::unique_ptr<SimulatedStick> start(std::vector<SimAccount> accounts = kThree, SimOptions options = {}) {
  return sorvik::test::start_stick(std::move(accounts), std::move(options));
}

// The stick answers the first command that begins with prefix with "ERR:" and the text. A fault is
// used up after one hit unless once is set to false, so a second command with the same prefix gets
// through.
FaultSpec refuse(std::string prefix, std::string text = "Abgelehnt") {
  FaultSpec fault;
  fault.mode = Fault::refuse;
  fault.on_prefix = std::move(prefix);
  fault.text = std::move(text);
  return fault;
}

// For faults that need no reply text: the stick stays silent or disappears when a command with
// this prefix arrives.
FaultSpec fault(Fault mode, std::string prefix) {
  FaultSpec spec;
  spec.mode = mode;
  spec.on_prefix = std::move(prefix);
  return spec;
}

// Passwords come from GET, one slot at a time; the list carries only index, name and flag. Slot 1
// shows that a semicolon in the password survives the reply format, which itself separates fields
// by semicolons.
TEST(ReadAccounts, ListAndSecretsComeBackAsTheStickHasThem) {
  auto stick = start();
  const auto& port = stick->port_path();

  const auto listed = list_accounts(port);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, (std::vector<AccountEntry>{{0, "Bank", false}, {1, "Mail", true}, {2, "Router", false}}));

  EXPECT_EQ(get_account_secret(port, 1), (BackupEntry{"Mail", "anna@example.de", "m;a;il"}));
  // Leading blanks of a password survive the trimmed reply line.
  EXPECT_EQ(get_account_secret(port, 2), (BackupEntry{"Router", "admin", "  r0uter"}));
  // Index 9 is not checked against the list beforehand: the log below shows GET:9 going out, and
  // the stick's refusal becomes this message.
  EXPECT_EQ(get_account_secret(port, 9), std::unexpected(std::string("Keine Account-Daten vom Stick erhalten.")));
  EXPECT_EQ(stick->command_log(), (std::vector<std::string>{"LIST", "GET:1", "GET:2", "GET:9"}));
}

// Callers cannot tell a refused LIST from an empty stick by the result, since both are a success
// with no entries. The edit tests further down depend on that.
TEST(ReadAccounts, EmptyStickAndRefusedListGiveAnEmptyList) {
  auto stick = start({});
  EXPECT_EQ(list_accounts(stick->port_path()), std::vector<AccountEntry>{});
  auto full = start();
  full->set_fault(refuse("LIST"));
  EXPECT_EQ(list_accounts(full->port_path()), std::vector<AccountEntry>{});
}

// A stick that lists more accounts than it has slots is refused whole,
// through the bridge too: the caller sees the message, never a long list.
TEST(ReadAccounts, AStickListingMoreThanItsSlotsIsRefused) {
  // 257 is one more than the slots 0 to 255 can hold. Counting from 1000 gives each name four
  // digits, so sorting by text and by number agree.
  std::vector<SimAccount> many;
  for (int i = 0; i < 257; ++i) many.push_back({"Konto " + std::to_string(1000 + i), "u", "p", false});
  auto stick = start(many);
  const auto listed = list_accounts(stick->port_path());
  ASSERT_FALSE(listed);
  // The stick numbers its 257th account 256, which no command can address.
  EXPECT_TRUE(listed.error().starts_with("Die Kontoliste des Sticks ist ungültig")) << listed.error();
  // The same failure through the bridge has to keep its text and be of kind operation, as the
  // arguments themselves were valid.
  const auto called = sorvik::bridge::dispatch({}, "list_accounts", {{"port", stick->port_path()}});
  ASSERT_FALSE(called);
  EXPECT_EQ(called.error().kind, sorvik::bridge::ErrorKind::operation);
  EXPECT_EQ(called.error().message, listed.error());
}

// The status question and the list over one opening of the port: a stick
// that stays silent to STATUS (outside its app mode) is never asked to list.
TEST(ReadAccounts, StatusThenListOverOneOpening) {
  auto stick = start();
  const auto listed = list_accounts_after_status(stick->port_path());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->size(), 3U);
  EXPECT_EQ(stick->command_log(), (std::vector<std::string>{"STATUS", "LIST"}));

  auto silent = start();
  silent->set_fault(fault(Fault::silent, "STATUS"));
  ExchangeOptions quick;
  // The silent stick makes the call wait out its read timeout; 300 ms keeps the test short.
  quick.read_timeout = std::chrono::milliseconds(300);
  const auto refused = list_accounts_after_status(silent->port_path(), quick);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Keine Antwort vom Stick")) << refused.error();
  // LIST is missing from the log, so the exchange stopped at the unanswered STATUS.
  EXPECT_EQ(silent->command_log(), (std::vector<std::string>{"STATUS"}));

  // The checkStatus argument makes the bridge ask STATUS first. The log is not cleared in between,
  // so it holds the pair from the direct call and then the pair from this one.
  const auto called =
      sorvik::bridge::dispatch({}, "list_accounts", {{"port", stick->port_path()}, {"checkStatus", true}});
  ASSERT_TRUE(called);
  EXPECT_EQ(stick->command_log(), (std::vector<std::string>{"STATUS", "LIST", "STATUS", "LIST"}));
}

// No stick is needed here: the path does not exist, so opening fails. Only the start of the text
// is compared, because the system's own reason follows it. Both functions must hand on the same
// message without adding to it.
TEST(ReadAccounts, ExchangeFailuresPassThroughUnchanged) {
  const std::string missing = "/dev/does-not-exist-sorvik";
  const auto listed = list_accounts(missing);
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().starts_with("Verbindung zu " + missing + " fehlgeschlagen: ")) << listed.error();
  const auto read = get_account_secret(missing, 0);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), listed.error());
}

// An accepted account gives exactly one ADD line with the flag as 1 or 0 at its end. For a refused
// one the empty log proves that the fields were checked before the port saw a command.
TEST(WriteAccounts, AddSendsTheFieldsAndTheFlagOrRefusesBeforeSending) {
  struct Case {
    const char* name;
    BackupEntry account;
    bool flag;
    std::optional<std::string> error;
    std::vector<std::string> sent;
  };
  const std::string long_password(64, 'p');
  // Lengths count bytes, not letters: 16 times "x" plus 8 umlauts of 2 bytes each are 24 letters
  // but 32 bytes, one over the limit of 31. In the "name checked first" row all three fields are
  // bad, and the error for the name is the one reported.
  const std::vector<Case> cases = {
      {"flag on", {"Neu", "u", "p"}, true, std::nullopt, {"ADD:Neu;u;p;1"}},
      {"flag off", {"Neu", "u", "p"}, false, std::nullopt, {"ADD:Neu;u;p;0"}},
      {"64-byte password", {"Neu", "u", long_password}, false, "Passwort ist zu lang (max. 63 Zeichen).", {}},
      {"name checked first", {"", "u;", ""}, false, "Name darf nicht leer sein.", {}},
      {"semicolon in user", {"Neu", "a;b", "p"}, false, "Benutzername darf kein Semikolon (;) enthalten.", {}},
      {"32 bytes of umlauts",
       {std::string(16, 'x') + "äöüäöüäö", "u", "p"},
       false,
       "Name ist zu lang (max. 31 Zeichen).",
       {}},
      {"line feed never reaches the stick",
       {"Neu\nDEL:0", "u", "p"},
       false,
       "Name darf keinen Zeilenumbruch enthalten.",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new stick per row, so the log and the accounts show this row's effect alone.
    auto stick = start();
    const auto added = add_account(stick->port_path(), c.account, c.flag);
    if (c.error) {
      EXPECT_EQ(added, std::unexpected(*c.error));
      EXPECT_EQ(stick->accounts(), kThree);
    } else {
      EXPECT_TRUE(added) << added.error();
      EXPECT_EQ(stick->accounts().size(), kThree.size() + 1);
    }
    EXPECT_EQ(stick->command_log(), c.sent);
  }
}

// With room for three accounts and three stored, the next ADD finds the stick full. Slot 7 fits
// the command but holds no account. In each case the text after "ERR:" becomes the error, without
// that prefix.
TEST(WriteAccounts, StickRefusalsBecomeItsOwnText) {
  SimOptions small;
  small.max_accounts = 3;
  auto stick = start(kThree, small);
  const auto& port = stick->port_path();
  EXPECT_EQ(add_account(port, {"Voll", "u", "p"}, false), std::unexpected(std::string("Speicher voll")));
  EXPECT_EQ(delete_account(port, 7), std::unexpected(std::string("Ungültiger Index")));
  EXPECT_EQ(set_auto_type(port, 7, true), std::unexpected(std::string("Ungültiger Index")));
  EXPECT_EQ(stick->accounts(), kThree);
}

// Slot 2 is deleted last, and it is the highest, so no slot number used here shifts. An AUTO
// command carries the index and then the new flag as 1 or 0.
TEST(WriteAccounts, DeleteAndAutoTypeChangeTheSlot) {
  auto stick = start();
  const auto& port = stick->port_path();
  ASSERT_TRUE(set_auto_type(port, 0, true));
  ASSERT_TRUE(set_auto_type(port, 1, false));
  ASSERT_TRUE(delete_account(port, 2));
  EXPECT_EQ(stick->accounts(),
            (std::vector<SimAccount>{{"Bank", "anna", "b4nk!", true}, {"Mail", "anna@example.de", "m;a;il", false}}));
  EXPECT_EQ(stick->command_log(), (std::vector<std::string>{"AUTO:0;1", "AUTO:1;0", "DEL:2"}));
}

// A person names an account; the stick knows slots. Exact first, then in
// any case, and two candidates are never guessed between.
TEST(AccountsByName, ExactElseAnyCaseAndNeverAGuess) {
  // "Bank" and "bank" differ only in case, which makes "BANK" ambiguous while each exact spelling
  // still finds its own slot.
  const std::vector<AccountEntry> listed = {
      {0, "Bank", false}, {1, "bank", true}, {2, "GitHub", true}, {3, "Müller", false}, {4, "Straße", false}};
  struct Case {
    const char* name;
    std::optional<std::uint8_t> found;
    std::string error;
  };
  // Blanks around the name are ignored, and case is folded beyond ASCII: "MÜLLER" finds "Müller".
  // A mere beginning such as "Git" is no match for "GitHub".
  const std::vector<Case> cases = {
      {"GitHub", 2, ""},
      {"github", 2, ""},
      {"  GITHUB ", 2, ""},
      {"bank", 1, ""},  // exact beats the other one in another case
      {"Bank", 0, ""},
      {"BANK", std::nullopt, "„BANK“ passt auf mehrere Konten: „Bank“, „bank“. Bitte den Namen genau angeben."},
      {"MÜLLER", 3, ""},
      {"straße", 4, ""},
      {"Git", std::nullopt, "Auf dem Stick gibt es kein Konto „Git“."},
      {"", std::nullopt, "Auf dem Stick gibt es kein Konto „“."},
  };
  for (const auto& c : cases) {
    const auto found = find_account(listed, c.name);
    EXPECT_EQ(found.has_value(), c.found.has_value()) << c.name;
    // Reads the values only when both exist; a mismatch has already been reported by the check
    // above and must not dereference an empty result.
    if (found && c.found) {
      EXPECT_EQ(found->index, *c.found) << c.name;
    }
    if (!found) {
      EXPECT_EQ(found.error(), c.error) << c.name;
    }
  }
}

// The comparison ignores case and surrounding blanks, as the lookup by name does. The optional
// last argument is the slot to leave out: with 0, "bank" meets only its own entry and is free;
// with 1, slot 0 still holds it and it is taken.
TEST(AccountsByName, ANameIsTakenInAnyCaseButNotByItsOwnSlot) {
  const std::vector<AccountEntry> listed = {{0, "Bank", false}, {1, "GitHub", true}};
  EXPECT_TRUE(name_taken(listed, "bank"));
  EXPECT_TRUE(name_taken(listed, " GITHUB\t"));
  EXPECT_FALSE(name_taken(listed, "Git"));
  EXPECT_FALSE(name_taken(listed, "bank", 0));  // renaming an account to another case of its own name
  EXPECT_TRUE(name_taken(listed, "bank", 1));
}

// The caller names the account it saw in the slot. When the slot holds
// another one now (the stick renumbered after a change by someone else),
// the list is all that was sent.
TEST(AccountsByName, AChangeToAStaleSlotSendsNothingButTheList) {
  // Each change aims at slot 0, which holds "Bank". The two logs differ only in what follows the
  // LIST, so they show that the check sits between the list and the first changing command.
  struct Case {
    const char* what;
    std::function<Done(const std::string& port, const ExpectedName& name)> change;
    std::vector<std::string> sent_when_current;
    std::vector<std::string> sent_when_stale;
  };
  const std::vector<Case> cases = {
      {"delete",
       [](const std::string& port, const ExpectedName& name) { return delete_account(port, 0, {}, name); },
       {"LIST", "DEL:0"},
       {"LIST"}},
      {"auto-type",
       [](const std::string& port, const ExpectedName& name) { return set_auto_type(port, 0, true, {}, name); },
       {"LIST", "AUTO:0;1"},
       {"LIST"}},
      // The edit reads the slot first, as ever; the check is on its list.
      {"edit",
       [](const std::string& port, const ExpectedName& name) {
         return edit_account(port, 0, {"Post", "anna", "neu!"}, true, {}, name);
       },
       {"GET:0", "LIST", "DEL:0", "ADD:Post;anna;neu!;1"},
       {"GET:0", "LIST"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto stick = start();
    const auto before = stick->accounts();
    // "Mail" does exist on the stick, but in slot 1. The name has to be in the slot being changed;
    // finding it elsewhere is not enough.
    const auto stale = c.change(stick->port_path(), std::string("Mail"));
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(),
              "Die Liste auf dem Stick hat sich inzwischen geändert; es wurde nichts gesendet. Bitte die neu "
              "geladene Liste prüfen und es noch einmal versuchen.");
    EXPECT_EQ(stick->command_log(), c.sent_when_stale);
    EXPECT_EQ(stick->accounts(), before);
    // Only the exact name counts: another case is another account.
    stick->clear_command_log();
    EXPECT_FALSE(c.change(stick->port_path(), std::string("bank")));
    stick->clear_command_log();
    // The matching name comes last because this call really changes slot 0, and the two refusals
    // before it need "Bank" still there.
    ASSERT_TRUE(c.change(stick->port_path(), std::string("Bank")));
    EXPECT_EQ(stick->command_log(), c.sent_when_current);
  }
}

// The stick has no command for changing an entry, so an edit is four steps: GET keeps the old
// data, LIST supplies the old flag, DEL frees the slot and ADD stores the new data. "Zahlung"
// sorts behind "Router", so the account moves from slot 0 to the end; an index held from before
// the edit is out of date afterwards.
TEST(EditAccount, DeletesThenAddsAndTheStickResorts) {
  auto stick = start();
  ASSERT_TRUE(edit_account(stick->port_path(), 0, {"Zahlung", "anna", "neu!"}, true));
  EXPECT_EQ(stick->command_log(), (std::vector<std::string>{"GET:0", "LIST", "DEL:0", "ADD:Zahlung;anna;neu!;1"}));
  EXPECT_EQ(stick->accounts().back(), (SimAccount{"Zahlung", "anna", "neu!", true}));
  EXPECT_EQ(stick->accounts().size(), kThree.size());
}

// The fault hits only the first ADD, so the second one, with the old data, succeeds. That line
// ends in 0, the flag read by LIST, although the edit asked for 1. "Bank" sorts back to the front,
// which is why the accounts equal kThree again.
TEST(EditAccount, RefusedNewDataPutsTheOldAccountBackWithItsFlag) {
  auto stick = start();
  stick->set_fault(refuse("ADD:", "Name bereits vergeben"));
  EXPECT_EQ(edit_account(stick->port_path(), 0, {"Post", "p", "q"}, true),
            std::unexpected(std::string("Name bereits vergeben (Originaldaten wiederhergestellt)")));
  EXPECT_EQ(stick->command_log(),
            (std::vector<std::string>{"GET:0", "LIST", "DEL:0", "ADD:Post;p;q;1", "ADD:Bank;anna;b4nk!;0"}));
  EXPECT_EQ(stick->accounts(), kThree);
}

// Stored data that no ADD line can carry (a semicolon or a line break can
// only come from the stick itself) could not be put back after the DEL: such
// an edit is refused before anything changes.
TEST(EditAccount, OldDataThatNoAddLineCanCarryIsNeverDeleted) {
  // The old data is judged by the same rules as new data, and the reason in the message is the
  // text those rules give. It already ends in a full stop, so the bracket closes directly after
  // it.
  const struct {
    const char* name;
    SimAccount stored;
    std::string reason;
  } cases[] = {
      {"semicolon in the password", {"Mail", "anna", "m;a;il", true}, "Passwort darf kein Semikolon (;) enthalten."},
      {"carriage return in the name", {"Web\rShop", "anna", "pw", false}, "Name darf keinen Zeilenumbruch enthalten."},
      {"carriage return in the user name",
       {"Shop", "an\rna", "pw", false},
       "Benutzername darf keinen Zeilenumbruch enthalten."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stick = start({c.stored});
    EXPECT_EQ(edit_account(stick->port_path(), 0, {"Post", "p", "q"}, false),
              std::unexpected("Das Konto wurde nicht geändert, denn seine gespeicherten Daten ließen sich nach dem "
                              "Löschen nicht wieder anlegen (" +
                              c.reason + ") Es kann nur gelöscht und neu angelegt werden."));
    // The edit stops right after reading the slot, before LIST and DEL.
    EXPECT_EQ(stick->command_log(), (std::vector<std::string>{"GET:0"}));
    EXPECT_EQ(stick->accounts(), (std::vector<SimAccount>{c.stored}));
  }
}

// With an empty list the old flag is unknown and the restore falls back to off. The edit asks for
// the flag on, so the 0 in the restoring line shows that the flag is not taken from the new data.
TEST(EditAccount, IndexMissingFromTheListRestoresWithTheFlagOff) {
  auto stick = start();
  // Two faults for different commands have to be armed together, hence add_fault for both.
  stick->add_fault(refuse("LIST"));  // an "ERR:" list is an empty list
  stick->add_fault(refuse("ADD:", "Nein"));
  EXPECT_EQ(edit_account(stick->port_path(), 0, {"Neu", "u", "p"}, true),
            std::unexpected(std::string("Nein (Originaldaten wiederhergestellt)")));
  EXPECT_EQ(stick->command_log().back(), "ADD:Bank;anna;b4nk!;0");
}

// The rows fail at successive points: before the first command, at GET, and at DEL. After a
// refused DEL the old account is still there, so no ADD follows to restore it; the log ends with
// DEL:0.
TEST(EditAccount, NothingIsSentOrChangedWhenAnEarlyStepFails) {
  struct Case {
    const char* name;
    BackupEntry account;
    std::optional<FaultSpec> fault;
    std::string error;
    std::vector<std::string> sent;
  };
  const std::vector<Case> cases = {
      {"invalid new field", {"Neu", "u", ""}, std::nullopt, "Passwort darf nicht leer sein.", {}},
      {"reading fails",
       {"Neu", "u", "p"},
       refuse("GET:", "Gesperrt"),
       "Keine Account-Daten vom Stick erhalten.",
       {"GET:0"}},
      {"deleting refused",
       {"Neu", "u", "p"},
       refuse("DEL:", "Schreibschutz"),
       "Schreibschutz",
       {"GET:0", "LIST", "DEL:0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stick = start();
    if (c.fault) stick->set_fault(*c.fault);
    EXPECT_EQ(edit_account(stick->port_path(), 0, c.account, false), std::unexpected(c.error));
    EXPECT_EQ(stick->command_log(), c.sent);
    EXPECT_EQ(stick->accounts(), kThree);
  }
}

// With once off, the fault hits the new ADD and the restoring ADD alike. The message then gives
// the first error, the name of the account that may be lost, and the error of the restore, so the
// user knows what to enter again.
TEST(EditAccount, RestoreRefusedAsWellIsReportedAsMissing) {
  auto stick = start();
  FaultSpec both = refuse("ADD:", "Flash-Fehler");
  both.once = false;
  stick->set_fault(both);
  EXPECT_EQ(edit_account(stick->port_path(), 0, {"Neu", "u", "p"}, false),
            std::unexpected(std::string("Flash-Fehler (Originaldaten nicht wiederhergestellt; das Konto „Bank“ fehlt "
                                        "möglicherweise auf dem Stick und muss neu eingegeben werden. Fehler beim "
                                        "Wiederherstellen: Flash-Fehler)")));
}

// The stick disappears between DEL and the new ADD: the restore cannot
// reach it either, and the user is told that the account may be gone.
TEST(EditAccount, StickVanishingAfterDeleteIsNeverSilent) {
  auto stick = start();
  stick->set_fault(fault(Fault::vanish, "ADD:"));
  const auto edited = edit_account(stick->port_path(), 0, {"Neu", "u", "p"}, false);
  ASSERT_FALSE(edited);
  // The two errors differ because the stick was still there when the ADD was sent and gone when
  // the restore tried to open the port. The system's reason after the last colon varies, so only
  // the text before it is compared.
  const std::string prefix =
      "Keine Antwort vom Stick. Befindet er sich im APP-Modus? (Originaldaten nicht wiederhergestellt; das Konto "
      "„Bank“ fehlt möglicherweise auf dem Stick und muss neu eingegeben werden. Fehler beim Wiederherstellen: "
      "Verbindung zu " +
      stick->port_path() + " fehlgeschlagen: ";
  EXPECT_TRUE(edited.error().starts_with(prefix)) << edited.error();
  EXPECT_TRUE(stick->vanished());
  // The new ADD arrived before the stick vanished and is logged; the restoring ADD could not be
  // delivered and is not.
  EXPECT_EQ(stick->command_log(), (std::vector<std::string>{"GET:0", "LIST", "DEL:0", "ADD:Neu;u;p;0"}));
}

// The new ADD gets no answer, but the stick is still there: the old data is
// put back, and the user is asked to check for the changed entry as well.
TEST(EditAccount, SilentNewAddIsRestoredAndSaysSo) {
  // Silence does not tell whether the ADD was stored, hence the request to check the list. In the
  // simulator a silent ADD stores nothing, so after the restore the accounts equal kThree. The
  // fault is used up by then and the second ADD is answered.
  auto stick = start();
  stick->set_fault(fault(Fault::silent, "ADD:"));
  const auto edited = edit_account(stick->port_path(), 0, {"Neu", "u", "p"}, false);
  ASSERT_FALSE(edited);
  EXPECT_TRUE(edited.error().ends_with(
      " (Originaldaten wiederhergestellt; bitte die Liste neu laden und prüfen, ob die Änderung zusätzlich "
      "gespeichert wurde.)"))
      << edited.error();
  EXPECT_TRUE(edited.error().starts_with("Keine Antwort vom Stick")) << edited.error();
  EXPECT_EQ(stick->accounts(), kThree);
  EXPECT_EQ(stick->command_log().back(), "ADD:Bank;anna;b4nk!;0");
}

// A status is passed on as the stick sends it: even an "ERR:" line is a successful result here,
// unlike in the commands that change something. The configuration and version values are the
// simulator's defaults.
TEST(StickSettings, StatusConfigurationAndVersion) {
  auto stick = start();
  const auto& port = stick->port_path();
  EXPECT_EQ(get_stick_status(port), "READY");
  SimOptions fresh;
  // A stick that has not been set up answers "NEW" instead of "READY".
  fresh.set_up = false;
  auto new_stick = start({}, fresh);
  EXPECT_EQ(get_stick_status(new_stick->port_path()), "NEW");  // not an error
  new_stick->set_fault(refuse("STATUS", "Gesperrt"));
  EXPECT_EQ(get_stick_status(new_stick->port_path()), "ERR:Gesperrt");

  const auto config = get_stick_config(port);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->version, "1.4.2");
  EXPECT_EQ(config->layout, "de");
  EXPECT_EQ(config->wipe_limit, 10);
  EXPECT_EQ(config->wipe_min, 3);
  EXPECT_EQ(config->wipe_max, 20);
  EXPECT_EQ(config->max_accounts, 256);
  EXPECT_EQ(config->layouts.size(), 6u);

  EXPECT_EQ(get_firmware_version(port), (FirmwareVersion{"1.4.2", 3}));
}

// Neither value is checked before sending: the log holds LAYOUT:xx and WIPE:200 too. The
// simulator's range ends at 20, so 200 fits the command but is refused by the stick, and its text
// becomes the error.
TEST(StickSettings, LayoutAndWipeLimitAreJudgedByTheStick) {
  auto stick = start();
  const auto& port = stick->port_path();
  EXPECT_TRUE(set_layout(port, "us"));
  EXPECT_EQ(stick->layout(), "us");
  EXPECT_EQ(set_layout(port, "xx"), std::unexpected(std::string("Unbekanntes Layout")));
  EXPECT_TRUE(set_wipe_limit(port, 5));
  EXPECT_EQ(stick->wipe_limit(), 5);
  EXPECT_EQ(set_wipe_limit(port, 200), std::unexpected(std::string("Wert außerhalb des Bereichs")));
  EXPECT_EQ(stick->command_log(), (std::vector<std::string>{"LAYOUT:us", "LAYOUT:xx", "WIPE:5", "WIPE:200"}));
}

// UPDATE makes the stick leave the port, so a missing port or one that disappears during the
// exchange counts as success. Only an "ERR:" reply, sent by a stick that stayed, is a failure.
TEST(StickSettings, RebootToBootloader) {
  EXPECT_TRUE(reboot_to_bootloader("/dev/does-not-exist-sorvik"));  // a vanished port is the expected outcome
  auto refusing = start();
  refusing->set_fault(refuse("UPDATE", "Nicht jetzt"));
  EXPECT_EQ(reboot_to_bootloader(refusing->port_path()), std::unexpected(std::string("Nicht jetzt")));
  auto vanishing = start();
  vanishing->set_fault(fault(Fault::vanish, "UPDATE"));
  EXPECT_TRUE(reboot_to_bootloader(vanishing->port_path()));
}

// The bridge's answers for the stick commands: shapes, field order, null.
TEST(StickCommands, AnswerThroughTheBridgeInTheirShapes) {
  auto stick = start();
  sorvik::bridge::Context context;
  // args is taken by value, so adding the port changes only this call's copy. The stick is
  // captured by reference and must outlive the lambda.
  const auto call = [&](const char* name, sorvik::bridge::Json args) {
    args["port"] = stick->port_path();
    return sorvik::bridge::dispatch(context, name, args);
  };
  using sorvik::bridge::Json;
  // The dumps are compared as text, which fixes the order of the fields as well as their values.
  // Replies spell the flag "auto_type", while the arguments use "autoType".
  EXPECT_EQ(call("list_accounts", Json::object())->dump(),
            R"([{"index":0,"name":"Bank","auto_type":false},{"index":1,"name":"Mail","auto_type":true},)"
            R"({"index":2,"name":"Router","auto_type":false}])");
  EXPECT_EQ(call("get_account", {{"index", 0}})->dump(), R"({"name":"Bank","username":"anna","password":"b4nk!"})");
  EXPECT_EQ(call("get_firmware_version", Json::object())->dump(), R"({"version":"1.4.2","rollback":3})");
  EXPECT_EQ(call("get_stick_status", Json::object())->dump(), R"("READY")");
  const auto config = call("get_stick_config", Json::object());
  ASSERT_TRUE(config);
  std::vector<std::string> keys;
  for (const auto& [key, value] : config->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "layout", "layouts", "wipe_limit", "wipe_min", "wipe_max",
                                            "max_accounts"}));
  EXPECT_EQ((*config)["layouts"][0].dump(), R"({"id":"de","label":"Deutsch"})");

  // Commands that only change something answer null. The steps build on each other: after adding
  // "Neu" the slots are Bank, Mail, Neu, Router; the edit turns slot 0 into "B"; the delete
  // removes that, so slot 0 then holds "Mail" and the later call expecting "Bank" is stale.
  const auto added = call("add_account", {{"name", "Neu"}, {"username", "u"}, {"password", "p"}, {"autoType", true}});
  ASSERT_TRUE(added);
  EXPECT_TRUE(added->is_null());
  EXPECT_TRUE(call("set_auto_type", {{"index", 0}, {"autoType", true}})->is_null());
  EXPECT_TRUE(
      call("edit_account", {{"index", 0}, {"name", "B"}, {"username", "u"}, {"password", "p"}, {"autoType", false}})
          ->is_null());
  EXPECT_TRUE(call("delete_account", {{"index", 0}})->is_null());
  EXPECT_TRUE(call("set_layout", {{"layout", "us"}})->is_null());
  EXPECT_TRUE(call("set_wipe_limit", {{"limit", 4}})->is_null());

  // A stale slot is refused with its catalogue id, which the page reloads on.
  const auto stale = call("delete_account", {{"index", 0}, {"expectName", "Bank"}});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().id, sorvik::msg::Id::list_changed);
  // A name of the wrong type is an argument error and is not treated as if no name had been given.
  EXPECT_EQ(call("set_auto_type", {{"index", 0}, {"autoType", true}, {"expectName", 3}}).error().kind,
            sorvik::bridge::ErrorKind::argument);

  // 200 fits the index range, so the command reaches the stick and its refusal is of kind
  // operation.
  const auto refused = call("delete_account", {{"index", 200}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, sorvik::bridge::ErrorKind::operation);
  EXPECT_EQ(refused.error().message, "Ungültiger Index");

  // An argument error stops the call before anything reaches the stick.
  stick->clear_command_log();
  // 256 is one above the highest index and 1.5 is no whole number; both are stopped while the
  // arguments are read.
  EXPECT_EQ(call("get_account", {{"index", 256}}).error().kind, sorvik::bridge::ErrorKind::argument);
  EXPECT_EQ(call("set_wipe_limit", {{"limit", 1.5}}).error().kind, sorvik::bridge::ErrorKind::argument);
  EXPECT_TRUE(stick->command_log().empty());
}

}  // namespace
