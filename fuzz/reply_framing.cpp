// Reply framing: whatever bytes the stick sends, the lines are valid UTF-8,
// trimmed and non-empty, only the last may be an end line, and how the
// bytes are cut into reads does not change the result.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.hpp"
#include "serial/exchange.hpp"

using sorvik::serial::ReplyAssembler;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  ReplyAssembler whole;
  whole.feed(bytes);
  whole.finish();

  ReplyAssembler pieces;
  for (std::size_t at = 0; at < bytes.size() && !pieces.complete(); at += step) pieces.feed(bytes.substr(at, step));
  pieces.finish();

  if (whole.lines() != pieces.lines() || whole.complete() != pieces.complete()) std::abort();
  const auto& lines = whole.lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || !sorvik::text::is_valid_utf8(line) || sorvik::text::trim(line) != line) std::abort();
    const bool end = sorvik::serial::is_end_line(line);
    if (end != (whole.complete() && i + 1 == lines.size())) std::abort();
  }
  return 0;
}
