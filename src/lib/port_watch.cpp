/*
 * Turns listings and device events into news of ports that came or went, with the paths to probe.
 * PortWatch keeps what was last seen and compares each poll with it; PortWatcher runs the polls on
 * its own thread and passes desktop events through the same PortWatch under one mutex. Named paths
 * are reported by the poll alone, so the two sources do not announce the same change. News goes to
 * the callback after the mutex is released.
 */
#include "lib/port_watch.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string_view>

#include "serial/ports.hpp"

namespace sorvik::ports {
namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool usb_serial_name(std::string_view path) {
  // Only the last path component counts: "/dev/ttyUSB0" gives "ttyUSB0" and matches, "/dev/ttyS0"
  // does not. A path without a slash is taken whole.
  const auto slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return base.starts_with("ttyACM") || base.starts_with("ttyUSB");
}

// The events from one listing to the next, removals first. An entry whose
// value `replaced` the one before counts as gone and new again; `usb` tells
// an entry's bus from its value.
template <class Value, class Replaced, class Usb>
void append_changes(std::vector<platform::PortEvent>& events, const std::map<std::string, Value>& before,
                    const std::map<std::string, Value>& after, Replaced replaced, Usb usb) {
  const auto gone_from = [&](const std::map<std::string, Value>& other, const std::string& path, const Value& value) {
    const auto found = other.find(path);
    return found == other.end() || replaced(found->second, value);
  };
  for (const auto& [path, value] : before) {
    if (gone_from(after, path, value)) events.push_back({platform::PortEvent::Kind::removed, path, usb(value)});
  }
  for (const auto& [path, value] : after) {
    if (gone_from(before, path, value)) events.push_back({platform::PortEvent::Kind::added, path, usb(value)});
  }
}

}  // namespace

std::vector<platform::PortEvent> diff_ports(const Snapshot& before, const Snapshot& after) {
  std::vector<platform::PortEvent> events;
  // Paths alone decide here: a port whose USB flag changes between two listings gives no event.
  append_changes(
      events, before, after, [](bool, bool) { return false; }, [](bool usb) { return usb; });
  return events;
}

bool worth_probing(const platform::PortEvent& event, const std::vector<std::string>& named) {
  // A removed port can't answer a probe, so its news carries no path.
  if (event.kind != platform::PortEvent::Kind::added) return false;
  return contains(named, event.path) || event.usb || usb_serial_name(event.path);
}

PortWatch::PortWatch(std::vector<std::string> named, bool system) : named_(std::move(named)), system_(system) {}

void PortWatch::add(const platform::PortEvent& event, PortNews& news) const {
  if (worth_probing(event, named_) && !contains(news.probe, event.path)) news.probe.push_back(event.path);
}

std::optional<PortNews> PortWatch::on_event(const platform::PortEvent& event) {
  // A named path is watched by its presence alone; the test build never
  // looks at the machine's devices.
  if (!system_ || contains(named_, event.path)) return std::nullopt;
  PortNews news;
  add(event, news);
  return news;
}

std::optional<PortNews> PortWatch::on_poll(const NamedPresence& named_present, const std::optional<Snapshot>& system) {
  NamedPresence named_now;
  for (const auto& [path, device] : named_present) {
    if (contains(named_, path)) named_now[path] = device;
  }
  // Starting from the last listing means that a poll without one, whether it failed or was not
  // due, compares equal and reports no machine port as gone.
  Snapshot system_now = system_seen_;
  if (system_ && system) {
    system_now.clear();
    // A named path the machine lists too is the named one's business.
    for (const auto& [path, usb] : *system) {
      if (!contains(named_, path)) system_now[path] = usb;
    }
  }
  // A named path that leads to another device than before is a new one.
  std::vector<platform::PortEvent> events;
  // The USB flag is false because a named path is worth probing by its name alone. If its identity
  // goes from 7 to 9, it gives a removal and then an addition, and the path lands in the probe
  // list once.
  append_changes(events, named_seen_, named_now, std::not_equal_to<>(), [](std::uint64_t) { return false; });
  const auto system_events = diff_ports(system_seen_, system_now);
  events.insert(events.end(), system_events.begin(), system_events.end());
  // Both states are stored before the first-poll check below, so the first poll becomes the
  // baseline for the second.
  named_seen_ = std::move(named_now);
  system_seen_ = std::move(system_now);
  // What is there at start was listed by the page itself.
  if (!stocked_) {
    stocked_ = true;
    return std::nullopt;
  }
  if (events.empty()) return std::nullopt;
  PortNews news;
  for (const auto& event : events) add(event, news);
  return news;
}

PollProbes machine_probes() {
  return {
      [](const std::string& path) -> std::optional<std::uint64_t> {
        // Follows links: a link to a pseudo-terminal that is gone is missing.
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return std::nullopt;
        // Mixes the device number with the low 32 bits of the inode: device 0x8803 with inode 5
        // gives 0x500008803. A node made anew under the same path and number still reads as
        // another device when its inode differs there.
        return static_cast<std::uint64_t>(info.st_rdev) ^ (static_cast<std::uint64_t>(info.st_ino) << 32);
      },
      []() -> std::optional<Snapshot> {
        auto listed = serial::list_port_infos();
        if (!listed) return std::nullopt;  // a failed listing changes nothing
        Snapshot snapshot;
        for (const auto& info : *listed) snapshot[info.name] = info.usb;
        return snapshot;
      },
  };
}

PortWatcher::PortWatcher(PortWatch watch, bool events_serve_system, NewsFn on_news, PollProbes probes,
                         std::chrono::milliseconds named_interval, std::chrono::milliseconds system_interval)
    : watch_(std::move(watch)),
      events_serve_system_(events_serve_system),
      on_news_(std::move(on_news)),
      probes_(std::move(probes)),
      named_interval_(named_interval),
      system_interval_(system_interval) {
  // Started in the body, once the members that the loop reads are set.
  thread_ = std::jthread([this](std::stop_token stop) { poll_loop(std::move(stop)); });
}

PortWatcher::~PortWatcher() {
  // The stop request ends the wait in the loop early. The join comes from the destructor of
  // thread_, which is declared last and so destroyed first, while the mutex, probes and callback
  // still exist.
  thread_.request_stop();
  wake_.notify_all();
}

void PortWatcher::event(const platform::PortEvent& event) {
  std::optional<PortNews> news;
  {
    const std::lock_guard lock(mutex_);
    news = watch_.on_event(event);
  }
  // Called without the mutex, so a slow callback does not hold up the poll's bookkeeping and may
  // itself call event. The poll thread can be in the callback at the same moment.
  if (news) on_news_(*news);
}

void PortWatcher::poll_loop(std::stop_token stop) {
  // The flag and the named paths are read without the mutex because neither changes after
  // construction.
  const bool poll_system = watch_.system() && !events_serve_system_;
  auto next_system = std::chrono::steady_clock::now();
  while (!stop.stop_requested()) {
    NamedPresence present;
    for (const auto& path : watch_.named()) {
      // Probing happens outside the mutex, so a slow device look-up does not block event.
      if (const auto device = probes_.device(path)) present[path] = *device;
    }
    std::optional<Snapshot> system;
    const auto now = std::chrono::steady_clock::now();
    // Checked once per round, so the machine's ports are listed in the first round and then at the
    // first round after the interval has passed: with 500 and 1000 ms, about every second round.
    if (poll_system && now >= next_system) {
      system = probes_.list_system();
      next_system = now + system_interval_;
    }
    std::optional<PortNews> news;
    {
      std::unique_lock lock(mutex_);
      news = watch_.on_poll(present, system);
    }
    if (news) on_news_(*news);
    std::unique_lock lock(mutex_);
    // The predicate is constantly false, so only the timeout or a stop request ends the wait.
    wake_.wait_for(lock, stop, named_interval_, [] { return false; });
  }
}

}  // namespace sorvik::ports
