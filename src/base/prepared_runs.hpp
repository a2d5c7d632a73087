#pragma once
// Work a command prepared for a later one: kept in the core behind a
// random handle, so the page names it without ever seeing what is inside
// (a chosen file's path, rows with their passwords). Each handle works
// once and only for a while; an expired entry is destroyed at its
// deadline, not at the next call, since it may hold secrets.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <thread>

namespace sorvik {

template <typename Run>
class PreparedRuns {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PreparedRuns(std::chrono::milliseconds lifetime, std::size_t capacity = 8)
      : lifetime_(lifetime), capacity_(capacity) {}
  PreparedRuns(const PreparedRuns&) = delete;
  PreparedRuns& operator=(const PreparedRuns&) = delete;
  ~PreparedRuns() {
    if (reaper_.joinable()) {
      reaper_.request_stop();
      reaper_.join();
    }
  }

  [[nodiscard]] std::chrono::milliseconds lifetime() const { return lifetime_; }

  // Keeps the run and answers its handle. When the store is full, the
  // oldest run goes: nobody keeps that many previews open.
  [[nodiscard]] std::string put(Run run) {
    std::string handle = new_handle();
    std::unique_lock lock(mutex_);
    if (runs_.size() >= capacity_) {
      auto oldest = runs_.begin();
      for (auto it = runs_.begin(); it != runs_.end(); ++it) {
        if (it->second.deadline < oldest->second.deadline) oldest = it;
      }
      runs_.erase(oldest);
    }
    runs_.emplace(handle, Entry{std::move(run), Clock::now() + lifetime_});
    if (!reaper_.joinable()) {
      reaper_ = std::jthread([this](std::stop_token stop) { reap(stop); });
    }
    ++generation_;
    changed_.notify_all();
    return handle;
  }

  // The run behind the handle, once; nothing when it is unknown, used or
  // expired.
  [[nodiscard]] std::optional<Run> take(const std::string& handle) {
    std::unique_lock lock(mutex_);
    const auto it = runs_.find(handle);
    if (it == runs_.end()) return std::nullopt;
    std::optional<Run> run;
    if (Clock::now() < it->second.deadline) run.emplace(std::move(it->second.run));
    runs_.erase(it);
    return run;
  }

  [[nodiscard]] std::size_t size() const {
    std::unique_lock lock(mutex_);
    return runs_.size();
  }

 private:
  struct Entry {
    Run run;
    Clock::time_point deadline;
  };

  static std::string new_handle() {
    // 128 bits from the kernel: a handle cannot be guessed from another.
    std::random_device device;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string handle;
    for (int word = 0; word < 4; ++word) {
      std::uint32_t bits = device();
      for (int digit = 0; digit < 8; ++digit, bits >>= 4) handle += kHex[bits & 0xF];
    }
    return handle;
  }

  void reap(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      auto next = Clock::time_point::max();
      for (auto it = runs_.begin(); it != runs_.end();) {
        if (it->second.deadline <= Clock::now()) {
          it = runs_.erase(it);
        } else {
          next = std::min(next, it->second.deadline);
          ++it;
        }
      }
      const auto seen = generation_;
      const auto news = [&] { return generation_ != seen; };
      if (next == Clock::time_point::max()) {
        changed_.wait(lock, stop, news);
      } else {
        changed_.wait_until(lock, stop, next, news);
      }
    }
  }

  const std::chrono::milliseconds lifetime_;
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::map<std::string, Entry> runs_;
  std::uint64_t generation_ = 0;  // counts puts, so the reaper sees new deadlines
  std::jthread reaper_;           // last: stopped before the rest goes
};

}  // namespace sorvik
