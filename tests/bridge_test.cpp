/*
 * Checks the command bridge against a table of the commands written out by hand: their order,
 * modes, argument types and the marks for desktop use and secrets. Most tests build well-formed
 * arguments from that table, spoil some of them and hand the result to expect_argument_error,
 * which dispatches the call and checks the refusal and that the platform was not used. The order
 * of arguments in a row matters, because the first bad one must be the one reported. Calls that
 * get past the argument check use a port that does not exist and so end as operation errors. Other
 * tests cover the wiping of strings, the port list and the language of the answers.
 */
#include "lib/bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/scripted_platform.hpp"

namespace {

using sorvik::bridge::CallResult;
using sorvik::bridge::command_mode;
using sorvik::bridge::commands;
using sorvik::bridge::Context;
using sorvik::bridge::dispatch;
using sorvik::bridge::ErrorKind;
using sorvik::bridge::Json;
using sorvik::bridge::Mode;

// A port that cannot exist, so that a command which gets past its arguments
// fails at once instead of reaching real hardware.
constexpr const char* kNoPort = "/dev/sorvik-test-kein-port";

// Every dialog is cancelled and every address refused; its use count shows
// that a refused call did nothing.
class RecordingPlatform : public sorvik::platform::ScriptedPlatform {
 public:
  RecordingPlatform() { refuse_uris("im Test nicht erlaubt"); }
};

using Arg = sorvik::bridge::ArgType;

// One expected row. It is kept apart from the type the bridge uses, so that a change in the
// bridge's table shows up as a difference instead of being taken over.
struct Command {
  std::string name;
  Mode mode;
  std::vector<std::pair<std::string, Arg>> args;  // in the order they are read
};

// The page's command table.
const std::vector<Command> kCommands = {
    {"list_serial_ports", Mode::sync, {}},
    {"get_stick_status", Mode::sync, {{"port", Arg::string}}},
    {"list_accounts", Mode::sync, {{"port", Arg::string}, {"checkStatus", Arg::optional_boolean}}},
    {"take_update_report", Mode::sync, {}},
    {"get_account", Mode::sync, {{"port", Arg::string}, {"index", Arg::u8}}},
    {"add_account",
     Mode::sync,
     {{"port", Arg::string},
      {"name", Arg::string},
      {"username", Arg::string},
      {"password", Arg::string},
      {"autoType", Arg::boolean}}},
    {"edit_account",
     Mode::sync,
     {{"port", Arg::string},
      {"index", Arg::u8},
      {"name", Arg::string},
      {"username", Arg::string},
      {"password", Arg::string},
      {"autoType", Arg::boolean},
      {"expectName", Arg::optional_string}}},
    {"delete_account", Mode::sync, {{"port", Arg::string}, {"index", Arg::u8}, {"expectName", Arg::optional_string}}},
    {"set_auto_type",
     Mode::sync,
     {{"port", Arg::string}, {"index", Arg::u8}, {"autoType", Arg::boolean}, {"expectName", Arg::optional_string}}},
    {"get_stick_config", Mode::sync, {{"port", Arg::string}}},
    {"set_layout", Mode::sync, {{"port", Arg::string}, {"layout", Arg::string}}},
    {"set_wipe_limit", Mode::sync, {{"port", Arg::string}, {"limit", Arg::u8}}},
    {"get_firmware_version", Mode::sync, {{"port", Arg::string}}},
    {"copy_to_clipboard", Mode::sync, {{"text", Arg::string}}},
    {"clear_clipboard_if", Mode::sync, {{"expected", Arg::string}}},
    {"open_url", Mode::sync, {{"url", Arg::string}}},
    {"export_backup",
     Mode::task,
     {{"port", Arg::string}, {"password", Arg::string}, {"fileName", Arg::optional_string}}},
    {"import_backup", Mode::task, {{"port", Arg::string}, {"password", Arg::string}}},
    {"plan_import_csv", Mode::task, {{"port", Arg::string}, {"layout", Arg::optional_string}}},
    {"import_csv", Mode::task, {{"port", Arg::string}, {"handle", Arg::optional_string}}},
    {"check_for_updates", Mode::task, {{"appVersion", Arg::string}, {"firmwareVersion", Arg::optional_string}}},
    {"choose_firmware", Mode::task, {}},
    {"flash_firmware", Mode::task, {{"port", Arg::string}, {"handle", Arg::optional_string}}},
};

// Values as the page would send them, written as JSON text; nullopt: key absent.
const std::vector<std::optional<std::string>>& bad_values(Arg type) {
  // The lists are static because the function returns a reference to them.
  static const std::vector<std::optional<std::string>> string_bad = {std::nullopt, "null", "1", "true", "[]", "{}"};
  // Several of these would pass after a careless conversion to a byte: -1 would become 255, while
  // 256 and 4294967296 would become 0. 1.0 is whole in value but a floating-point number in JSON,
  // so it is refused like 1.5.
  static const std::vector<std::optional<std::string>> u8_bad = {std::nullopt, "-1",    "256",  "4294967296", "1.5",
                                                                 "1.0",        "\"3\"", "true", "null",       "[3]"};
  static const std::vector<std::optional<std::string>> boolean_bad = {std::nullopt, "null", "\"true\"", "1", "0"};
  // An absent key and null are missing from this list and the next because optional arguments
  // accept both.
  static const std::vector<std::optional<std::string>> optional_bad = {"1", "true", "[]", "{}"};
  static const std::vector<std::optional<std::string>> optional_boolean_bad = {"1", "\"true\"", "[]", "{}"};
  switch (type) {
    case Arg::string: return string_bad;
    case Arg::u8: return u8_bad;
    case Arg::boolean: return boolean_bad;
    case Arg::optional_string: return optional_bad;
    case Arg::optional_boolean: return optional_boolean_bad;
  }
  return string_bad;
}

// The values are right in type only. "x" serves as password, address or layout alike, while the
// port is always kNoPort, so that no real device can be reached.
Json valid_value(const std::string& key, Arg type) {
  switch (type) {
    case Arg::string: return key == "port" ? Json(kNoPort) : Json("x");
    case Arg::u8: return 0;
    case Arg::boolean: return false;
    case Arg::optional_string: return nullptr;
    case Arg::optional_boolean: return nullptr;
  }
  return nullptr;
}

// Gives the smallest set of arguments that must be accepted: optional ones are left out.
Json valid_args(const Command& command) {
  // Starting from an object matters for commands without arguments, which would otherwise get null
  // instead of {}.
  Json args = Json::object();
  for (const auto& [key, type] : command.args) {
    if (type != Arg::optional_string && type != Arg::optional_boolean) args[key] = valid_value(key, type);
  }
  return args;
}

// The cast is needed because isalnum is undefined for negative values, and the messages contain
// UTF-8 bytes above 127, such as those of the German quotation marks. The underscore counts as
// part of a word, as it does in command names.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// True if `key` occurs as a word of its own once the command name is taken
// out: "port" inside "export_backup" or "name" inside "username" do not count.
bool names_key(std::string message, const std::string& command, const std::string& key) {
  // The name is replaced by a space so that the text on both sides does not grow together into a
  // new word. The space cannot contain the name, so the loop ends. `command` must not be empty: an
  // empty text would be found at 0 again and again.
  for (auto at = message.find(command); at != std::string::npos; at = message.find(command)) {
    message.replace(at, command.size(), " ");
  }
  // Looks at every place where the key occurs, since an early one may be part of a longer word.
  // For the key "name" in "username" the letter before it is r, so the search goes on one
  // character further.
  for (auto at = message.find(key); at != std::string::npos; at = message.find(key, at + 1)) {
    const bool starts = at == 0 || !is_word_char(message[at - 1]);
    const bool ends = at + key.size() == message.size() || !is_word_char(message[at + key.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// The call must be refused as an argument error that names `key` and the
// command, no other argument of the command, and must not have run anything.
void expect_argument_error(const Command& command, const Json& args, const std::string& key) {
  // A fresh platform for each call, so that its use count belongs to this call alone.
  RecordingPlatform platform;
  const Context context{&platform, {}};
  const CallResult result = dispatch(context, command.name, args);
  ASSERT_FALSE(result.has_value()) << "accepted: " << args.dump();
  EXPECT_EQ(result.error().kind, ErrorKind::argument) << result.error().message;
  const std::string& message = result.error().message;
  EXPECT_NE(message.find(command.name), std::string::npos) << message;
  EXPECT_TRUE(names_key(message, command.name, key)) << "expected key " << key << " in: " << message;
  // A message that simply listed all of the command's arguments would pass the check above; this
  // loop rules that out.
  for (const auto& [other, type] : command.args) {
    if (other != key) {
      EXPECT_FALSE(names_key(message, command.name, other)) << "names " << other << ": " << message;
    }
  }
  EXPECT_EQ(platform.uses(), 0U) << "the command ran despite the argument error";

  // The check on its own, as a task start uses it, gives the same refusal.
  const auto* info = sorvik::bridge::find_command(command.name);
  // An assertion leaves only this helper, not the calling test, so the remaining combinations are
  // still tried.
  ASSERT_NE(info, nullptr);
  const auto checked = sorvik::bridge::check_arguments(*info, args);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().kind, ErrorKind::argument);
  // Both ways must give the same text, so that a caller sees no difference between a refused
  // direct call and a refused task start.
  EXPECT_EQ(checked.error().message, message);
}

TEST(CommandTable, HasExactlyItsCommandsWithTheirModesAndArguments) {
  const auto table = commands();
  // The sizes must agree before the loop uses one index for both tables. Comparing by index also
  // fixes the order of the commands.
  ASSERT_EQ(table.size(), kCommands.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(kCommands[i].name);
    EXPECT_EQ(table[i].name, kCommands[i].name);
    EXPECT_EQ(table[i].mode, kCommands[i].mode);
    EXPECT_EQ(command_mode(kCommands[i].name), kCommands[i].mode);
    // Compares addresses, not contents: find_command must return the very entry of the table that
    // commands() shows, not a copy.
    EXPECT_EQ(sorvik::bridge::find_command(kCommands[i].name), &table[i]);
    ASSERT_EQ(table[i].args.size(), kCommands[i].args.size());
    for (std::size_t k = 0; k < table[i].args.size(); ++k) {
      EXPECT_EQ(table[i].args[k].key, kCommands[i].args[k].first);
      EXPECT_EQ(table[i].args[k].type, kCommands[i].args[k].second) << kCommands[i].args[k].first;
    }
  }
}

// Commands that use dialogs, the clipboard or the URL opener are refused
// before their body runs when the caller brings no desktop; the others are
// not marked.
TEST(CommandTable, DesktopCommandsAreRefusedWithoutAPlatform) {
  const std::vector<std::string> desktop = {"copy_to_clipboard", "clear_clipboard_if", "open_url",
                                            "export_backup",     "import_backup",      "plan_import_csv",
                                            "import_csv",        "choose_firmware",    "flash_firmware"};
  for (const auto& command : kCommands) {
    SCOPED_TRACE(command.name);
    // The mark is checked for each command in both directions, so one that is wrongly marked fails
    // just like one that lacks the mark.
    const bool needs = std::find(desktop.begin(), desktop.end(), command.name) != desktop.end();
    EXPECT_EQ(sorvik::bridge::find_command(command.name)->needs_desktop, needs);
    // Commands without the mark are not dispatched here, because nothing would stop them from
    // running.
    if (!needs) continue;
    // The arguments are valid, so the missing platform is the only reason left for a refusal. It
    // counts as an operation error, not an argument error.
    const CallResult result = dispatch(Context{}, command.name, valid_args(command));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::operation);
    EXPECT_EQ(result.error().message, "Keine Desktop-Anbindung vorhanden.");
  }
}

// Requests and replies of these commands can hold a password; the shell
// wipes them once the command is done.
TEST(CommandTable, CommandsThatCarryASecretAreMarked) {
  // The secret can be in either direction: add_account receives a password, get_account returns
  // one. Commands outside this list must not be marked.
  const std::vector<std::string> secret = {"get_account",   "add_account",       "edit_account",      "export_backup",
                                           "import_backup", "copy_to_clipboard", "clear_clipboard_if"};
  for (const auto& command : kCommands) {
    SCOPED_TRACE(command.name);
    const bool carries = std::find(secret.begin(), secret.end(), command.name) != secret.end();
    EXPECT_EQ(sorvik::bridge::find_command(command.name)->carries_secret, carries);
  }
}

TEST(WipeStrings, EveryStringAtAnyDepthIsZeroedAndTheShapeKept) {
  // Covers a bare string, an object with mixed values, strings inside nested arrays and objects,
  // an empty string and a plain null that has nothing to wipe.
  const Json cases[] = {
      Json("geheim"),
      Json{{"port", "/dev/ttyACM0"}, {"password", "pw 1"}, {"index", 3}, {"autoType", true}},
      Json{{"name", "Bank"}, {"entries", Json::array({"a", Json{{"pass", "tief"}}, nullptr, 1.5})}},
      Json::array({Json::array({"x"}), ""}),
      Json(nullptr),
  };
  for (const Json& original : cases) {
    SCOPED_TRACE(original.dump());
    // wipe_strings changes its argument in place, so it gets a copy and the original stays
    // available for the comparison.
    Json wiped = original;
    sorvik::bridge::wipe_strings(wiped);
    // Walks both side by side: strings became zero bytes of the same
    // length, everything else (keys, numbers, booleans) is unchanged.
    const auto check = [](const auto& self, const Json& before, const Json& after) -> void {
      // The lambda gets itself as the parameter `self`, since it has no name of its own to call.
      // Its return type is written as void because the ASSERT macros leave with a plain return.
      ASSERT_EQ(before.type(), after.type());
      if (before.is_string()) {
        // The length has to survive: "geheim" becomes six zero bytes, not an empty string.
        EXPECT_EQ(after.get<std::string>(), std::string(before.get<std::string>().size(), '\0'));
      } else if (before.is_object()) {
        // Equal sizes together with every old key being present mean that no key was added, lost
        // or renamed.
        ASSERT_EQ(before.size(), after.size());
        for (auto it = before.begin(); it != before.end(); ++it) {
          // Must come before at(), which would throw for a key that is not there.
          ASSERT_TRUE(after.contains(it.key())) << it.key();
          self(self, it.value(), after.at(it.key()));
        }
      } else if (before.is_array()) {
        ASSERT_EQ(before.size(), after.size());
        for (std::size_t i = 0; i < before.size(); ++i) self(self, before[i], after[i]);
      } else {
        EXPECT_EQ(before, after);
      }
    };
    check(check, original, wiped);
  }
}

TEST(CommandTable, LookUpIsExactAndCaseSensitive) {
  // Near misses: other letter cases, a space at either end, a hyphen for the underscore and a name
  // cut by one letter. The last two are a name the table does not have and the empty text.
  for (const char* name : {"List_Accounts", "LIST_ACCOUNTS", "list_accounts ", " list_accounts", "list-accounts",
                           "list_account", "reboot_to_bootloader", ""}) {
    SCOPED_TRACE(std::string("name: \"") + name + "\"");
    EXPECT_EQ(command_mode(name), std::nullopt);
    EXPECT_EQ(sorvik::bridge::find_command(name), nullptr);
  }
}

TEST(Dispatch, UnknownNameIsRefusedBeforeItsArgumentsAreLookedAt) {
  RecordingPlatform platform;
  const Context context{&platform, {}};
  for (const char* name : {"List_Accounts", "get_account2", "reboot_to_bootloader", ""}) {
    SCOPED_TRACE(std::string("name: \"") + name + "\"");
    // An array would be an argument error for a known command. Getting the unknown-command error
    // for all three shapes shows that the name is checked first.
    for (const Json& args : {Json::object(), Json::array(), Json(nullptr)}) {
      const CallResult result = dispatch(context, name, args);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind, ErrorKind::unknown_command);
      EXPECT_EQ(result.error().message, sorvik::bridge::unknown_command_message(name));
    }
  }
  // One platform serves all the calls above, so a single use by any of them would show here.
  EXPECT_EQ(platform.uses(), 0U);
}

TEST(Dispatch, EveryIllTypedOrMissingArgumentIsRefused) {
  for (const auto& command : kCommands) {
    for (const auto& [key, type] : command.args) {
      for (const auto& bad : bad_values(type)) {
        SCOPED_TRACE(command.name + " " + key + " = " + bad.value_or("<absent>"));
        // Built anew for each bad value, so that exactly one argument is wrong and the message can
        // be checked for naming that one alone.
        Json args = valid_args(command);
        if (bad) {
          // Parsing the text gives the value the type that JSON from the page would have; 1.0, for
          // example, becomes a floating-point number.
          args[key] = Json::parse(*bad);
        } else {
          args.erase(key);
        }
        expect_argument_error(command, args, key);
      }
    }
  }
}

// Making every argument from the n-th on bad must report the n-th.
TEST(Dispatch, FirstBadArgumentInTableOrderIsReported) {
  // Text arguments get a number and the other kinds get the text "7", so the value is of the wrong
  // type in each case.
  const auto wrong = [](Arg type) { return type == Arg::string || type == Arg::optional_string ? Json(7) : Json("7"); };
  for (const auto& command : kCommands) {
    for (std::size_t first = 0; first < command.args.size(); ++first) {
      SCOPED_TRACE(command.name + " from " + command.args[first].first);
      Json args = valid_args(command);
      // For set_auto_type starting at 1, the port stays valid while index, autoType and expectName
      // are all wrong; the message must name index and neither of the two after it.
      for (std::size_t i = first; i < command.args.size(); ++i)
        args[command.args[i].first] = wrong(command.args[i].second);
      expect_argument_error(command, args, command.args[first].first);
    }
  }
}

TEST(Dispatch, ArgumentsMustBeAnObject) {
  const Command& get_stick_status = kCommands[1];
  // The row is taken by its position, so this stops the test if the table has been reordered.
  ASSERT_EQ(get_stick_status.name, "get_stick_status");
  for (const Json& args : {Json::array({kNoPort}), Json(kNoPort), Json(3), Json(true)}) {
    SCOPED_TRACE(args.dump());
    RecordingPlatform platform;
    const CallResult result = dispatch(Context{&platform, {}}, "get_stick_status", args);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::argument);
    // No single argument is at fault when the whole value has the wrong shape, so only the
    // command's name is looked for.
    EXPECT_NE(result.error().message.find("get_stick_status"), std::string::npos) << result.error().message;
  }
  // Null stands for "no arguments": a command that needs some misses the first.
  const auto get_account = std::ranges::find(kCommands, std::string("get_account"), &Command::name);
  ASSERT_NE(get_account, kCommands.end());
  expect_argument_error(*get_account, Json(nullptr), "port");
}

// Runs without a platform, since listing ports needs no desktop. A surplus member is ignored even
// if its value would be wrong for a port elsewhere. The list itself may be empty, so only its type
// is checked.
TEST(Dispatch, ListSerialPortsTakesNoArguments) {
  for (const Json& args : {Json(nullptr), Json::object(), Json{{"port", 5}}}) {
    SCOPED_TRACE(args.dump());
    const CallResult result = dispatch(Context{}, "list_serial_ports", args);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_TRUE(result->is_array());
  }
}

// index and limit span the whole byte; whatever the not yet finished
// operation answers, it must not be an argument error.
TEST(Dispatch, ByteArgumentsAcceptZeroAndTwoHundredFiftyFive) {
  for (const auto& command : kCommands) {
    for (const auto& [key, type] : command.args) {
      if (type != Arg::u8) continue;
      // Each number comes in two forms because the JSON library stores one made from an int as
      // signed and one parsed from plain digits as unsigned. The check has to accept both.
      for (const Json& value : {Json(0), Json(255), Json::parse("0"), Json::parse("255")}) {
        SCOPED_TRACE(command.name + " " + key + " = " + value.dump());
        Json args = valid_args(command);
        args[key] = value;
        RecordingPlatform platform;
        const CallResult result = dispatch(Context{&platform, {}}, command.name, args);
        // The call must still fail, because no stick can be found at kNoPort. The kind of the
        // error then shows that it got past the argument check.
        ASSERT_FALSE(result.has_value()) << "no stick at " << kNoPort;
        EXPECT_EQ(result.error().kind, ErrorKind::operation) << result.error().message;
      }
    }
  }
}

// Checked without dispatching, so that no backup dialog or update request runs.
TEST(CheckArguments, AcceptsWellFormedArgumentsIncludingAbsentOrNullOptionalTexts) {
  std::vector<std::pair<std::string, Json>> cases;
  for (const auto& command : kCommands) cases.emplace_back(command.name, valid_args(command));
  // Adds what the smallest sets leave out: null for all arguments, optional texts given or null,
  // and 255 as the upper end. The empty port, the empty password and the unknown member show that
  // this step checks types only and ignores keys it does not know.
  cases.insert(cases.end(),
               {
                   {"list_serial_ports", Json(nullptr)},
                   {"get_account", {{"port", kNoPort}, {"index", 255}}},
                   {"set_wipe_limit", Json::parse(R"({"port":"COM5","limit":255})")},
                   {"export_backup", {{"port", kNoPort}, {"password", "Kiesel-Fjord"}, {"fileName", nullptr}}},
                   {"export_backup", {{"port", kNoPort}, {"password", ""}, {"fileName", "sorvik.json"}}},
                   {"check_for_updates", {{"appVersion", "0.1.0"}, {"firmwareVersion", nullptr}}},
                   {"check_for_updates", {{"appVersion", "0.1.0"}, {"firmwareVersion", "1.0"}}},
                   {"set_layout", {{"port", ""}, {"layout", "de"}, {"unbekannt", 1}}},
               });
  for (const auto& [name, args] : cases) {
    SCOPED_TRACE(name + " " + args.dump());
    const auto* info = sorvik::bridge::find_command(name);
    ASSERT_NE(info, nullptr);
    const auto checked = sorvik::bridge::check_arguments(*info, args);
    EXPECT_TRUE(checked.has_value()) << checked.error().message;
  }
}

TEST(Dispatch, ListSerialPortsPutsExtraPortsFirst) {
  Context context;
  // demo:1 stands before demo:0 on purpose: the given order must be kept, not sorted.
  context.extra_ports = {{"demo:1", "demo:1 (Demo-Stick)"}, {"demo:0", "demo:0 (Zweiter)"}};
  const CallResult result = dispatch(context, "list_serial_ports", Json::object());
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // Asserted first, because the next checks read elements 0 and 1.
  ASSERT_GE(result->size(), 2U);
  // Comparing the dumped text also fixes the member order, port_name before label. The raw string
  // needs the delimiter j because the label ends in a bracket followed by a quote, which would
  // otherwise close it.
  EXPECT_EQ((*result)[0].dump(), R"j({"port_name":"demo:1","label":"demo:1 (Demo-Stick)"})j");
  EXPECT_EQ((*result)[1].dump(), R"j({"port_name":"demo:0","label":"demo:0 (Zweiter)"})j");

  // Asks the system a second time, after the call, so the test relies on no port being plugged in
  // or removed in between.
  const auto system = sorvik::serial::list_serial_ports();
  ASSERT_TRUE(system.has_value()) << system.error();
  ASSERT_EQ(result->size(), 2 + system->size());
  for (std::size_t i = 0; i < system->size(); ++i) {
    const Json expected = {{"port_name", (*system)[i].port_name}, {"label", (*system)[i].label}};
    // The system's ports follow the two extra ones, hence the offset of 2, and keep the order in
    // which the system listing returns them.
    EXPECT_EQ((*result)[2 + i].dump(), expected.dump());
  }
}

// End-to-end runs turn the machine's ports off: what is listed is exactly
// the extra ports, in order, and nothing at all without them.
TEST(Dispatch, ListSerialPortsWithoutSystemPortsListsOnlyTheExtraOnes) {
  const std::vector<std::pair<std::vector<sorvik::serial::PortEntry>, std::string>> cases = {
      {{}, "[]"},
      {{{"/dev/pts/7", "/dev/pts/7"}, {"demo:1", "demo:1 (Demo-Stick)"}},
       R"j([{"port_name":"/dev/pts/7","label":"/dev/pts/7"},{"port_name":"demo:1","label":"demo:1 (Demo-Stick)"}])j"},
  };
  for (const auto& [extra, expected] : cases) {
    SCOPED_TRACE(expected);
    Context context;
    context.extra_ports = extra;
    // With this off, the exact text of the whole list can be expected, whatever devices the
    // machine has.
    context.system_ports = false;
    const CallResult result = dispatch(context, "list_serial_ports", Json::object());
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->dump(), expected);
  }
}

}  // namespace

namespace {

// Each call speaks the language it was made in and names the catalogue
// entry of its refusal; the thread's own language is left as it was.
TEST(Dispatch, AnswersInTheCallsLanguageWithTheMessagesEntry) {
  namespace msg = sorvik::msg;
  // Each row names the message and its catalogue entry, because the entry is the same in every
  // language while the text is not.
  struct Case {
    std::string name;
    Json args;
    msg::Lang lang;
    std::string message;
    msg::Id id;
  };
  // The first two rows make the same call and differ only in language. The limit of 256 is one
  // above the range. import_csv has valid arguments, so the missing platform is what gets refused.
  const std::vector<Case> cases = {
      {"list_accounts", Json::object(), msg::Lang::en, "Invalid argument “port” for list_accounts: missing.",
       msg::Id::invalid_argument},
      {"list_accounts", Json::object(), msg::Lang::de, "Ungültiges Argument „port“ für list_accounts: fehlt.",
       msg::Id::invalid_argument},
      {"set_wipe_limit", Json{{"port", kNoPort}, {"limit", 256}}, msg::Lang::en,
       "Invalid argument “limit” for set_wipe_limit: must be a whole number from 0 to 255.", msg::Id::invalid_argument},
      {"List_accounts", Json::object(), msg::Lang::en, "Unknown command: List_accounts", msg::Id::unknown_command},
      {"import_csv", Json{{"port", kNoPort}}, msg::Lang::en, "No desktop connection available.", msg::Id::no_desktop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The language travels with the call as an option and is not set on the thread beforehand.
    const CallResult result = dispatch(Context{}, c.name, c.args, {.lang = c.lang});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().id, c.id);
    // Checked after each call, so an English one that left its language behind would be noticed at
    // once.
    EXPECT_EQ(msg::language(), msg::Lang::de);
  }
}

}  // namespace
