#include "lib/open_url.hpp"

namespace sorvik {

std::expected<void, std::string> check_open_url(std::string_view url) {
  // A byte comparison on purpose: "HTTPS://" or "http://" never reach the browser.
  if (!url.starts_with("https://")) return std::unexpected(std::string("Nur https-Adressen werden geöffnet."));
  return {};
}

std::expected<void, std::string> open_url(platform::Platform& platform, std::string_view url) {
  if (auto allowed = check_open_url(url); !allowed) return allowed;
  if (auto opened = platform.open_uri(std::string(url)); !opened) {
    return std::unexpected("Konnte die Adresse nicht öffnen: " + opened.error());
  }
  return {};
}

}  // namespace sorvik
