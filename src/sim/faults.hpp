#pragma once
// Misbehaviour on request, for tests: the faults waiting for the commands
// they apply to.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik::sim {

// A fault applies to the next command whose line starts with `on_prefix`
// (any command when empty); with `once` it is cleared after it fired.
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
  flood,              // bytes without any line end, as fast as the port takes them, for `duration`
};

struct FaultSpec {
  Fault mode = Fault::none;
  std::string on_prefix;
  bool once = true;
  std::chrono::milliseconds interval{1000};
  std::chrono::milliseconds duration{8000};
  std::string text;
};

// Filled by the test's thread, drained by the simulator's.
class FaultQueue {
 public:
  // Replaces every pending fault by this one.
  void set(FaultSpec fault);
  void add(FaultSpec fault);
  void clear();
  // The first pending fault whose prefix matches the line; a `once` fault is
  // used up by this.
  [[nodiscard]] std::optional<FaultSpec> take(std::string_view line);

 private:
  std::mutex mu_;
  std::vector<FaultSpec> pending_;
};

}  // namespace sorvik::sim
