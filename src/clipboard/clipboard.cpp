#include "clipboard/clipboard.hpp"

#include "base/messages.hpp"
#include "base/secret.hpp"

namespace sorvik::clipboard {

std::expected<void, std::string> copy_to_clipboard(platform::Platform& platform, const std::string& text) {
  if (auto set = platform.set_clipboard_text(text); !set) {
    return std::unexpected(msg::text(msg::Id::clipboard_copy_failed, {set.error()}));
  }
  return {};
}

std::expected<bool, std::string> clear_clipboard_if(platform::Platform& platform, const std::string& expected) {
  auto current = platform.clipboard_text();
  // std::string equality is a byte comparison: case, white space and
  // line ends all count.
  const bool differs = current && *current && **current != expected;
  // What was read is most likely the password itself.
  if (current && *current) secret::wipe(**current);
  if (differs) return false;
  if (auto cleared = platform.set_clipboard_text(std::string()); !cleared) {
    return std::unexpected(msg::text(msg::Id::clipboard_clear_failed, {cleared.error()}));
  }
  return true;
}

}  // namespace sorvik::clipboard
