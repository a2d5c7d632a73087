#include "lib/open_url.hpp"

#include "base/messages.hpp"

namespace sorvik {

std::expected<void, std::string> check_open_url(std::string_view url) {
  // A byte comparison on purpose: "HTTPS://" or "http://" never reach the browser.
  if (!url.starts_with("https://")) return std::unexpected(msg::text(msg::Id::open_url_https_only));
  return {};
}

std::expected<void, std::string> open_url(platform::Platform& platform, std::string_view url) {
  if (auto allowed = check_open_url(url); !allowed) return allowed;
  if (auto opened = platform.open_uri(std::string(url)); !opened) {
    return std::unexpected(msg::text(msg::Id::open_url_failed, {opened.error()}));
  }
  return {};
}

}  // namespace sorvik
