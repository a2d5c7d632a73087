#pragma once
// The master side of a pseudo-terminal set up like the stick's port (raw, no
// echo), framed into command lines. Every wait on it ends early once stop()
// is called.

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik::sim {

// Used by one thread, except path(), stop() and stopping().
class PseudoTerminal {
 public:
  using Clock = std::chrono::steady_clock;

  [[nodiscard]] static std::expected<std::unique_ptr<PseudoTerminal>, std::string> open();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The slave path a client opens, e.g. /dev/pts/7.
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] bool is_open() const { return master_ >= 0; }
  // Closes the port for good: to a client the device has gone (its path no
  // longer exists).
  void close();

  void stop();
  [[nodiscard]] bool stopping() const { return stopping_.load(); }

  enum class Wake { input, idle, stop };
  // Waits for input, for `until` (none: no limit) or for stop(). `stop` also
  // stands for a failure the terminal cannot go on after.
  [[nodiscard]] Wake wait(std::optional<Clock::time_point> until);
  // The complete lines received so far, without line ends; blank lines are
  // no commands and left out.
  [[nodiscard]] std::vector<std::string> read_lines();
  // Never hangs: if nobody reads for a while the rest is dropped, and later
  // writes do not wait again until one gets through. False if not all went out.
  bool write(std::string_view bytes);
  // Sleeps; true if it was cut short by stop().
  bool sleep(std::chrono::milliseconds d);

 private:
  PseudoTerminal() = default;

  std::string path_;
  int master_ = -1;
  int slave_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::atomic<bool> stopping_{false};
  std::string pending_input_;
  bool output_stalled_ = false;
};

}  // namespace sorvik::sim
