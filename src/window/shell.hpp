#pragma once
// The window: GTK and WebKitGTK stay behind this declaration, so the core
// library never sees their headers. Implemented in gtk_shell.cpp, which
// only the programs with a window link.

#include <string>
#include <vector>

#include "lib/bridge.hpp"

namespace sorvik::shell {

// Rendering choices for the window, made through the environment that GTK
// and WebKit read. Call first, before any other thread runs.
void prepare_environment();

// Opens the window "main" with the embedded page and runs until it is
// closed. `context` carries the start-up's settings for the commands (the
// shell adds its platform); `options` are the command-line words `run` did
// not consume. Returns the exit status; ends the process itself when a
// command is still running at close.
[[nodiscard]] int run_window(bridge::Context context, const std::vector<std::string>& options);

}  // namespace sorvik::shell
