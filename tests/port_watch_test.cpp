// The port watch: which changes reach the page and which ports it probes,
// fed through its seam (events and polls), then the watcher's own thread.
#include "lib/port_watch.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/udev_port_events.hpp"

namespace {

using sorvik::platform::PortEvent;
using sorvik::ports::NamedPresence;
using sorvik::ports::PortNews;
using sorvik::ports::PortWatch;
using sorvik::ports::PortWatcher;
using sorvik::ports::Snapshot;
using Kind = PortEvent::Kind;

const std::vector<std::string> kNamed = {"/tmp/sorvik-test/stick"};
// The named path, leading to one device or another.
const sorvik::ports::NamedPresence kFirst = {{kNamed[0], 7}};
const sorvik::ports::NamedPresence kSecond = {{kNamed[0], 8}};

TEST(PortWatch, DiffNamesRemovalsBeforeAdditions) {
  const Snapshot before = {{"/dev/ttyS0", false}, {"/dev/ttyACM0", true}};
  const Snapshot after = {{"/dev/ttyS0", false}, {"/dev/ttyACM1", true}, {"/dev/ttyUSB0", true}};
  const std::vector<PortEvent> want = {
      {Kind::removed, "/dev/ttyACM0", true}, {Kind::added, "/dev/ttyACM1", true}, {Kind::added, "/dev/ttyUSB0", true}};
  EXPECT_EQ(sorvik::ports::diff_ports(before, after), want);
  EXPECT_TRUE(sorvik::ports::diff_ports(after, after).empty());
}

TEST(PortWatch, OnlyUsbSerialPortsAndNamedPathsAreProbed) {
  struct Case {
    PortEvent event;
    bool probed;
  };
  const Case cases[] = {
      {{Kind::added, "/dev/ttyACM0", false}, true},  // by name, even without udev's word on the bus
      {{Kind::added, "/dev/ttyUSB3", false}, true},
      {{Kind::added, "/dev/ttyXRUSB0", true}, true},  // any node on USB
      {{Kind::added, "/tmp/sorvik-test/stick", false}, true},
      {{Kind::added, "/dev/ttyS0", false}, false},  // the machine's own UART
      {{Kind::added, "/dev/ttyAMA0", false}, false},
      {{Kind::added, "/dev/rfcomm0", false}, false},
      {{Kind::added, "/dev/tty5", false}, false},
      {{Kind::removed, "/dev/ttyACM0", true}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorvik::ports::worth_probing(c.event, kNamed), c.probed) << c.event.path;
  }
}

TEST(PortWatch, DesktopEventsTellThePageAndProbeTheStick) {
  PortWatch watch(kNamed, true);
  EXPECT_EQ(watch.on_event({Kind::added, "/dev/ttyACM0", true}), PortNews{{"/dev/ttyACM0"}});
  // A UART coming or any port going changes the list, probing nothing.
  EXPECT_EQ(watch.on_event({Kind::added, "/dev/ttyS1", false}), PortNews{});
  EXPECT_EQ(watch.on_event({Kind::removed, "/dev/ttyACM0", true}), PortNews{});
  // Named paths are the poll's: an event for one would be told twice.
  EXPECT_EQ(watch.on_event({Kind::added, kNamed[0], false}), std::nullopt);
}

TEST(PortWatch, WithoutTheMachinesPortsNothingButNamedPathsIsHeard) {
  PortWatch watch(kNamed, false);
  EXPECT_EQ(watch.on_event({Kind::added, "/dev/ttyACM0", true}), std::nullopt);
  EXPECT_EQ(watch.on_poll({}, Snapshot{{"/dev/ttyS0", false}}), std::nullopt);  // stock
  EXPECT_EQ(watch.on_poll({}, Snapshot{{"/dev/ttyS0", false}, {"/dev/ttyACM0", true}}), std::nullopt);
  EXPECT_EQ(watch.on_poll(kFirst, std::nullopt), PortNews{kNamed});
}

TEST(PortWatch, PollsTakeStockFirstThenReportEachChangeOnce) {
  PortWatch watch(kNamed, true);
  // What is there at start the page lists itself.
  EXPECT_EQ(watch.on_poll(kFirst, Snapshot{{"/dev/ttyS0", false}}), std::nullopt);
  EXPECT_EQ(watch.on_poll(kFirst, Snapshot{{"/dev/ttyS0", false}}), std::nullopt);
  // The named path goes (a pseudo-terminal's stick stopped) and comes back.
  EXPECT_EQ(watch.on_poll({}, std::nullopt), PortNews{});
  EXPECT_EQ(watch.on_poll({}, std::nullopt), std::nullopt);
  EXPECT_EQ(watch.on_poll(kFirst, std::nullopt), PortNews{kNamed});
  // Another stick behind the same path between two polls is a new one.
  EXPECT_EQ(watch.on_poll(kSecond, std::nullopt), PortNews{kNamed});
  // A round without the machine's listing keeps what it knew.
  EXPECT_EQ(watch.on_poll(kSecond, std::nullopt), std::nullopt);
  EXPECT_EQ(watch.on_poll(kSecond, Snapshot{{"/dev/ttyS0", false}, {"/dev/ttyACM0", true}}),
            PortNews{{"/dev/ttyACM0"}});
  EXPECT_EQ(watch.on_poll(kSecond, Snapshot{{"/dev/ttyACM0", true}}), PortNews{});
  // A named path the machine lists too is reported once, as the named one.
  EXPECT_EQ(watch.on_poll({}, Snapshot{{"/dev/ttyACM0", true}, {kNamed[0], false}}), PortNews{});
}

// The watcher's thread against scripted probes: the named path appears,
// a USB port is plugged in, an event arrives from the desktop.
TEST(PortWatcher, ItsThreadReportsWhatThePollsFind) {
  std::mutex mutex;
  bool present = false;
  Snapshot system = {{"/dev/ttyS0", false}};
  std::vector<PortNews> heard;
  std::atomic<int> listings = 0;
  sorvik::ports::PollProbes probes{[&](const std::string&) -> std::optional<std::uint64_t> {
                                     const std::lock_guard lock(mutex);
                                     if (!present) return std::nullopt;
                                     return 7;
                                   },
                                   [&]() -> std::optional<Snapshot> {
                                     const std::lock_guard lock(mutex);
                                     ++listings;
                                     return system;
                                   }};
  const auto wait_for = [&](std::size_t count) {
    for (int i = 0; i < 500; ++i) {
      {
        const std::lock_guard lock(mutex);
        if (heard.size() >= count) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  PortWatcher watcher(
      PortWatch(kNamed, true), false,
      [&](const PortNews& news) {
        const std::lock_guard lock(mutex);
        heard.push_back(news);
      },
      probes, std::chrono::milliseconds(5), std::chrono::milliseconds(5));
  while (listings < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  {
    const std::lock_guard lock(mutex);
    present = true;
  }
  ASSERT_TRUE(wait_for(1));
  {
    const std::lock_guard lock(mutex);
    system["/dev/ttyACM0"] = true;
  }
  ASSERT_TRUE(wait_for(2));
  watcher.event({Kind::added, "/dev/ttyUSB0", true});
  const std::lock_guard lock(mutex);
  const std::vector<PortNews> want = {PortNews{kNamed}, PortNews{{"/dev/ttyACM0"}}, PortNews{{"/dev/ttyUSB0"}}};
  EXPECT_EQ(heard, want);
}

TEST(UdevPortEvents, NoSourceWhereUdevDoesNotRun) {
  EXPECT_FALSE(sorvik::platform::udev_runs("/nonexistent/udev/control"));
  EXPECT_EQ(sorvik::platform::udev_port_events([](const PortEvent&) {}, "/nonexistent/udev/control"), nullptr);
}

// udev's own events: a synthetic "add" for a tty the machine has, heard
// through GUdev. Needs a running udev and the right to trigger it.
TEST(UdevPortEvents, HearsUdevsTtyEvents) {
  if (!sorvik::platform::udev_runs()) GTEST_SKIP() << "udev does not run here; the poll serves instead";
  if (::geteuid() != 0 || std::system("command -v udevadm > /dev/null") != 0) {
    GTEST_SKIP() << "triggering a udev event needs root and udevadm";
  }
  std::vector<PortEvent> heard;
  auto source = sorvik::platform::udev_port_events([&](const PortEvent& event) { heard.push_back(event); });
  ASSERT_NE(source, nullptr);
  if (std::system("udevadm trigger --action=add --subsystem-match=tty --sysname-match=ttyS0") != 0) {
    GTEST_SKIP() << "udevadm could not trigger an event for ttyS0";
  }
  for (int i = 0; i < 500 && heard.empty(); ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front().kind, Kind::added);
  EXPECT_EQ(heard.front().path, "/dev/ttyS0");
  EXPECT_FALSE(heard.front().usb);
}

}  // namespace
