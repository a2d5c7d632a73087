// Processes that are interrupted: what they leave behind. Each case runs
// in a child process, so that the signal can take its full effect.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/run.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

// Waits for `done`, failing the test after a generous limit rather than hanging.
template <typename Done>
bool wait_for(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool echo_on(int tty) {
  termios settings{};
  return ::tcgetattr(tty, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

struct Interrupt {
  const char* name;
  int signal;
  char key;  // typed on the terminal; 0: sent with kill()
};

// The hidden password prompt of sorvik-cli on a pseudo-terminal, ended by a
// signal while echo is off: afterwards the terminal echoes again, and the
// process still ends by that signal. With core files allowed, the SIGQUIT
// case also shows that the process writes none.
TEST(HiddenPrompt, EndingSignalsGiveTheTerminalBack) {
  const Interrupt cases[] = {
      {"Ctrl-C", SIGINT, '\x03'},
      {"Ctrl-\\", SIGQUIT, '\x1c'},
      {"SIGTERM", SIGTERM, 0},
      {"SIGHUP", SIGHUP, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const sorvik::test::TempDir cwd("sorvik-prompt");
    int master = -1;
    int tty = -1;
    ASSERT_EQ(::openpty(&master, &tty, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(echo_on(tty));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(master);
      const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
      ::setrlimit(RLIMIT_CORE, &unlimited);
      if (::chdir(cwd.path().c_str()) != 0 || ::login_tty(tty) != 0) ::_exit(120);
      // backup asks for its password before it needs a stick.
      ::execl(SORVIK_CLI, SORVIK_CLI, "backup", "--out", "x.json", static_cast<char*>(nullptr));
      ::_exit(121);
    }
    const bool muted = wait_for([&] { return !echo_on(tty); });
    EXPECT_TRUE(muted) << "the prompt never switched echo off";
    if (c.key != 0) {
      ASSERT_EQ(::write(master, &c.key, 1), 1);
    } else {
      ::kill(child, c.signal);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_TRUE(echo_on(tty));
    ::close(master);
    ::close(tty);
  }
}

// run() with a window that only reports and then waits to be interrupted.
int g_report = -1;

void no_environment() {}

int report_and_wait(sorvik::bridge::Context context, const std::vector<std::string>&) {
  const std::string report = context.drive_roots.back() + '\n' + std::to_string(::prctl(PR_GET_DUMPABLE)) + '\n';
  if (::write(g_report, report.data(), report.size()) != static_cast<ssize_t>(report.size())) return 3;
  for (;;) ::pause();
}

struct Report {
  std::string demo_folder;
  std::string dumpable;
};

// Starts `pc_app --demo` with the waiting window in a child; the child's pid
// and what its window reported.
std::pair<pid_t, Report> start_demo() {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {-1, {}};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    g_report = pipe_ends[1];
    char name[] = "pc_app";
    char demo[] = "--demo";
    char* argv[] = {name, demo, nullptr};
    ::_exit(sorvik::run(2, argv, {no_environment, report_and_wait}));
  }
  ::close(pipe_ends[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
    if (std::ranges::count(text, '\n') == 2) break;
  }
  ::close(pipe_ends[0]);
  const auto first = text.find('\n');
  if (first == std::string::npos) return {child, {}};
  return {child, {text.substr(0, first), text.substr(first + 1, text.size() - first - 2)}};
}

TEST(DemoRun, InterruptedDemoLeavesNoFolderBehind) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    const auto [child, report] = start_demo();
    ASSERT_GT(child, 0);
    ASSERT_FALSE(report.demo_folder.empty()) << "the window reported nothing";
    EXPECT_TRUE(std::filesystem::is_directory(report.demo_folder));
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_FALSE(std::filesystem::exists(report.demo_folder)) << report.demo_folder;
    std::error_code ignored;
    std::filesystem::remove_all(report.demo_folder, ignored);
  }
}

TEST(DemoRun, TheProcessCannotBeDumped) {
  const auto [child, report] = start_demo();
  ASSERT_GT(child, 0);
  EXPECT_EQ(report.dumpable, "0");
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::error_code ignored;
  std::filesystem::remove_all(report.demo_folder, ignored);
}

}  // namespace
