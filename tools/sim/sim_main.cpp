// sorvik-stick-sim: a simulated stick on a pseudo-terminal, for trying the
// application without the device and for end-to-end test scripts. The port
// path is the first line of stdout so that a script can read it and connect.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "base/messages.hpp"
#include "base/version.hpp"
#include "sim/simulated_stick.hpp"

namespace {

int usage_error(const std::string& message) {
  std::cerr << "sorvik-stick-sim: " << message << "\n\n" << sorvik::msg::text(sorvik::msg::Id::sim_help);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Its own lines follow the environment, as the other programs' do.
  sorvik::msg::set_process_language(sorvik::msg::environment_language());
  sorvik::sim::SimOptions options;
  std::string accounts_file;
  bool fresh = false;

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool has_value = false;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      has_value = true;
    }
    const auto take_value = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << sorvik::msg::text(sorvik::msg::Id::sim_help);
      return 0;
    }
    if (arg == "--version" && !has_value) {
      std::cout << "sorvik-stick-sim " << sorvik::version::kPackage << '\n';
      return 0;
    }
    if (arg == "--new" && !has_value) {
      fresh = true;
    } else if (arg == "--accounts") {
      if (!take_value()) return usage_error(sorvik::msg::text(sorvik::msg::Id::sim_needs_file, {"--accounts"}));
      accounts_file = value;
    } else if (arg == "--state") {
      if (!take_value()) return usage_error(sorvik::msg::text(sorvik::msg::Id::sim_needs_file, {"--state"}));
      options.state_file = value;
    } else if (arg == "--drive-root") {
      if (!take_value()) return usage_error(sorvik::msg::text(sorvik::msg::Id::sim_needs_folder, {"--drive-root"}));
      options.drive_root = value;
    } else {
      return usage_error(sorvik::msg::text(sorvik::msg::Id::sim_unknown_option, {argv[i]}));
    }
  }

  if (!accounts_file.empty()) {
    if (auto loaded = sorvik::sim::load_options_json(accounts_file, options); !loaded) {
      std::cerr << "sorvik-stick-sim: " << loaded.error() << "\n";
      return 1;
    }
  }
  if (fresh) options.set_up = false;  // the flag wins over the file

  // Block the stop signals before the simulator's thread exists, so that it
  // inherits the mask and only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto stick = sorvik::sim::SimulatedStick::start(std::move(options));
  if (!stick) {
    std::cerr << "sorvik-stick-sim: " << stick.error() << "\n";
    return 1;
  }
  std::cout << (*stick)->port_path() << std::endl;

  int received = 0;
  while (sigwait(&stop_signals, &received) != 0) {
  }
  stick->reset();
  return 0;
}
