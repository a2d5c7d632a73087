// Version replies: an accepted version is one word without white space, and
// the rollback is the number the second word carries, or 0.
#include <cstdlib>
#include <string>

#include "base/text.hpp"
#include "reply_lines.hpp"
#include "serial/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto version = sorvik::serial::parse_version_reply(fuzz_reply_lines(data, size));
  if (!version) return 0;
  if (version->version.empty() || sorvik::text::split_white_space(version->version).size() != 1) std::abort();
  const std::string printed = "VERSION:" + version->version + " ROLLBACK:" + std::to_string(version->rollback);
  const auto again = sorvik::serial::parse_version_reply({printed});
  if (!again || again->version != version->version || again->rollback != version->rollback) std::abort();
  return 0;
}
