#pragma once
// How the window runs the page's commands without ever blocking its own
// thread: sync commands one after another, in arrival order, on a single
// command thread; the sync commands that only touch the desktop (clipboard,
// browser) in their own lane beside it, so that a clipboard owner that is
// slow to answer never holds up the stick; task commands on a small pool.
// Within each lane the order is the order of arrival. Replies are
// handed to a callback on the thread that ran the command; the window
// moves them back to its own thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/bridge.hpp"

namespace sorvik {

// The JSON result, or the refusal: the bare message the page's call is
// rejected with and its catalogue entry.
using CommandReply = std::expected<bridge::Json, bridge::CallError>;
using ReplyCallback = std::function<void(CommandReply)>;

class CommandRunner {
 public:
  // Commands waiting in one lane at most (the one running not counted).
  // The page never has more than a few in flight; a script that queues
  // thousands for a silent port would otherwise hold up the stick for
  // hours. Beyond it a call is refused at once.
  static constexpr std::size_t kMaxQueued = 16;
  [[nodiscard]] static std::string queue_full_message();

  explicit CommandRunner(bridge::Context context, std::size_t task_threads = 2);
  // Drops queued commands and waits for running ones.
  ~CommandRunner();
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // Queues one call. A name that is not in the table, or a call to a full
  // lane, is answered at once, on the calling thread; everything else on a
  // worker. The arguments of a
  // command that carries a secret are wiped once it is done. `call` brings
  // the caller's language, its progress listener and its stop request.
  void submit(std::string name, bridge::Json args, ReplyCallback done, bridge::CallOptions call = {});

  // Takes no more work, drops what has not started and waits up to `grace`
  // for running commands. False when one is still running (a stick that
  // does not answer, a dialog left open): the caller must then end the
  // process instead of destroying the runner.
  [[nodiscard]] bool stop(std::chrono::milliseconds grace);

 private:
  struct Job {
    std::string name;
    bridge::Json args;
    ReplyCallback done;
    bool carries_secret = false;
    bridge::CallOptions call;
  };
  void work(std::deque<Job>& queue);
  static void drop(std::deque<Job>& queue);

  const bridge::Context context_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> sync_queue_;
  std::deque<Job> desktop_queue_;
  std::deque<Job> task_queue_;
  bool stopping_ = false;
  std::size_t alive_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace sorvik
