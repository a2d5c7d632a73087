// The shipped desktop: GTK's dialogs, clipboard and URL opener; no options of
// its own.
#include <algorithm>

#include "base/messages.hpp"
#include "platform/gtk_platform.hpp"
#include "window/desktop.hpp"

namespace sorvik::shell {
namespace {

class GtkDesktop final : public Desktop {
 public:
  std::unique_ptr<platform::Platform> make_platform(GtkWindow* parent) override {
    return std::make_unique<platform::GtkPlatform>(parent);
  }
};

}  // namespace

std::expected<std::unique_ptr<Desktop>, std::string> make_desktop(const std::vector<std::string>& words) {
  // Start-up leaves --drive-root to the window when --demo is missing.
  if (std::ranges::find(words, "--drive-root") != words.end()) {
    return std::unexpected(msg::text(msg::Id::drive_root_needs_demo));
  }
  if (!words.empty()) return std::unexpected(msg::text(msg::Id::unknown_option, {words.front()}));
  return std::make_unique<GtkDesktop>();
}

}  // namespace sorvik::shell
