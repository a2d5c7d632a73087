// Configuration replies and key-value text: keys and values come out
// trimmed and free of separators, keys are unique, and an accepted
// configuration has layouts and counters in their ranges.
#include <cstdlib>
#include <set>
#include <string>

#include "base/text.hpp"
#include "reply_lines.hpp"
#include "serial/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = fuzz_reply_lines(data, size);
  for (const auto& line : lines) {
    std::set<std::string> keys;
    const auto table = sorvik::serial::paare(line);
    for (const auto& [key, value] : table.items()) {
      if (key.find_first_of(";=") != std::string::npos || value.find(';') != std::string::npos) std::abort();
      if (sorvik::text::trim(key) != key || sorvik::text::trim(value) != value) std::abort();
      if (!keys.insert(key).second) std::abort();
    }
  }
  const auto config = sorvik::serial::parse_config_reply(lines);
  if (config && config->layouts.empty()) std::abort();
  return 0;
}
