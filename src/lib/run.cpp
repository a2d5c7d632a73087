#include "lib/run.hpp"

#include <sys/prctl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.hpp"
#include "base/text.hpp"
#include "base/version.hpp"
#include "lib/demo.hpp"

namespace sorvik {
namespace {

// `bytes` for a message: UTF-8 characters as they are, every other byte
// and every control as \xNN, so nothing reaches the terminal raw.
std::string escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      continue;
    }
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    const std::string_view character = bytes.substr(i, length);
    // U+0080 to U+009F are the C1 controls.
    const bool c1 = c == 0xC2 && character.size() == 2 && static_cast<unsigned char>(character[1]) < 0xA0;
    if (length > 1 && character.size() == length && !c1 && text::is_valid_utf8(character)) {
      out += character;
      i += length - 1;
      continue;
    }
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

}  // namespace

int run(int argc, char** argv, const Window& window) {
  // Passwords pass through this process: no core file and no debugger
  // attached by another process of the same user may read them.
  ::prctl(PR_SET_DUMPABLE, 0);
  // The window's own lines (stderr) follow the environment; the page
  // chooses its language itself and sends it with each call.
  msg::set_process_language(msg::environment_language());
  window.prepare_environment();
  bool demo = false;
  bridge::Context context;
  std::vector<std::string> ports;
  std::vector<std::string> drive_roots;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--version") {
      std::printf("pc-app %s\n", version::kPackage);
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(msg::text(msg::Id::app_help).c_str(), stdout);
      return 0;
    }
    if (arg == "--demo") {
      demo = true;
    } else if (arg == "--port" || arg == "--drive-root") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "Sorvik: %s\n", msg::text(msg::Id::option_needs_value, {argv[i]}).c_str());
        return 2;
      }
      (arg == "--port" ? ports : drive_roots).emplace_back(argv[++i]);
    } else {
      rest.emplace_back(arg);
    }
  }
  // The page is handed port names as JSON text, which has no way to carry
  // bytes that are not UTF-8: such a port could be listed but never used.
  for (const auto& port : ports) {
    if (!text::is_valid_utf8(port)) {
      std::fprintf(stderr, "Sorvik: %s\n", msg::text(msg::Id::port_name_not_utf8, {escaped(port)}).c_str());
      return 2;
    }
  }
  // Listed whether the port exists or not: a stick on a port the system
  // does not enumerate (a relay's pseudo-terminal, a by-id link) may be
  // plugged in later.
  for (const auto& port : ports) context.extra_ports.push_back({port, port});
  if (demo) {
    context.drive_roots = std::move(drive_roots);
  } else {
    // Another drive place belongs to the demo; without it the window's build
    // decides: the shipped one refuses it, the test build takes it.
    for (auto& root : drive_roots) {
      rest.emplace_back("--drive-root");
      rest.push_back(std::move(root));
    }
  }
  std::unique_ptr<demo::DemoStick> stick;
  if (demo) {
    auto started = demo::DemoStick::start();
    if (!started) {
      std::fprintf(stderr, "Sorvik: %s\n", started.error().c_str());
      return 1;
    }
    stick = std::move(*started);
    context.demo_port = stick->port_entry().port_name;
    context.drive_roots.push_back(stick->drive_root());
  }
  return window.run(std::move(context), rest);
}

}  // namespace sorvik
