#pragma once
// The command bridge: the named commands the page may call, their
// argument decoding and result shapes. Window, CLI and tests all call
// `dispatch`; nothing here depends on GTK or WebKit.

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/messages.hpp"
#include "base/prepared_runs.hpp"
#include "base/progress.hpp"
#include "firmware/firmware.hpp"
#include "import/plan.hpp"
#include "lib/update_watch.hpp"
#include "platform/platform.hpp"
#include "serial/ports.hpp"

namespace sorvik::bridge {

using Json = nlohmann::ordered_json;

// sync: runs to completion inside the call, one after another;
// task: runs on a background task and answers when it ends.
enum class Mode { sync, task };

enum class ErrorKind {
  unknown_command,  // the name is not in the table
  argument,         // a missing or ill-typed argument; nothing was run
  operation,        // the operation's own message
};

struct CallError {
  ErrorKind kind;
  std::string message;
  // The catalogue entry the message was made from, for code that must
  // recognise it (a cancelled dialog); nothing for a text of no entry.
  std::optional<msg::Id> id{};
  friend bool operator==(const CallError&, const CallError&) = default;
};

using CallResult = std::expected<Json, CallError>;

// What a command body gets besides its JSON arguments.
// Work one command prepared for the next (an import's plan, a chosen and
// checked firmware file), behind a handle.
using PreparedRun = std::variant<csv::ImportPlan, firmware::FirmwareFile>;
using PreparedStore = PreparedRuns<PreparedRun>;
// Long enough to read a preview of a full stick, short enough that the
// rows and their passwords do not linger.
inline constexpr std::chrono::minutes kPreparedLifetime{10};

struct Context {
  Context() = default;
  // The two settings every caller has; the rest are set by name.
  Context(platform::Platform* desktop, std::vector<serial::PortEntry> ports = {})
      : platform(desktop), extra_ports(std::move(ports)) {}

  platform::Platform* platform = nullptr;      // dialogs, clipboard, URL opener
  std::vector<serial::PortEntry> extra_ports;  // listed first (--port, the demo stick)
  // The demo stick's port, listed after the extra ports with a label in
  // each call's language. Empty: no demo.
  std::string demo_port;
  // Off: only the extra ports are listed. End-to-end runs must never reach
  // a port of the machine (a console on /dev/ttyS0).
  bool system_ports = true;
  // Searched for the boot loader's drive before the usual places (the demo
  // stick's drive, --drive-root).
  std::vector<std::string> drive_roots;
  std::string update_base_url;  // empty: the vendor's server the program was built with
  std::string update_ca_file;   // empty: the client's default certificates
  // Shared by copies of the context: a plan made by one call is taken by a later one.
  std::shared_ptr<PreparedStore> prepared = std::make_shared<PreparedStore>(kPreparedLifetime);
  // The names read before a firmware update, compared with the next list.
  std::shared_ptr<UpdateWatch> update_watch = std::make_shared<UpdateWatch>();
};

// What one call brings besides its arguments: who asks, in which language,
// and who listens.
struct CallOptions {
  // The language of every message the call makes.
  msg::Lang lang = msg::language();
  // Hears how far the long runs have got (export_backup, import_backup,
  // import_csv, flash_firmware), on the thread that runs them. Empty: nobody
  // listens.
  progress::ProgressFn progress{};
  // Asked to stop: backup, restore and import end between two accounts or
  // lines and report what was done.
  std::stop_token stop{};
};

enum class ArgType {
  string,            // any JSON string
  u8,                // a JSON integer from 0 to 255
  boolean,           // true or false
  optional_string,   // a string, null or absent
  optional_boolean,  // true, false, null or absent (false)
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

struct CommandInfo {
  std::string_view name;
  Mode mode;
  std::span<const ArgSpec> args;  // in the order they are checked
  // Uses dialogs, the clipboard or the URL opener: refused without a platform.
  bool needs_desktop = false;
  // Its arguments or its answer can hold a password: whoever held the
  // request or the reply wipes them once the command is done.
  bool carries_secret = false;
  // Reaches outside the machine (the browser, the network): from the window
  // it runs only on the user's own click or key press, one run per action;
  // otherwise it is refused with this message. Nothing: no such rule.
  std::optional<msg::Id> user_action_refusal{};
};

// The table, in the page's order.
[[nodiscard]] std::span<const CommandInfo> commands();

// Exact, case-sensitive look-up; nothing for a name not in the table.
[[nodiscard]] const CommandInfo* find_command(std::string_view name);
[[nodiscard]] std::optional<Mode> command_mode(std::string_view name);

// Checks the arguments against the command's table row without running
// anything: the first missing or ill-typed one is the error.
[[nodiscard]] std::expected<void, CallError> check_arguments(const CommandInfo& command, const Json& args);

// Decodes the arguments and runs the command on the calling thread. The
// caller chooses the thread by `command_mode`.
[[nodiscard]] CallResult dispatch(const Context& context, std::string_view name, const Json& args,
                                  const CallOptions& call = {});

// Overwrites every string inside `value` (keys excepted) with zero bytes,
// for requests and replies of commands that carry a secret.
void wipe_strings(Json& value);

// The shell's message for a name that no handler serves.
[[nodiscard]] std::string unknown_command_message(std::string_view name);

}  // namespace sorvik::bridge
