#pragma once

#include <string>
#include <vector>

#include "lib/bridge.hpp"

namespace sorvik {

// The window that start-up hands over to. The entry point passes it in, so
// the core does not depend on the desktop layer above it.
struct Window {
  // Rendering choices made through the environment; called first, before
  // any other thread runs.
  void (*prepare_environment)();
  // Runs the window until it is closed; `options` are the command-line
  // words start-up did not consume. Returns the exit status.
  int (*run)(bridge::Context context, const std::vector<std::string>& options);
};

// Starts the application and returns its exit status when it ends.
[[nodiscard]] int run(int argc, char** argv, const Window& window);

}  // namespace sorvik
