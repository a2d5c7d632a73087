#pragma once
// The `open_url` command: hands https addresses to the desktop's browser.

#include <expected>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace sorvik {

// Whether `url` may be opened at all: only when its first 8 bytes are
// exactly "https://" (lower case). The window asks this before its own
// checks, so every caller gives the same answer first.
[[nodiscard]] std::expected<void, std::string> check_open_url(std::string_view url);

// Opens `url` when check_open_url allows it; anything else is refused
// without touching the platform.
[[nodiscard]] std::expected<void, std::string> open_url(platform::Platform& platform, std::string_view url);

}  // namespace sorvik
