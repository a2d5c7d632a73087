#pragma once
// One exchange with the stick: open the port, write one command line, read
// reply lines up to the end line, close the port.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.hpp"
#include "serial/transport.hpp"

namespace sorvik::serial {

using Lines = std::vector<std::string>;
using Reply = std::expected<Lines, std::string>;

// The German texts of three failures, for code that compares with them;
// the exchange itself says them in the caller's language.
inline const std::string kNoAnswer = msg::text_in(msg::Lang::de, msg::Id::stick_no_answer);
inline const std::string kTimeout = msg::text_in(msg::Lang::de, msg::Id::stick_timeout);
inline const std::string kLineBreakInCommand = msg::text_in(msg::Lang::de, msg::Id::command_has_line_break);

// Longest reply line and whole reply taken from a stick. A full LIST of 256
// accounts is some 10 KB; anything far beyond is a device gone wrong, and
// reading on would only eat memory.
inline constexpr std::size_t kMaxReplyLineBytes = 32 * 1024;
inline constexpr std::size_t kMaxReplyBytes = 1024 * 1024;

// This process's exclusive use of one port. Exchanges on a port never
// overlap: each takes the port for itself unless its caller already holds
// it for several steps (an edit, a backup), and the worker of an exchange
// shares the hold, so a worker the caller gave up on keeps the port until
// it has finished.
class PortHold {
 public:
  explicit PortHold(std::string port);  // waits until the port is free
  ~PortHold();
  PortHold(const PortHold&) = delete;
  PortHold& operator=(const PortHold&) = delete;
  [[nodiscard]] const std::string& port() const { return port_; }

 private:
  std::string port_;
};

struct ExchangeOptions {
  std::chrono::milliseconds read_timeout{3000};  // silence that fails a read
  std::chrono::milliseconds caller_limit{5000};  // what send_command waits at most
  std::chrono::milliseconds settle{50};          // pause after opening the port
  // How long to wait for another program using the port to let go of it.
  std::chrono::milliseconds lock_wait{3000};
  Transport* transport = nullptr;  // null: the termios transport
  // Held by the caller across several exchanges; null: each exchange takes
  // the port for itself.
  std::shared_ptr<const PortHold> hold;
  // The exchange ends here at the latest (the caller has given up by then).
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// `options` holding `port` for several exchanges in a row: unchanged when
// they hold it already, else after waiting for the port to be free.
[[nodiscard]] ExchangeOptions holding_port(const std::string& port, ExchangeOptions options);

// True if the trimmed line ends a reply ("OK", "ERR:…", "VERSION:…", …).
[[nodiscard]] bool is_end_line(std::string_view line);

// Cuts received bytes into reply lines: UTF-8 decoded lossily, trimmed,
// empty lines dropped; stops at the first end line.
class ReplyAssembler {
 public:
  // Feeds bytes as they arrive; returns true once an end line was collected.
  // Bytes after the end line are ignored.
  bool feed(std::string_view bytes);
  // The stream ended: a trailing line without line feed still counts.
  void finish();
  [[nodiscard]] bool complete() const { return complete_; }
  // More than a line or a reply may hold arrived; nothing more is taken.
  [[nodiscard]] bool overflowed() const { return overflowed_; }
  [[nodiscard]] const Lines& lines() const { return lines_; }
  [[nodiscard]] Lines take_lines() { return std::move(lines_); }

 private:
  void add_line(std::string_view raw);
  std::string pending_;
  Lines lines_;
  std::size_t taken_ = 0;
  bool complete_ = false;
  bool overflowed_ = false;
};

// The exchange itself on the calling thread, bounded by the read time-out
// and the deadline, if one is given. Takes no in-process hold; between
// programs the port is locked (flock) for the exchange.
[[nodiscard]] Reply send_command_blocking(const std::string& port, const std::string& command,
                                          const ExchangeOptions& options = {});

// Runs the exchange on a worker thread and waits at most the caller limit
// (5 s) once the port is this caller's; the worker stops at that limit too.
[[nodiscard]] Reply send_command(const std::string& port, const std::string& command,
                                 const ExchangeOptions& options = {});

// Several commands over one opening of the port, each after the reply to
// the one before: the settle pause after opening is paid once. One reply
// per command sent; the first failure is the last reply, and the commands
// after it are never sent.
[[nodiscard]] std::vector<Reply> send_commands_blocking(const std::string& port, std::span<const std::string> commands,
                                                        const ExchangeOptions& options = {});

// The same on a worker thread, with the caller limit for each command.
[[nodiscard]] std::vector<Reply> send_commands(const std::string& port, std::vector<std::string> commands,
                                               const ExchangeOptions& options = {});

// Exchange workers still running (for leak checks in tests and tools).
[[nodiscard]] int running_exchange_workers();

}  // namespace sorvik::serial
