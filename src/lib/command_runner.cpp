/*
 * Calls enter through submit, which picks one of three queues from the command's table row;
 * workers take jobs from the front, run dispatch and pass the result to the callback. One mutex
 * guards the queues, the stopping flag and the count of live workers, and it is not held while a
 * command or callback runs. Stopping is one-way: queued jobs are dropped without a reply, and a
 * worker leaves once its current job has ended.
 */
#include "lib/command_runner.hpp"

#include <utility>

namespace sorvik {

CommandRunner::CommandRunner(bridge::Context context, std::size_t task_threads) : context_(std::move(context)) {
  if (task_threads == 0) task_threads = 1;
  // Set before the first thread starts, because each worker subtracts itself on exit; two task
  // threads give 4.
  alive_ = 2 + task_threads;
  threads_.emplace_back([this] { work(sync_queue_); });
  threads_.emplace_back([this] { work(desktop_queue_); });
  for (std::size_t i = 0; i < task_threads; ++i) threads_.emplace_back([this] { work(task_queue_); });
}

CommandRunner::~CommandRunner() {
  (void)stop(std::chrono::milliseconds::max());
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void CommandRunner::submit(std::string name, bridge::Json args, ReplyCallback done, bridge::CallOptions call) {
  const msg::LanguageScope language(call.lang);
  const bridge::CommandInfo* info = bridge::find_command(name);
  if (info == nullptr) {
    done(std::unexpected(bridge::CallError{bridge::ErrorKind::unknown_command, bridge::unknown_command_message(name),
                                           msg::Id::unknown_command}));
    return;
  }
  {
    std::unique_lock lock(mutex_);
    if (stopping_) {  // the window is closing; nobody waits for the answer
      if (info->carries_secret) bridge::wipe_strings(args);
      return;
    }
    // A sync command that needs the desktop touches no stick: the
    // clipboard and the browser.
    auto& queue = info->mode == bridge::Mode::task ? task_queue_ : info->needs_desktop ? desktop_queue_ : sync_queue_;
    if (queue.size() >= kMaxQueued) {
      // Released before the callback, which may call submit again and would otherwise deadlock on
      // the mutex.
      lock.unlock();
      if (info->carries_secret) bridge::wipe_strings(args);
      done(std::unexpected(bridge::CallError{bridge::ErrorKind::operation, queue_full_message(), msg::Id::queue_full}));
      return;
    }
    queue.push_back(Job{std::move(name), std::move(args), std::move(done), info->carries_secret, std::move(call)});
  }
  // The lanes share this condition variable, so waking a single thread could pick a worker of
  // another lane and leave the job waiting.
  wake_.notify_all();
}

std::string CommandRunner::queue_full_message() { return msg::text(msg::Id::queue_full, {kMaxQueued}); }

void CommandRunner::work(std::deque<Job>& queue) {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue.empty(); });
    if (stopping_) break;
    Job job = std::move(queue.front());
    queue.pop_front();
    lock.unlock();
    // dispatch decodes the arguments itself, so a task's argument error
    // rejects the call from inside the task.
    auto result = bridge::dispatch(context_, job.name, job.args, job.call);
    if (job.carries_secret) bridge::wipe_strings(job.args);
    if (result) {
      job.done(std::move(*result));
    } else {
      job.done(std::unexpected(std::move(result.error())));
    }
    lock.lock();
  }
  --alive_;
  idle_.notify_all();
}

// The caller must hold the mutex. The callbacks are destroyed without being called.
void CommandRunner::drop(std::deque<Job>& queue) {
  for (auto& job : queue) {
    if (job.carries_secret) bridge::wipe_strings(job.args);
  }
  queue.clear();
}

bool CommandRunner::stop(std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  drop(sync_queue_);
  drop(desktop_queue_);
  drop(task_queue_);
  wake_.notify_all();
  const auto done = [this] { return alive_ == 0; };
  // Waits without a deadline, since adding the largest duration to the current time in wait_for
  // would overflow.
  if (grace == std::chrono::milliseconds::max()) {
    idle_.wait(lock, done);
    return true;
  }
  return idle_.wait_for(lock, grace, done);
}

}  // namespace sorvik
