// Several talkers on one port: the window's command thread and its task
// pool, and other programs. Every exchange must get its own reply, and a
// multi-step run must see the stick as nobody else changes it meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup.hpp"
#include "backup/backup_file.hpp"
#include "backup/backup_run.hpp"
#include "base/files.hpp"
#include "import/csv.hpp"
#include "platform/scripted_platform.hpp"
#include "serial/accounts.hpp"
#include "serial/exchange.hpp"
#include "sim/simulated_stick.hpp"
#include "support/stick.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace {

using sorvik::serial::AccountEntry;
using sorvik::sim::SimAccount;

std::vector<SimAccount> numbered(int count) {
  std::vector<SimAccount> accounts;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    accounts.push_back({"Konto " + n, "user" + n, "pw-" + n, i % 2 == 0});
  }
  return accounts;
}

std::vector<AccountEntry> listed_as(const std::vector<SimAccount>& accounts) {
  std::vector<AccountEntry> entries;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    entries.push_back({static_cast<std::uint8_t>(i), accounts[i].name, accounts[i].auto_type});
  }
  return entries;
}

// Lists over and over until told to stop; counts lists that fail or that
// show the stick in a state it should never be seen in.
class ListingLoop {
 public:
  using Check = std::function<bool(const std::vector<AccountEntry>&)>;
  ListingLoop(const std::string& port, Check check)
      : thread_([this, port, check = std::move(check)] {
          while (!stop_) {
            const auto listed = sorvik::serial::list_accounts(port);
            ++lists_;
            if (!listed || !check(*listed)) ++wrong_;
          }
        }) {}
  ~ListingLoop() { finish(); }
  ListingLoop(const ListingLoop&) = delete;
  ListingLoop& operator=(const ListingLoop&) = delete;
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int lists() const { return lists_; }
  int wrong() const { return wrong_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> lists_{0};
  std::atomic<int> wrong_{0};
  std::thread thread_;
};

TEST(PortSharing, BackupExportWhileAnotherThreadLists) {
  auto stick = sorvik::test::start_stick(numbered(12));
  ASSERT_NE(stick, nullptr);
  sorvik::test::TempDir dir{"sorvik-sharing"};
  const std::string file = (dir.path() / "backup.json").string();
  sorvik::platform::ScriptedPlatform platform;
  platform.queue_dialog_answer(file);

  const auto before = listed_as(stick->accounts());
  ListingLoop lists(stick->port_path(), [&before](const auto& listed) { return listed == before; });
  const auto written = sorvik::backup::export_backup(platform, stick->port_path(), "Wolke-Trommel-Garten-58", {});
  lists.finish();

  ASSERT_TRUE(written) << written.error();
  EXPECT_GT(lists.lists(), 0);
  EXPECT_EQ(lists.wrong(), 0);
  const auto text = sorvik::files::read_whole_file(file);
  ASSERT_TRUE(text) << text.error();
  const auto record = sorvik::backup::parse_record(*text);
  ASSERT_TRUE(record) << record.error();
  const auto entries = sorvik::backup::decrypt_entries(*record, "Wolke-Trommel-Garten-58");
  ASSERT_TRUE(entries) << entries.error();
  const auto stored = stick->accounts();  // in the stick's order
  ASSERT_EQ(entries->size(), stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ((*entries)[i].name, stored[i].name);
    EXPECT_EQ((*entries)[i].username, stored[i].username);
    EXPECT_EQ((*entries)[i].password, stored[i].password);
  }
}

TEST(PortSharing, CsvImportAndEditWhileAnotherThreadLists) {
  auto stick = sorvik::test::start_stick(numbered(3));
  ASSERT_NE(stick, nullptr);
  sorvik::test::TempDir dir{"sorvik-sharing"};
  const std::string file = (dir.path() / "import.csv").string();
  std::string csv;
  for (int i = 0; i < 20; ++i) csv += "Neu " + std::to_string(i) + ";u;p" + std::to_string(i) + "\n";
  std::ofstream(file) << csv;
  sorvik::platform::ScriptedPlatform platform;
  platform.queue_dialog_answer(file);

  // A run holds the port from its first to its last step: nobody sees the
  // stick half imported or an account missing in the middle of an edit.
  ListingLoop lists(stick->port_path(), [](const auto& listed) { return listed.size() == 3 || listed.size() == 23; });
  const auto imported = sorvik::csv::import_csv(platform, stick->port_path());
  // An edit's DEL reply taken by another exchange would lose the account.
  const auto edited = sorvik::serial::edit_account(stick->port_path(), 0, {"Geändert", "u", "p"}, false);
  lists.finish();

  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->uebernommen, 20U);
  for (const auto& zeile : imported->zeilen) EXPECT_TRUE(zeile.ok) << zeile.zeile << ": " << zeile.meldung;
  EXPECT_TRUE(edited) << edited.error();
  EXPECT_EQ(stick->accounts().size(), 23U);
  EXPECT_EQ(lists.wrong(), 0);
}

// Other programs: each exchange locks the opened port, and one that finds
// it locked waits its turn instead of flushing away the other's reply.
TEST(PortSharing, ParallelProgramsEachGetTheirOwnReply) {
  auto stick = sorvik::test::start_stick(numbered(4));
  ASSERT_NE(stick, nullptr);
  const std::string port = stick->port_path();
  posix_spawn_file_actions_t quiet;
  ::posix_spawn_file_actions_init(&quiet);
  ::posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 12; ++i) {
    const char* argv[] = {SORVIK_CLI, "--port", port.c_str(), "status", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, SORVIK_CLI, &quiet, nullptr, const_cast<char**>(argv), environ), 0);
    children.push_back(pid);
  }
  ::posix_spawn_file_actions_destroy(&quiet);
  int succeeded = 0;
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++succeeded;
  }
  EXPECT_EQ(succeeded, 12);

  // The same from threads that bypass this program's own turn-taking, as
  // separate programs would: each asks for a different account.
  std::atomic<int> right{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&right, &port, i] {
      for (int round = 0; round < 4; ++round) {
        const auto reply = sorvik::serial::send_command_blocking(port, "GET:" + std::to_string(i));
        if (reply && !reply->empty() && reply->front().starts_with("ACCOUNT:" + std::to_string(i) + ";")) {
          ++right;
        }
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(right.load(), 16);
}

}  // namespace
