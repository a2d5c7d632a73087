// The versions file: whatever the server sends, decoding ends in a file or
// a message; a decoded file written back decodes to the same versions, and
// its versions compare sanely with each other.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "update_check/update_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvik::update_check;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto file = versions_datei_lesen(body);
  if (!file) {
    if (file.error().empty()) std::abort();
    return 0;
  }
  const nlohmann::json again = {{"app", {{"version", file->app.version}}},
                                {"firmware", {{"version", file->firmware.version}}}};
  const auto reread = versions_datei_lesen(again.dump());
  if (!reread || *reread != *file) std::abort();
  const std::string& a = file->app.version;
  const std::string& b = file->firmware.version;
  if (ist_neuer(a, a) || (ist_neuer(a, b) && ist_neuer(b, a))) std::abort();
  return 0;
}
