// Start-up's command line, with a window that only records what it was
// handed.
#include "lib/run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/messages.hpp"

namespace {

using sorvik::serial::PortEntry;

struct Handed {
  std::vector<PortEntry> ports;
  std::vector<std::string> drive_roots;
  std::vector<std::string> words;
};

std::optional<Handed> handed;

constexpr int kWindowStatus = 7;

// The ports as the page's port list shows them, the machine's own left out.
std::vector<PortEntry> listed_ports(sorvik::bridge::Context context) {
  context.system_ports = false;
  std::vector<PortEntry> out;
  const auto listed = sorvik::bridge::dispatch(context, "list_serial_ports", sorvik::bridge::Json::object());
  if (!listed) return out;
  for (const auto& entry : *listed) out.push_back({entry.at("port_name"), entry.at("label")});
  return out;
}

int record_window(sorvik::bridge::Context context, const std::vector<std::string>& words) {
  handed = Handed{listed_ports(context), context.drive_roots, words};
  return kWindowStatus;
}

struct Started {
  int status;
  std::string err;
};

// The window's own lines follow the environment's language; these cases
// read them in German unless they say otherwise.
Started start(std::vector<std::string> args, const char* lc_all = "de_DE.UTF-8") {
  args.insert(args.begin(), "pc_app");
  const char* was = std::getenv("LC_ALL");
  const std::optional<std::string> previous = was ? std::optional<std::string>(was) : std::nullopt;
  setenv("LC_ALL", lc_all, 1);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  handed.reset();
  testing::internal::CaptureStderr();
  const int status = sorvik::run(static_cast<int>(args.size()), argv.data(), {+[] {}, record_window});
  if (previous) {
    setenv("LC_ALL", previous->c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  // The rest of this test program expects the default.
  sorvik::msg::set_process_language(sorvik::msg::Lang::de);
  return {status, testing::internal::GetCapturedStderr()};
}

std::vector<std::string> names(const std::vector<PortEntry>& ports) {
  std::vector<std::string> out;
  for (const auto& port : ports) out.push_back(port.port_name);
  return out;
}

// Ports the system does not list (a relay's pseudo-terminal, a by-id link)
// come first, named by their path, whether they exist yet or not.
TEST(Run, PortsComeFirstInTheirOrderLabelledWithTheirPath) {
  const auto started = start({"--port", "/dev/serial/by-id/usb-Sorvik-if00", "--port", "/dev/sorvik-test-kein-port"});
  ASSERT_EQ(started.status, kWindowStatus) << started.err;
  ASSERT_TRUE(handed);
  ASSERT_EQ(handed->ports.size(), 2U);
  for (const auto& port : handed->ports) EXPECT_EQ(port.label, port.port_name);
  EXPECT_EQ(names(handed->ports),
            (std::vector<std::string>{"/dev/serial/by-id/usb-Sorvik-if00", "/dev/sorvik-test-kein-port"}));
  EXPECT_TRUE(handed->words.empty());
}

TEST(Run, DemoPortAndDriveFollowTheGivenOnes) {
  const auto started = start({"--port", "/dev/pts/91", "--demo", "--drive-root", "/mnt/usb", "--port", "/dev/pts/92"});
  ASSERT_EQ(started.status, kWindowStatus) << started.err;
  ASSERT_TRUE(handed);
  ASSERT_EQ(handed->ports.size(), 3U);
  EXPECT_EQ(handed->ports[0].port_name, "/dev/pts/91");
  EXPECT_EQ(handed->ports[1].port_name, "/dev/pts/92");
  EXPECT_NE(handed->ports[2].label.find("Demo"), std::string::npos) << handed->ports[2].label;
  ASSERT_EQ(handed->drive_roots.size(), 2U);
  EXPECT_EQ(handed->drive_roots[0], "/mnt/usb");
  EXPECT_TRUE(handed->words.empty());
}

// Without --demo the window's build decides about --drive-root (the shipped
// one refuses it), so start-up hands it on in place of using it.
TEST(Run, DriveRootWithoutDemoGoesToTheWindow) {
  const auto started = start({"--automation", "--drive-root", "/mnt/usb", "--port", "/dev/pts/91"});
  ASSERT_EQ(started.status, kWindowStatus) << started.err;
  ASSERT_TRUE(handed);
  EXPECT_TRUE(handed->drive_roots.empty());
  EXPECT_EQ(handed->words, (std::vector<std::string>{"--automation", "--drive-root", "/mnt/usb"}));
  EXPECT_EQ(names(handed->ports), std::vector<std::string>{"/dev/pts/91"});
}

TEST(Run, OptionWithoutItsValueEndsBeforeTheWindow) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--port"}, "Sorvik: --port braucht einen Wert.\n"},
      {{"--port", "/dev/pts/91", "--demo", "--port"}, "Sorvik: --port braucht einen Wert.\n"},
      {{"--demo", "--drive-root"}, "Sorvik: --drive-root braucht einen Wert.\n"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const auto started = start(args);
    EXPECT_EQ(started.status, 2);
    EXPECT_EQ(started.err, message);
    EXPECT_FALSE(handed);
  }
}

// The page is handed port names as JSON text, which cannot carry bytes that
// are not UTF-8: such a port ends start-up as a usage error, its name shown
// with those bytes and any controls escaped. Other non-ASCII names are fine.
TEST(Run, PortNameThatIsNotUtf8IsRefusedBeforeTheWindow) {
  const std::string refused = "Sorvik: Der Portname ist kein gültiges UTF-8: ";
  const std::string hint =
      "\nDas Fenster kann nur Ports mit UTF-8-Namen verwenden; sorvik-cli --port nimmt jeden Namen.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;  // empty: the window opens
  };
  const std::vector<Case> cases = {
      {{"--port", "/dev/pts/b\xff\x9b.json"}, refused + "/dev/pts/b\\xff\\x9b.json" + hint},
      {{"--port", "/dev/ttyACM0", "--demo", "--port", "/dev/Stick-\xC3\xA4\xC3"}, refused + "/dev/Stick-ä\\xc3" + hint},
      {{"--port", "/dev/x\xC2\x9B\x1b[2J\xE2\x82"}, refused + "/dev/x\\xc2\\x9b\\x1b[2J\\xe2\\x82" + hint},
      {{"--port", "/dev/serial/by-id/usb-Stick-ä-€"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto started = start(c.args);
    if (c.err.empty()) {
      EXPECT_EQ(started.status, kWindowStatus) << started.err;
      EXPECT_TRUE(handed);
    } else {
      EXPECT_EQ(started.status, 2);
      EXPECT_EQ(started.err, c.err);
      EXPECT_FALSE(handed);
    }
  }
}

}  // namespace

// Outside a German environment the same refusal reads in English; the
// variables' values decide, whether or not such a locale is installed.
TEST(Run, StartUpSpeaksTheEnvironmentsLanguage) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"de_DE.UTF-8", "Sorvik: --port braucht einen Wert.\n"},
      {"C.UTF-8", "Sorvik: --port needs a value.\n"},
      {"en_GB.UTF-8", "Sorvik: --port needs a value.\n"},
  };
  for (const auto& [lc_all, message] : cases) {
    SCOPED_TRACE(lc_all);
    const auto started = start({"--port"}, lc_all);
    EXPECT_EQ(started.status, 2);
    EXPECT_EQ(started.err, message);
  }
}
