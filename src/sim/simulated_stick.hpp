#pragma once
// A simulated stick on the master side of a pseudo-terminal. It speaks the
// stick's whole command table, so the application and the tests talk to it
// through the real termios code path. Used by the tests, the benchmarks,
// the standalone `sorvik-stick-sim` and the demo mode.

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sorvik::sim {

struct SimAccount {
  std::string name;
  std::string username;
  std::string password;
  bool auto_type = false;
  friend bool operator==(const SimAccount&, const SimAccount&) = default;
};

struct LayoutDef {
  std::string id;
  std::string label;
};

// Misbehaviour for tests. A fault applies to the next command whose line
// starts with `on_prefix` (any command when empty); with `once` it is
// cleared after it fired.
enum class Fault {
  none,
  silent,             // not in APP mode: reads the command, answers nothing
  blank_then_silent,  // a few blank lines, then nothing
  lines_then_silent,  // two data lines without end line, then nothing
  endless_lines,      // data lines every 100 ms without end line, for `duration`
  invalid_utf8,       // an extra reply line carrying `text` (default: Latin-1 bytes) before the normal reply
  vanish,             // the device disappears before answering (the PTY is closed)
  vanish_mid_reply,   // the first part of the reply, then the device disappears
  slow_reply,         // the normal reply, each line preceded by a pause of `interval`
  refuse,             // answers "ERR:{text}" instead of carrying the command out
};

struct FaultSpec {
  Fault mode = Fault::none;
  std::string on_prefix;
  bool once = true;
  std::chrono::milliseconds interval{1000};
  std::chrono::milliseconds duration{8000};
  std::string text;
};

struct SimOptions {
  std::vector<SimAccount> accounts;
  bool set_up = true;  // STATUS answers READY, else NEW
  std::size_t max_accounts = 256;
  std::string version = "1.4.2";
  std::uint32_t rollback = 3;
  std::string layout = "de";
  std::vector<LayoutDef> layouts;  // empty: a built-in set of several layouts
  int wipe_limit = 10;
  int wipe_min = 3;
  int wipe_max = 20;
  std::string drive_root;  // where UPDATE presents its boot-loader drive; empty: none
  std::string state_file;  // JSON state written after every command; empty: none
};

class SimulatedStick {
 public:
  // Creates the PTY and starts answering on a thread of its own.
  [[nodiscard]] static std::expected<std::unique_ptr<SimulatedStick>, std::string> start(SimOptions options);
  ~SimulatedStick();
  SimulatedStick(const SimulatedStick&) = delete;
  SimulatedStick& operator=(const SimulatedStick&) = delete;

  // The slave path to open, e.g. /dev/pts/7.
  [[nodiscard]] const std::string& port_path() const;

  // Replaces every pending fault by this one.
  void set_fault(FaultSpec fault);
  // Queues a further fault; the first pending fault whose prefix matches a
  // command applies to it.
  void add_fault(FaultSpec fault);
  void clear_fault();

  // Command lines received so far, in order, without line feed.
  [[nodiscard]] std::vector<std::string> command_log() const;
  void clear_command_log();
  [[nodiscard]] std::vector<SimAccount> accounts() const;  // in the stick's order
  [[nodiscard]] std::string layout() const;
  [[nodiscard]] int wipe_limit() const;
  [[nodiscard]] bool in_bootloader() const;
  [[nodiscard]] bool vanished() const;
  // accounts, layout, wipe limit, command log, boot-loader state
  [[nodiscard]] nlohmann::json state_json() const;

  struct Impl;

 private:
  explicit SimulatedStick(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Reads {"accounts":[{"name","username","password","auto_type"}], "layout",
// "wipe_limit", "set_up"} into options (missing members keep their values).
[[nodiscard]] std::expected<void, std::string> load_options_json(const std::string& path, SimOptions& options);

// A handful of sample accounts for the demo mode.
[[nodiscard]] std::vector<SimAccount> demo_accounts();

}  // namespace sorvik::sim
