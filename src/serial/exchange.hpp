#pragma once
// One exchange with the stick: open the port, write one command line, read
// reply lines up to the end line, close the port.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "serial/transport.hpp"

namespace sorvik::serial {

using Lines = std::vector<std::string>;
using Reply = std::expected<Lines, std::string>;

inline constexpr std::string_view kNoAnswer = "Keine Antwort vom Stick. Befindet er sich im APP-Modus?";
inline constexpr std::string_view kTimeout =
    "Keine Antwort vom Stick (Zeitüberschreitung). Befindet er sich im APP-Modus?";
inline constexpr std::string_view kLineBreakInCommand =
    "Der Befehl enthält einen Zeilenumbruch und wird nicht an den Stick gesendet.";

struct ExchangeOptions {
  std::chrono::milliseconds read_timeout{3000};  // silence that fails a read
  std::chrono::milliseconds caller_limit{5000};  // what send_command waits at most
  std::chrono::milliseconds settle{50};          // pause after opening the port
  Transport* transport = nullptr;                // null: the termios transport
};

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
  [[nodiscard]] const Lines& lines() const { return lines_; }
  [[nodiscard]] Lines take_lines() { return std::move(lines_); }

 private:
  void add_line(std::string_view raw);
  std::string pending_;
  Lines lines_;
  bool complete_ = false;
};

// The exchange itself on the calling thread, bounded only by the read time-out.
[[nodiscard]] Reply send_command_blocking(const std::string& port, const std::string& command,
                                          const ExchangeOptions& options = {});

// Runs the exchange on a worker thread and waits at most the caller limit
// (5 s); a worker left behind finishes and closes its port by itself.
[[nodiscard]] Reply send_command(const std::string& port, const std::string& command,
                                 const ExchangeOptions& options = {});

// Exchange workers still running (for leak checks in tests and tools).
[[nodiscard]] int running_exchange_workers();

}  // namespace sorvik::serial
