/*
 * Checks how calls by name travel through the command runner: submit takes a name, JSON arguments
 * and a callback, and the callback gets either a JSON value or an error message. Calls wait in
 * separate lanes, and the tests tell these apart by blocking one of them inside a platform hook
 * and watching whether the others still answer. Such a test first waits until the blocking call
 * has really started, then submits the rest, and finally releases it. The platform is declared
 * before the runner, which keeps a pointer to it.
 */
#include "lib/command_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/scripted_platform.hpp"
#include "support/stick.hpp"

namespace {

using sorvik::CommandReply;
using sorvik::CommandRunner;
using sorvik::bridge::Context;
using sorvik::bridge::Json;
using sorvik::platform::ScriptedPlatform;

// An upper limit that turns a hang into a failure. A passing test does not wait it out.
constexpr auto kWait = std::chrono::seconds(10);

// Runs one call through the runner and waits for its reply.
CommandReply call(CommandRunner& runner, const std::string& name, Json args) {
  // The callback refers to a promise on this stack frame. get() below returns only after the reply
  // has come, even past the time limit, so a late callback still finds the promise alive.
  std::promise<CommandReply> promise;
  auto future = promise.get_future();
  runner.submit(name, std::move(args), [&promise](CommandReply reply) { promise.set_value(std::move(reply)); });
  EXPECT_EQ(future.wait_for(kWait), std::future_status::ready) << name << " never settled";
  return future.get();
}

// The order of the members matters: they are destroyed in reverse, so the runner is gone before
// the platform it points to.
struct Fixture {
  ScriptedPlatform platform;
  CommandRunner runner{Context{&platform, {}}};
};

TEST(CommandRunner, NamesOutsideTheTableAreRefusedByTheShell) {
  Fixture f;
  // Names must match exactly; letter case and a blank at the end both count.
  for (const std::string name : {"List_serial_ports", "LIST_SERIAL_PORTS", "list_serial_ports ", "", "öffnen"}) {
    const auto reply = call(f.runner, name, Json::object());
    ASSERT_FALSE(reply) << name;
    EXPECT_EQ(reply.error().message, sorvik::bridge::unknown_command_message(name));
  }
}

TEST(CommandRunner, ArgumentErrorsNameKeyAndCommandAndRunNothing) {
  struct Case {
    const char* name;
    Json args;
    const char* key;
  };
  // A required key given as null counts as missing, "Expected" does not stand in for "expected",
  // and an optional key such as fileName is still refused when its type is wrong.
  const Case cases[] = {
      {"open_url", Json::object(), "url"},
      {"open_url", Json{{"url", nullptr}}, "url"},
      {"copy_to_clipboard", Json{{"text", 5}}, "text"},
      {"clear_clipboard_if", Json{{"Expected", "x"}}, "expected"},
      // A task command reads its arguments inside the task.
      {"check_for_updates", Json{{"firmwareVersion", "1.0"}}, "appVersion"},
      {"export_backup", Json{{"port", "p"}, {"password", "pw"}, {"fileName", 5}}, "fileName"},
  };
  for (const auto& c : cases) {
    Fixture f;
    // A known text, so that a copy or a clear that ran in spite of the bad arguments would show.
    f.platform.set_clipboard(std::string("unberührt"));
    const auto reply = call(f.runner, c.name, c.args);
    ASSERT_FALSE(reply) << c.name;
    EXPECT_NE(reply.error().message.find(c.key), std::string::npos) << reply.error().message;
    EXPECT_NE(reply.error().message.find(c.name), std::string::npos) << reply.error().message;
    EXPECT_TRUE(f.platform.opened_uris().empty());
    EXPECT_EQ(f.platform.clipboard(), ScriptedPlatform::ClipboardContent(std::string("unberührt")));
  }
}

TEST(CommandRunner, OptionalKeyNullAndAbsentAreTheSame) {
  Fixture f;
  const Json absent = {{"port", "/dev/sorvik-test-kein-port"}, {"password", "pw"}};
  Json null_name = absent;
  null_name["fileName"] = nullptr;
  const auto a = call(f.runner, "export_backup", absent);
  const auto b = call(f.runner, "export_backup", null_name);
  EXPECT_EQ(a, b);
  // The port does not exist, so an error is fine here, as long as it is not a complaint about the
  // arguments.
  if (!a) {
    EXPECT_EQ(a.error().message.find("Ungültig"), std::string::npos) << a.error().message;
  }
}

TEST(CommandRunner, RepliesAreJsonValuesOrBareMessages) {
  Fixture f;
  const auto copied = call(f.runner, "copy_to_clipboard", Json{{"text", "pw"}});
  ASSERT_TRUE(copied);
  EXPECT_TRUE(copied->is_null()) << copied->dump();  // null, not {}

  // Relies on the copy above: the clipboard holds "pw", which is why the answer is true.
  const auto cleared = call(f.runner, "clear_clipboard_if", Json{{"expected", "pw"}});
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, Json(true));

  const auto refused = call(f.runner, "open_url", Json{{"url", "http://x"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Nur https-Adressen werden geöffnet.");
}

// Records which thread ran each address; the first one lingers so that a
// runner with more than one sync thread would overtake it.
class ThreadRecordingPlatform final : public sorvik::platform::ScriptedPlatform {
 public:
  // Guards `seen`, which the runner's thread fills and the test's thread reads.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::thread::id>> seen;
  // Can be set only once, since a second set_value throws. A test may therefore submit just one
  // address that ends in /0 per platform.
  std::promise<void> first_started;
  std::promise<void> release_first;
  // Taken from release_first, so it has to be declared after it: members are initialised in the
  // order of their declaration.
  std::shared_future<void> first_released = release_first.get_future().share();

  ThreadRecordingPlatform() {
    on_open_uri([this](const std::string& uri) {
      if (uri.ends_with("/0")) {
        first_started.set_value();
        first_released.wait();
      }
      // Locked only after the wait, so the blocked call does not keep others from recording. The
      // entry for /0 is therefore written after its release, and a second thread would get /1 in
      // ahead of it.
      std::lock_guard lock(mutex);
      seen.emplace_back(uri, std::this_thread::get_id());
    });
  }
};

TEST(CommandRunner, SyncCommandsRunInArrivalOrderOnOneThreadOffTheCaller) {
  ThreadRecordingPlatform platform;
  CommandRunner runner(Context{&platform, {}});
  // The first one runs and blocks; a full lane waits behind it.
  constexpr int kCalls = 1 + static_cast<int>(CommandRunner::kMaxQueued);
  std::vector<std::future<CommandReply>> replies;
  // Created at full size and never grown, because the callbacks refer to its elements while the
  // loop is still submitting.
  std::vector<std::promise<CommandReply>> promises(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    replies.push_back(promises[i].get_future());
    runner.submit("open_url", Json{{"url", "https://x/" + std::to_string(i)}},
                  [&promises, i](CommandReply reply) { promises[i].set_value(std::move(reply)); });
    // Without this wait the first call could still be sitting in the queue and take one of the
    // kMaxQueued places, and the last call would be refused.
    if (i == 0) platform.first_started.get_future().wait();
  }
  // A task command is not held up by the blocked sync queue.
  const auto task = call(runner, "check_for_updates", Json::object());
  EXPECT_FALSE(task);
  platform.release_first.set_value();
  for (auto& reply : replies) {
    ASSERT_EQ(reply.wait_for(kWait), std::future_status::ready);
    EXPECT_TRUE(reply.get());
  }
  std::lock_guard lock(platform.mutex);
  ASSERT_EQ(platform.seen.size(), static_cast<std::size_t>(kCalls));
  std::set<std::thread::id> threads;
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(platform.seen[i].first, "https://x/" + std::to_string(i));
    threads.insert(platform.seen[i].second);
  }
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

// A script that queues calls without end for a port that stays silent must
// not hold up the stick for hours: beyond the bound a call is refused at
// once, on the caller's thread, and the lane takes calls again once it has
// room.
TEST(CommandRunner, AFullLaneRefusesAtOnce) {
  ThreadRecordingPlatform platform;
  CommandRunner runner(Context{&platform, {}});
  std::vector<std::promise<CommandReply>> promises(1 + CommandRunner::kMaxQueued);
  for (std::size_t i = 0; i < promises.size(); ++i) {
    runner.submit("open_url", Json{{"url", "https://x/" + std::to_string(i)}},
                  [&promises, i](CommandReply reply) { promises[i].set_value(std::move(reply)); });
    if (i == 0) platform.first_started.get_future().wait();
  }
  std::optional<CommandReply> refused;
  std::thread::id refused_on;
  // The callback writes to plain locals without a lock. That works because a refusal is delivered
  // inside submit, on this thread.
  runner.submit("copy_to_clipboard", Json{{"text", "geheim"}}, [&](CommandReply reply) {
    refused = std::move(reply);
    refused_on = std::this_thread::get_id();
  });
  ASSERT_TRUE(refused.has_value()) << "a call to a full lane must be answered at once";
  ASSERT_FALSE(refused->has_value());
  EXPECT_EQ(refused->error().message, CommandRunner::queue_full_message());
  EXPECT_EQ(refused_on, std::this_thread::get_id());
  // The platform started without text, so this shows that the refused copy never ran.
  EXPECT_TRUE(std::holds_alternative<ScriptedPlatform::NotText>(platform.clipboard()));

  // Other lanes are not affected; the full one drains and takes calls again.
  auto stick = sorvik::test::start_stick({{"Bank", "anna", "b4nk!", false}});
  ASSERT_NE(stick, nullptr);
  EXPECT_TRUE(call(runner, "list_accounts", Json{{"port", stick->port_path()}}));
  platform.release_first.set_value();
  // Once all these replies are in, the queue has emptied and the next call must be accepted.
  for (auto& promise : promises) ASSERT_TRUE(promise.get_future().get());
  EXPECT_TRUE(call(runner, "copy_to_clipboard", Json{{"text", "geheim"}}));
}

TEST(CommandRunner, StopGivesUpOnACommandThatDoesNotEnd) {
  ThreadRecordingPlatform platform;
  CommandRunner runner(Context{&platform, {}});
  runner.submit("open_url", Json{{"url", "https://x/0"}}, [](CommandReply) {});
  runner.submit("open_url", Json{{"url", "https://x/1"}}, [](CommandReply) {});
  // Makes sure that /0 is running and /1 is queued behind it, so that stop meets one call of each
  // kind.
  platform.first_started.get_future().wait();
  // False means that the running command did not end within the 50 ms. stop may be called again,
  // and after the release it reports true.
  EXPECT_FALSE(runner.stop(std::chrono::milliseconds(50)));
  platform.release_first.set_value();
  EXPECT_TRUE(runner.stop(std::chrono::milliseconds(5000)));
  std::lock_guard lock(platform.mutex);
  ASSERT_EQ(platform.seen.size(), 1u) << "the queued command must be dropped on stop";
}

// A clipboard owner that takes its time must not hold up the stick: while
// clear_clipboard_if still waits for the clipboard, a list queued after it
// is answered.
TEST(CommandRunner, ASlowClipboardDoesNotHoldUpStickCommands) {
  auto stick = sorvik::test::start_stick({{"Bank", "anna", "b4nk!", false}});
  ASSERT_NE(stick, nullptr);
  ScriptedPlatform platform;
  platform.set_clipboard(std::string("geheim"));
  std::promise<void> read_started;
  std::promise<CommandReply> listed;
  // Shared because two places wait for this reply: the clipboard hook on the runner's thread and
  // the end of the test.
  auto list_reply = listed.get_future().share();
  bool listed_during_read = false;
  // Holds the clipboard read open until the list has been answered or the time is up. The flag
  // needs no lock: it is written before the clear call replies and read only after that reply has
  // arrived.
  platform.on_clipboard_read([&] {
    read_started.set_value();
    listed_during_read = list_reply.wait_for(kWait) == std::future_status::ready;
  });
  CommandRunner runner(Context{&platform, {}});
  std::promise<CommandReply> cleared;
  runner.submit("clear_clipboard_if", Json{{"expected", "geheim"}},
                [&](CommandReply reply) { cleared.set_value(std::move(reply)); });
  // The list must be submitted while the read is in progress; submitted earlier, it could be
  // answered before the clipboard was slow at all.
  read_started.get_future().wait();
  runner.submit("list_accounts", Json{{"port", stick->port_path()}},
                [&](CommandReply reply) { listed.set_value(std::move(reply)); });
  auto clear_reply = cleared.get_future();
  ASSERT_EQ(clear_reply.wait_for(kWait), std::future_status::ready);
  EXPECT_TRUE(listed_during_read) << "the list waited for the clipboard";
  // The slow read must not change the outcome: the clipboard held the expected text, so the answer
  // is still true.
  EXPECT_EQ(clear_reply.get(), CommandReply(Json(true)));
  ASSERT_EQ(list_reply.wait_for(kWait), std::future_status::ready);
  const auto accounts = list_reply.get();
  ASSERT_TRUE(accounts) << accounts.error().message;
  ASSERT_EQ(accounts->size(), 1u);
  EXPECT_EQ((*accounts)[0]["name"], "Bank");
}

}  // namespace
