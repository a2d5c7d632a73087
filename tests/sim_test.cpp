// The simulated stick is what every stick test and the demo rely on, so its
// behaviour as a stick is checked here, through the real exchange.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "serial/exchange.hpp"
#include "sim/simulated_stick.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using sorvik::serial::Lines;
using sorvik::serial::send_command;
using sorvik::sim::SimulatedStick;
namespace fs = std::filesystem;

using sorvik::test::TempDir;

// One stick runs the whole script, so the order of steps matters: indices and free slots depend on
// what came before. Replies are compared without line ends, which the exchange has already taken
// off.
TEST(SimulatedStick, BehavesLikeAStick) {
  sorvik::sim::SimOptions options;
  // zeta, Alpha and beta fill the three slots, so voll is refused. The malformed beta before them
  // must not take a slot, or the valid one after it would fail.
  options.max_accounts = 3;
  auto stick = SimulatedStick::start(options);
  ASSERT_TRUE(stick) << stick.error();
  const std::string port = (*stick)->port_path();

  struct Step {
    std::string command;
    Lines reply;
  };
  // DEL:0 frees a slot before the two overlong ADDs, so their length is what gets them refused,
  // not a full stick. LAYOUT:xx and WIPE:99 come before the valid values, and CONF then shows fr
  // and 5.
  const std::vector<Step> script = {
      {"STATUS", {"READY"}},
      {"ADD:zeta;z;pz;0", {"OK"}},
      {"ADD:Alpha;a;pa;1", {"OK"}},
      {"ADD:beta;b;p;b;0", {"ERR:Ungültiges Format"}},  // a semicolon in a field shifts the fields
      {"ADD:beta;b;pb;0", {"OK"}},
      // Sorted without regard to case, renumbered from 0.
      {"LIST", {"ACCOUNT:0;NAME:Alpha;AUTO:1", "ACCOUNT:1;NAME:beta;AUTO:0", "ACCOUNT:2;NAME:zeta;AUTO:0", "LIST_END"}},
      {"ADD:voll;v;pv;0", {"ERR:Speicher voll"}},
      {"DEL:0", {"OK"}},
      {"LIST", {"ACCOUNT:0;NAME:beta;AUTO:0", "ACCOUNT:1;NAME:zeta;AUTO:0", "LIST_END"}},
      {"AUTO:1;1", {"OK"}},
      {"GET:1", {"ACCOUNT:1;NAME:zeta;USER:z;PASS:pz", "GET_END"}},
      {"DEL:7", {"ERR:Ungültiger Index"}},
      {"ADD:" + std::string(32, 'n') + ";u;p;0", {"ERR:Name zu lang"}},
      {"ADD:n;u;" + std::string(64, 'p') + ";0", {"ERR:Passwort zu lang"}},
      {"LAYOUT:xx", {"ERR:Unbekanntes Layout"}},
      {"LAYOUT:fr", {"OK"}},
      {"WIPE:99", {"ERR:Wert außerhalb des Bereichs"}},
      {"WIPE:5", {"OK"}},
      {"CONF",
       {"CONF:VERSION=1.4.2;LAYOUT=fr;WIPE=5;WIPEMIN=3;WIPEMAX=20;MAX=3",
        "LAYOUTS:de=Deutsch;us=English (US);uk=English (UK)", "LAYOUTS:fr=Français;ch=Schweiz (Deutsch);es=Español",
        "CONF_END"}},
      {"VERSION", {"VERSION:1.4.2 ROLLBACK:3"}},
      {"FOO", {"ERR:Unbekannter Befehl"}},
  };
  for (const auto& step : script) {
    // No answer at all ends the test, since there would be no reply to look at; a wrong answer is
    // recorded and the script goes on.
    const auto reply = send_command(port, step.command);
    ASSERT_TRUE(reply) << step.command << ": " << reply.error();
    EXPECT_EQ(*reply, step.reply) << step.command;
  }
  // The getters must agree with what CONF reported over the wire, because other tests read the
  // stick's state through this object.
  EXPECT_EQ((*stick)->layout(), "fr");
  EXPECT_EQ((*stick)->wipe_limit(), 5);
}

TEST(SimulatedStick, RefusesOnlyTheNextMatchingCommand) {
  auto stick = SimulatedStick::start({});
  ASSERT_TRUE(stick) << stick.error();
  const std::string port = (*stick)->port_path();
  sorvik::sim::FaultSpec refuse;
  refuse.mode = sorvik::sim::Fault::refuse;
  // Matched against the start of the command, so STATUS passes without using up the fault and the
  // first ADD meets it.
  refuse.on_prefix = "ADD:";
  // Goes out with "ERR:" in front, as the stick's own refusals do.
  refuse.text = "Name ungültig";
  (*stick)->set_fault(refuse);

  EXPECT_EQ(send_command(port, "STATUS").value(), Lines{"READY"});  // other commands pass
  EXPECT_EQ(send_command(port, "ADD:a;b;c;0").value(), Lines{"ERR:Name ungültig"});
  EXPECT_TRUE((*stick)->accounts().empty());  // refused means not stored
  // The very same command now succeeds, which shows that the fault was spent on the first match.
  EXPECT_EQ(send_command(port, "ADD:a;b;c;0").value(), Lines{"OK"});
  EXPECT_EQ((*stick)->accounts().size(), 1u);
}

TEST(SimulatedStick, UpdatePresentsTheBootLoaderDriveUntilFlashed) {
  // Declared before the stick and so destroyed after it: the drive's folder outlives the object
  // that works in it.
  TempDir drives;
  sorvik::sim::SimOptions options;
  options.drive_root = drives.path().string();
  auto stick = SimulatedStick::start(options);
  ASSERT_TRUE(stick) << stick.error();
  const std::string port = (*stick)->port_path();

  // The stick restarts without answering; its serial side falls silent.
  EXPECT_EQ(send_command(port, "UPDATE").error(), sorvik::serial::kNoAnswer);
  // Looked for without waiting, so the drive has to be there by the time the unanswered UPDATE
  // returns.
  const fs::path drive = drives.path() / "RP2350";
  EXPECT_TRUE(fs::exists(drive / "INFO_UF2.TXT"));
  EXPECT_TRUE((*stick)->in_bootloader());

  // The temporary stream closes at the end of this statement, so the file is complete before the
  // polling starts. 512 bytes is the size of one UF2 block.
  std::ofstream(drive / "firmware.uf2", std::ios::binary) << std::string(512, 'U');
  // The stick notices the file in its own time. Running out of the five seconds merely ends the
  // loop; the check after it is what fails.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while ((*stick)->in_bootloader() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE((*stick)->in_bootloader());
  EXPECT_FALSE(fs::exists(drive));
  // The path taken before the update still works, so a client need not look for a new port.
  EXPECT_EQ(send_command(port, "STATUS").value(), Lines{"READY"});
}

// A vanished stick's path must stay gone while the stick object lives: if a
// pty opened meanwhile (another test in parallel) took its number, a client
// retrying the old path would talk to a different stick.
TEST(SimulatedStick, AVanishedPortsPathIsNeverHandedOnWhileItLives) {
  auto stick = SimulatedStick::start({});
  ASSERT_TRUE(stick) << stick.error();
  const std::string port = (*stick)->port_path();
  sorvik::sim::FaultSpec vanish;
  vanish.mode = sorvik::sim::Fault::vanish;
  vanish.on_prefix = "STATUS";
  (*stick)->set_fault(vanish);
  // To the client, the vanishing looks like plain silence; the next two checks tell it apart from
  // a stick that merely did not answer.
  EXPECT_EQ(send_command(port, "STATUS").error(), sorvik::serial::kNoAnswer);
  ASSERT_TRUE((*stick)->vanished());
  EXPECT_FALSE(fs::exists(port));

  // Started while the first object is still in scope, which is when a released terminal number
  // could be handed out again.
  auto other = SimulatedStick::start({});
  ASSERT_TRUE(other) << other.error();
  EXPECT_NE((*other)->port_path(), port);
  // Must fail on connecting. A reply here would have come from the other stick. Only the start of
  // the message is compared, as the reason after it comes from outside this test.
  const auto retried = send_command(port, "STATUS");
  ASSERT_FALSE(retried);
  EXPECT_TRUE(retried.error().starts_with("Verbindung zu " + port + " fehlgeschlagen: ")) << retried.error();
}

// The state file holds every password: it is its owner's alone, and a link
// planted where the old writer put its temporary file is not written through.
TEST(SimulatedStick, StateFileIsPrivateAndFollowsNoPlantedLink) {
  TempDir dir;
  const fs::path state = dir.path() / "state.json";
  const fs::path elsewhere = dir.path() / "elsewhere";
  std::ofstream(elsewhere) << "unberührt";
  // Planted before the stick starts, so even its first write of the state would meet the link.
  fs::create_symlink(elsewhere, dir.path() / "state.json.tmp");

  sorvik::sim::SimOptions options;
  options.accounts = {{"Bank", "anna", "geheim", false}};
  options.state_file = state.string();
  auto stick = SimulatedStick::start(options);
  ASSERT_TRUE(stick) << stick.error();
  ASSERT_TRUE(send_command((*stick)->port_path(), "STATUS"));

  struct stat info {};
  // lstat does not follow links, so a state file that was itself a link would fail the
  // regular-file check instead of passing on its target's merits.
  ASSERT_EQ(::lstat(state.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // The mask also takes in the set-user-ID, set-group-ID and sticky bits, so nothing beyond owner
  // read and write gets by.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  std::ifstream saved(state);
  // Shows that the state really was written; otherwise the untouched link target would prove
  // nothing.
  EXPECT_EQ(nlohmann::json::parse(saved)["accounts"][0]["password"], "geheim");
  std::ifstream planted(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(planted), {}), "unberührt");
}

// The standalone simulator: port path first, preloaded accounts, state
// file after every command, clean exit on SIGTERM.
TEST(StickSimExecutable, PreloadsAnswersAndWritesItsState) {
  TempDir dir;
  const fs::path accounts = dir.path() / "accounts.json";
  const fs::path state = dir.path() / "state.json";
  // The password holds a semicolon, which ADD would take for a field separator, so preloading is
  // how it gets in. GET must return it unchanged.
  std::ofstream(accounts) << R"({"accounts":[{"name":"Post","username":"p","password":"x;y","auto_type":true}],
                                "layout":"us","set_up":false})";

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // If the exec fails, the child leaves through _exit, which skips the exit handlers and buffered
  // output it inherited from the test program.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::execl(SORVIK_STICK_SIM, SORVIK_STICK_SIM, "--accounts", accounts.c_str(), "--state", state.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* from_sim = ::fdopen(out[0], "r");
  char line[256] = {};
  // Blocks until the simulator has printed its port, so no command is sent too early. The parent
  // has closed its own write end, so a simulator that dies first gives end of file here and not a
  // hang.
  ASSERT_NE(std::fgets(line, sizeof line, from_sim), nullptr);
  std::string port = line;
  // For a line of nothing but newlines the search gives npos, which plus 1 is 0, and the whole
  // string is erased.
  port.erase(port.find_last_not_of('\n') + 1);

  EXPECT_EQ(send_command(port, "STATUS").value(), Lines{"NEW"});
  EXPECT_EQ(send_command(port, "GET:0").value(), (Lines{"ACCOUNT:0;NAME:Post;USER:p;PASS:x;y", "GET_END"}));
  EXPECT_EQ(send_command(port, "ADD:Amt;a;b;0").value(), Lines{"OK"});

  // Read right after the last reply, so the test relies on the state being written by the time OK
  // arrives.
  std::ifstream saved(state);
  const auto json = nlohmann::json::parse(saved);
  EXPECT_EQ(json["layout"], "us");
  ASSERT_EQ(json["accounts"].size(), 2u);
  // Added second but sorted before Post, so the file keeps the stick's order, not the order of
  // arrival.
  EXPECT_EQ(json["accounts"][0]["name"], "Amt");
  EXPECT_EQ(json["commands"], nlohmann::json({"STATUS", "GET:0", "ADD:Amt;a;b;0"}));

  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Death by the signal itself would make WIFEXITED false, so the simulator has to catch SIGTERM
  // and return 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Closed after the wait, so the simulator cannot hit a broken pipe while it is still running.
  std::fclose(from_sim);
}

}  // namespace
