// List lines: an accepted line has an index 0-255, and printing the entry
// back as a list line gives the same entry (unless the name itself holds
// ";AUTO:", which the last-flag rule cuts off by design).
#include <cstdlib>
#include <string>

#include "reply_lines.hpp"
#include "serial/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const auto& line : fuzz_reply_lines(data, size)) {
    const auto entry = sorvik::serial::parse_list_line(line);
    if (!entry) continue;
    if (line.find(entry->name) == std::string::npos) std::abort();
    if (entry->name.find(";AUTO:") != std::string::npos) continue;
    const std::string printed =
        "ACCOUNT:" + std::to_string(entry->index) + ";NAME:" + entry->name + ";AUTO:" + (entry->auto_type ? "1" : "0");
    if (sorvik::serial::parse_list_line(printed) != entry) std::abort();
  }
  return 0;
}
