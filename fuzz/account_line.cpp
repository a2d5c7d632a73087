// Account replies: a parsed account printed back as a GET line parses to the
// same account, whatever markers or semicolons its fields hold.
#include <cstdlib>
#include <string>

#include "reply_lines.hpp"
#include "serial/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto entry = sorvik::serial::parse_account_reply(fuzz_reply_lines(data, size));
  if (!entry) return 0;
  const std::string printed = "ACCOUNT:0;NAME:" + entry->name + ";USER:" + entry->username + ";PASS:" + entry->password;
  if (sorvik::serial::parse_account_reply({printed}) != entry) std::abort();
  return 0;
}
