#pragma once
// The `open_url` command: hands https addresses to the desktop's browser.

#include <expected>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace sorvik {

// Opens `url` only when its first 8 bytes are exactly "https://" (lower
// case); anything else is refused without touching the platform.
[[nodiscard]] std::expected<void, std::string> open_url(platform::Platform& platform, std::string_view url);

}  // namespace sorvik
