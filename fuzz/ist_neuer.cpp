// Version comparison on any three texts (the input split at its first two
// line feeds): nothing is newer than itself, never both ways, the order is
// transitive, and parts after the fourth change nothing.
#include <cstdlib>
#include <string>
#include <string_view>

#include "update_check/update_check.hpp"

namespace {

std::string_view next_text(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view text = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using sorvik::update_check::ist_neuer;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view a = next_text(rest);
  const std::string_view b = next_text(rest);
  const std::string_view c = rest;

  for (const auto x : {a, b, c}) {
    if (ist_neuer(x, x)) std::abort();
  }
  if (ist_neuer(a, b) && ist_neuer(b, a)) std::abort();
  if (ist_neuer(a, b) && ist_neuer(b, c) && !ist_neuer(a, c)) std::abort();
  // Four parts are all that count.
  const std::string four = std::string(a) + ".0.0.0";
  const std::string beyond = four + "." + std::string(b);
  if (ist_neuer(beyond, four) || ist_neuer(four, beyond)) std::abort();
  return 0;
}
