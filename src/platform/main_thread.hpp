#pragma once
// GTK may only be touched from the thread that runs its main loop. Command
// threads hand work over with these helpers and wait for the answer.

#include <functional>
#include <future>
#include <utility>

namespace sorvik::platform {

// Call once, on the thread that will run the GTK main loop.
void remember_main_thread();
[[nodiscard]] bool on_main_thread();

// Runs `fn` on the main thread from its main loop; returns at once.
void post_to_main(std::function<void()> fn);

// Runs `fn` on the main thread and returns its result. Called on the main
// thread itself it runs directly, so it cannot wait for itself.
template <class Fn>
auto call_on_main(Fn fn) -> decltype(fn()) {
  using Result = decltype(fn());
  if (on_main_thread()) return fn();
  std::promise<Result> promise;
  auto future = promise.get_future();
  post_to_main([&promise, &fn] {
    if constexpr (std::is_void_v<Result>) {
      fn();
      promise.set_value();
    } else {
      promise.set_value(fn());
    }
  });
  return future.get();
}

}  // namespace sorvik::platform
