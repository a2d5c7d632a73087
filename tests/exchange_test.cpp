// The exchange against the simulated stick over a pseudo-terminal: the same
// termios code path a real stick takes. The time limits are the shipped ones.
#include "serial/exchange.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "sim/simulated_stick.hpp"
#include "support/stick.hpp"

namespace {

using namespace std::chrono_literals;
using sorvik::serial::kNoAnswer;
using sorvik::serial::kTimeout;
using sorvik::serial::Lines;
using sorvik::serial::send_command;
using sorvik::sim::Fault;
using sorvik::sim::FaultSpec;
using sorvik::sim::SimulatedStick;

int open_fd_count() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

// Abandoned workers finish by themselves; give them time to do so.
bool wait_for_workers(std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (sorvik::serial::running_exchange_workers() > 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stick = sorvik::test::start_stick({{"bank", "anna", "geheim;1", false}, {"Arzt", "a.b", "pw", true}});
    ASSERT_NE(stick, nullptr);
    port = stick->port_path();
  }
  void TearDown() override { EXPECT_TRUE(wait_for_workers(15s)); }

  std::unique_ptr<SimulatedStick> stick;
  std::string port;
};

TEST_F(ExchangeTest, CollectsReplyLinesUpToTheEndLine) {
  struct Case {
    std::string command;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"STATUS", {"READY"}},
      // Sorted without regard to case; CRLF line ends are trimmed.
      {"LIST", {"ACCOUNT:0;NAME:Arzt;AUTO:1", "ACCOUNT:1;NAME:bank;AUTO:0", "LIST_END"}},
      {"GET:1", {"ACCOUNT:1;NAME:bank;USER:anna;PASS:geheim;1", "GET_END"}},
      {"VERSION", {"VERSION:1.4.2 ROLLBACK:3"}},
      {"GET:9", {"ERR:Ungültiger Index"}},  // a refusal is still a successful exchange
  };
  for (const auto& c : cases) {
    const auto reply = send_command(port, c.command);
    ASSERT_TRUE(reply) << c.command << ": " << reply.error();
    EXPECT_EQ(*reply, c.expected) << c.command;
  }
  const std::vector<std::string> sent = {"STATUS", "LIST", "GET:1", "VERSION", "GET:9"};
  EXPECT_EQ(stick->command_log(), sent);
}

struct FailureCase {
  const char* name;
  FaultSpec fault;
  std::string command;
  std::string_view message;
  double min_seconds;
  double max_seconds;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ExchangeFailureTest : public ExchangeTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ExchangeFailureTest, ReportsTheMessageWithinItsLimit) {
  const FailureCase& c = GetParam();
  stick->set_fault(c.fault);
  const auto start = std::chrono::steady_clock::now();
  const auto reply = send_command(port, c.command);
  const double elapsed = seconds_since(start);
  ASSERT_FALSE(reply) << "lines: " << testing::PrintToString(*reply);
  EXPECT_EQ(reply.error(), c.message);
  EXPECT_GE(elapsed, c.min_seconds);
  EXPECT_LT(elapsed, c.max_seconds);
}

FaultSpec fault(Fault mode, std::chrono::milliseconds interval = 1000ms, std::chrono::milliseconds duration = 8000ms) {
  FaultSpec spec;
  spec.mode = mode;
  spec.interval = interval;
  spec.duration = duration;
  return spec;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ExchangeFailureTest,
    ::testing::Values(
        // Not in APP mode: nothing at all, the 3 s read time-out ends it.
        FailureCase{"silent", fault(Fault::silent), "STATUS", kNoAnswer, 2.9, 4.5},
        FailureCase{"blank_then_silent", fault(Fault::blank_then_silent), "STATUS", kNoAnswer, 2.9, 4.5},
        // Lines already received are discarded, not returned.
        FailureCase{"lines_then_silent", fault(Fault::lines_then_silent), "LIST", kNoAnswer, 2.9, 4.5},
        // Lines keep coming, so no read ever times out: the caller's 5 s limit ends it.
        FailureCase{"endless_lines", fault(Fault::endless_lines, 1000ms, 6000ms), "LIST", kTimeout, 4.9, 6.0},
        // Three lines 1.8 s apart: each read succeeds, the whole reply ends after 5 s.
        FailureCase{"slow_reply_after_limit", fault(Fault::slow_reply, 1800ms), "LIST", kTimeout, 4.9, 6.0},
        // The device disappears: a failed read, not a partial success.
        FailureCase{"vanish_mid_reply", fault(Fault::vanish_mid_reply), "LIST", kNoAnswer, 0.0, 2.0},
        FailureCase{"vanish", fault(Fault::vanish), "STATUS", kNoAnswer, 0.0, 2.0}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(ExchangeTest, SlowReplyThatEndsBeforeTheLimitSucceeds) {
  stick->set_fault(fault(Fault::slow_reply, 1500ms));  // three lines, done after 4.5 s
  const auto reply = send_command(port, "LIST");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->size(), 3u);
  EXPECT_EQ(reply->back(), "LIST_END");
}

TEST(ExchangePort, UnusablePortNamesFailAtOnceWithTheConnectionMessage) {
  struct Case {
    std::string port;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"/dev/sorvik-no-such-port", "No such file or directory"},
      {"", "No such file or directory"},
      {"/dev/null", "Inappropriate ioctl for device"},  // not a serial port
      {"/", "Is a directory"},
      {std::string("/dev/null\0/../ttyS0", 19), "Invalid argument"},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const auto reply = send_command(c.port, "STATUS");
    ASSERT_FALSE(reply) << c.port;
    EXPECT_EQ(reply.error(), "Verbindung zu " + c.port + " fehlgeschlagen: " + c.detail);
    EXPECT_LT(seconds_since(start), 1.0) << c.port;
  }
}

TEST_F(ExchangeTest, InvalidUtf8ArrivesAsReplacementCharacters) {
  stick->set_fault(fault(Fault::invalid_utf8));  // Latin-1 "Café \xFF" before the list
  const auto reply = send_command(port, "LIST");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->front(), "ACCOUNT:7;NAME:Caf\uFFFD \uFFFD;AUTO:0");
  EXPECT_EQ(reply->back(), "LIST_END");
}

TEST_F(ExchangeTest, LateReplyToAnEarlierCommandIsDiscarded) {
  // The stick answers STATUS only after the exchange gave up (3 s without a
  // byte). Its "READY" then waits in the port for the next opener, which
  // would otherwise take it as the reply to its own command.
  stick->set_fault(fault(Fault::slow_reply, 3500ms));
  const auto first = send_command(port, "STATUS");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), kNoAnswer);
  std::this_thread::sleep_for(800ms);  // the late "READY" has arrived by now

  const auto second = send_command(port, "VERSION");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, Lines{"VERSION:1.4.2 ROLLBACK:3"});
}

TEST_F(ExchangeTest, LineBreakInACommandIsNeverSent) {
  for (const std::string command : {"LAYOUT:de\nDEL:0", "ADD:a;b;c\r;0"}) {
    const auto reply = send_command(port, command);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), sorvik::serial::kLineBreakInCommand);
  }
  EXPECT_TRUE(stick->command_log().empty());
  EXPECT_EQ(stick->accounts().size(), 2u);
}

TEST(ExchangeWrite, DeviceThatTakesNothingFailsTheWriteInsteadOfHanging) {
  // A pseudo-terminal whose other side never reads: once its buffers are
  // full, a blocking write would wait forever and keep the port open.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string port = ::ptsname(master);
  const int fds_before = open_fd_count();

  const auto start = std::chrono::steady_clock::now();
  const auto reply = sorvik::serial::send_command_blocking(port, "ADD:" + std::string(1 << 20, 'x'));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Senden an den Stick fehlgeschlagen: Connection timed out");
  EXPECT_LT(seconds_since(start), 4.5);
  EXPECT_EQ(open_fd_count(), fds_before);
  ::close(master);
}

// A terminal given as the port by mistake (`--port /dev/tty`) must not be
// left raw, without echo and Ctrl-C: the exchange puts back what it found.
TEST(ExchangePort, PutsBackTheSettingsItFoundOnThePort) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string port = ::ptsname(master);
  // Held open throughout, as a shell holds its terminal; never read.
  const int held = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(held, &before), 0);
  ASSERT_EQ(before.c_lflag & (ECHO | ICANON | ISIG), static_cast<tcflag_t>(ECHO | ICANON | ISIG))
      << "a new pseudo-terminal starts cooked";

  // The device's side: answers once the command line has arrived.
  std::thread device([master] {
    std::string received;
    while (received.find('\n') == std::string::npos) {
      pollfd pfd{master, POLLIN, 0};
      if (::poll(&pfd, 1, 10000) <= 0) return;  // the exchange gave up; the test reports it
      char buffer[64];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) return;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    [[maybe_unused]] const auto written = ::write(master, "READY\n", 6);
  });
  const auto reply = sorvik::serial::send_command_blocking(port, "STATUS");
  device.join();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, Lines{"READY"});

  termios after{};
  ASSERT_EQ(::tcgetattr(held, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
  EXPECT_EQ(::cfgetispeed(&after), ::cfgetispeed(&before));
  EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
  ::close(held);
  ::close(master);
}

TEST_F(ExchangeTest, AbandonedWorkerClosesItsPortAndEnds) {
  const int fds_before = open_fd_count();
  stick->set_fault(fault(Fault::endless_lines, 1000ms, 5500ms));
  const auto reply = send_command(port, "LIST");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), kTimeout);
  ASSERT_TRUE(wait_for_workers(10s));
  EXPECT_EQ(open_fd_count(), fds_before);

  // The port is usable again at once (a line the stick was still sending
  // may come first).
  const auto next = send_command(port, "STATUS");
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->back(), "READY");
}

// A worker reads no further than its caller waits: the endless reply would
// otherwise keep it (and its growing reply) alive for 30 s.
TEST_F(ExchangeTest, ExchangeStopsReadingAtItsDeadline) {
  stick->set_fault(fault(Fault::endless_lines, 100ms, 30000ms));
  sorvik::serial::ExchangeOptions options;
  options.deadline = std::chrono::steady_clock::now() + 800ms;
  const auto reply = sorvik::serial::send_command_blocking(port, "LIST", options);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), kTimeout);
}

// Bytes without a line end, far more than any reply: the exchange gives up
// on the size alone, long before the caller's limit.
TEST_F(ExchangeTest, FloodWithoutLineEndEndsAsTimeoutWithBoundedMemory) {
  FaultSpec flood = fault(Fault::flood, 1000ms, 4000ms);
  stick->set_fault(flood);
  sorvik::serial::ExchangeOptions options;
  options.caller_limit = 60s;
  const auto reply = send_command(port, "LIST", options);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), kTimeout);
}

TEST_F(ExchangeTest, ManyOpenCloseCyclesLeakNothing) {
  const int fds_before = open_fd_count();
  for (int i = 0; i < 40; ++i) {
    const auto reply = send_command(port, "STATUS");
    ASSERT_TRUE(reply) << "cycle " << i << ": " << reply.error();
    ASSERT_EQ(*reply, Lines{"READY"});
  }
  ASSERT_TRUE(wait_for_workers(5s));
  EXPECT_EQ(open_fd_count(), fds_before);
}

TEST(ExchangeConcurrency, SticksOnSeparatePortsAnswerInParallel) {
  // Workers, channels and the worker count are shared state: several callers
  // at once must neither race (ThreadSanitizer run) nor mix up replies.
  std::vector<std::unique_ptr<SimulatedStick>> sticks;
  for (int i = 0; i < 4; ++i) {
    sorvik::sim::SimOptions options;
    options.version = "9." + std::to_string(i);
    sticks.push_back(sorvik::test::start_stick(std::move(options)));
    ASSERT_NE(sticks.back(), nullptr);
  }
  std::atomic<int> matching{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&matching, i, port = sticks[static_cast<std::size_t>(i)]->port_path()] {
      for (int round = 0; round < 5; ++round) {
        const auto reply = send_command(port, "VERSION");
        if (reply && *reply == Lines{"VERSION:9." + std::to_string(i) + " ROLLBACK:3"}) ++matching;
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(matching.load(), 20);
  EXPECT_TRUE(wait_for_workers(5s));
}

}  // namespace
