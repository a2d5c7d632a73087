#pragma once
// The window: GTK and WebKitGTK stay behind this declaration, so the core
// library never sees their headers. Implemented in gtk_shell.cpp, which
// only the programs with a window link.

#include <string>
#include <vector>

#include "serial/ports.hpp"

namespace sorvik::shell {

// Rendering choices for the window, made through the environment that GTK
// and WebKit read. Call first, before any other thread runs.
void prepare_environment();

// Opens the window "main" with the embedded page and runs until it is
// closed. `options` are the command-line words `run` did not consume.
// Returns the exit status; ends the process itself when a command is
// still running at close.
[[nodiscard]] int run_window(std::vector<serial::PortEntry> extra_ports, const std::vector<std::string>& options);

}  // namespace sorvik::shell
