// Argument decoding: for any JSON text and any command, checking either
// accepts or gives an argument error that names the command; it never
// throws or crashes. Nothing is run, so no port is ever touched.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json_util.hpp"
#include "lib/bridge.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto commands = sorvik::bridge::commands();
  const auto& command = commands[data[0] % commands.size()];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto parsed = sorvik::jsonutil::parse_strict(text);
  if (!parsed) return 0;
  const auto checked = sorvik::bridge::check_arguments(command, *parsed);
  if (!checked) {
    if (checked.error().kind != sorvik::bridge::ErrorKind::argument) std::abort();
    if (checked.error().message.find(command.name) == std::string::npos) std::abort();
    // The message goes to the page as JSON: it must serialise.
    (void)sorvik::bridge::Json(checked.error().message).dump();
  }
  return 0;
}
