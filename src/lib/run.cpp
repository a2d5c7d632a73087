#include "lib/run.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/demo.hpp"
#include "platform/shell.hpp"

namespace sorvik {

int run(int argc, char** argv) {
  shell::prepare_environment();
  bool demo = false;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--version") {
      std::printf("pc-app %s\n", SORVIK_VERSION);
      return 0;
    }
    if (arg == "--demo") {
      demo = true;
    } else {
      rest.emplace_back(arg);
    }
  }
  std::vector<serial::PortEntry> extra_ports;
  std::unique_ptr<demo::DemoStick> stick;
  if (demo) {
    auto started = demo::DemoStick::start();
    if (!started) {
      std::fprintf(stderr, "Sorvik: %s\n", started.error().c_str());
      return 1;
    }
    stick = std::move(*started);
    extra_ports.push_back(stick->port_entry());
  }
  return shell::run_window(std::move(extra_ports), rest);
}

}  // namespace sorvik
