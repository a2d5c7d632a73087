#pragma once
// Which serial ports came and went, for the window's port list. One source
// feeds it: udev's device events where udev runs, otherwise a poll of the
// machine's ports. The paths named with --port are not devices udev knows
// (a relay's pseudo-terminal, a by-id link), so their presence is polled
// either way. A port that appears and may be a stick (USB serial, or a
// named path) is handed on for a STATUS probe; nothing else ever is.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/port_events.hpp"

namespace sorvik::ports {

// A listing: each port's path and whether it sits on USB.
using Snapshot = std::map<std::string, bool>;

// The events that lead from one listing to the next, removals first.
[[nodiscard]] std::vector<platform::PortEvent> diff_ports(const Snapshot& before, const Snapshot& after);

// The named paths that exist, each with its device's identity.
using NamedPresence = std::map<std::string, std::uint64_t>;

// The ports the page should look at again: the list changed; `probe` holds
// the ones that appeared and may be the stick.
struct PortNews {
  std::vector<std::string> probe;
  friend bool operator==(const PortNews&, const PortNews&) = default;
};

// USB serial device nodes (ttyACM, ttyUSB, or any node on USB) and the
// named paths; never a machine's own UART or anything else.
[[nodiscard]] bool worth_probing(const platform::PortEvent& event, const std::vector<std::string>& named);

// The bookkeeping, without threads or clocks: tests drive it directly.
class PortWatch {
 public:
  // `named`: the --port paths; `system`: whether the machine's ports are
  // watched at all (the test build lists only named ports).
  PortWatch(std::vector<std::string> named, bool system);

  // One event from the desktop's source.
  [[nodiscard]] std::optional<PortNews> on_event(const platform::PortEvent& event);
  // One poll: the named paths that exist now, each with the identity of the
  // device it leads to (a stick replaced between two polls is a new one),
  // and, when no event source serves the machine's ports, their listing.
  // The first poll only takes stock.
  [[nodiscard]] std::optional<PortNews> on_poll(const NamedPresence& named_present,
                                                const std::optional<Snapshot>& system);

  [[nodiscard]] const std::vector<std::string>& named() const { return named_; }
  [[nodiscard]] bool system() const { return system_; }

 private:
  void add(const platform::PortEvent& event, PortNews& news) const;

  std::vector<std::string> named_;
  bool system_;
  bool stocked_ = false;
  NamedPresence named_seen_;
  Snapshot system_seen_;
};

// What the poll looks at; the real machine by default.
struct PollProbes {
  // The identity of the device `path` leads to; nothing when it is missing.
  std::function<std::optional<std::uint64_t>(const std::string&)> device;
  std::function<std::optional<Snapshot>()> list_system;
};
[[nodiscard]] PollProbes machine_probes();

// The watch at work: a thread polls every `interval` (the named paths; the
// machine's ports too unless `events_serve_system`), desktop events come in
// through `event`. `on_news` is called on either thread, never for the
// same change twice.
class PortWatcher {
 public:
  using NewsFn = std::function<void(const PortNews&)>;
  static constexpr std::chrono::milliseconds kNamedInterval{500};
  static constexpr std::chrono::milliseconds kSystemInterval{1000};

  PortWatcher(PortWatch watch, bool events_serve_system, NewsFn on_news, PollProbes probes = machine_probes(),
              std::chrono::milliseconds named_interval = kNamedInterval,
              std::chrono::milliseconds system_interval = kSystemInterval);
  ~PortWatcher();
  PortWatcher(const PortWatcher&) = delete;
  PortWatcher& operator=(const PortWatcher&) = delete;

  void event(const platform::PortEvent& event);

 private:
  void poll_loop(std::stop_token stop);

  PortWatch watch_;
  bool events_serve_system_;
  NewsFn on_news_;
  PollProbes probes_;
  std::chrono::milliseconds named_interval_;
  std::chrono::milliseconds system_interval_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

}  // namespace sorvik::ports
