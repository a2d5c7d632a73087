#pragma once
// The clipboard guard: copies a password and later clears the clipboard
// only while it still holds exactly that password. No state is kept here;
// the page hands the copied text back with the clear request.

#include <expected>
#include <string>

#include "platform/platform.hpp"

namespace sorvik::clipboard {

// Puts `text` on the clipboard unaltered.
[[nodiscard]] std::expected<void, std::string> copy_to_clipboard(platform::Platform& platform, const std::string& text);

// True when the clipboard was cleared, false when it held other text and
// was left alone. A clipboard without text, or one that cannot be read, is
// cleared too: leaving a password behind is the greater harm.
[[nodiscard]] std::expected<bool, std::string> clear_clipboard_if(platform::Platform& platform,
                                                                  const std::string& expected);

}  // namespace sorvik::clipboard
