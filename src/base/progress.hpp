#pragma once
// How far a long run has got, for a caller that shows it (the CLI's status
// line, the window's progress dialog). The runs report; they never wait for or depend on the listener.

#include <cstddef>
#include <functional>
#include <string_view>

namespace sorvik::progress {

enum class Phase {
  accounts_read,      // backup: one account read from the stick
  accounts_written,   // restore: one entry sent to the stick
  lines,              // CSV import: one line of the file dealt with
  restarting,         // flash: the stick is told to restart into its boot loader
  waiting_for_drive,  // flash: waiting for the boot loader's drive
  copying,            // flash: the file is copied onto the drive
};

struct Progress {
  Phase phase;
  std::size_t done = 0;   // steps finished in this phase
  std::size_t total = 0;  // 0: the phase is not counted (the flash phases)
  friend bool operator==(const Progress&, const Progress&) = default;
};

// The phase's name as the page receives it.
[[nodiscard]] constexpr std::string_view phase_name(Phase phase) {
  switch (phase) {
    case Phase::accounts_read: return "accounts_read";
    case Phase::accounts_written: return "accounts_written";
    case Phase::lines: return "lines";
    case Phase::restarting: return "restarting";
    case Phase::waiting_for_drive: return "waiting_for_drive";
    case Phase::copying: return "copying";
  }
  return "";
}

using ProgressFn = std::function<void(const Progress&)>;

// Tells `listener`, if there is one.
inline void report(const ProgressFn& listener, const Progress& progress) {
  if (listener) listener(progress);
}

}  // namespace sorvik::progress
