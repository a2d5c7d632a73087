/*
 * Reads and writes the saved window state as text and works out the size to start with. The text
 * from format goes back through parse on a later start, and start_state fits the result to the
 * screen through clamp. A bad value rejects the whole text rather than leaving a half-read state.
 */
#include "lib/window_state.hpp"

#include <algorithm>
#include <charconv>

#include "base/text.hpp"

namespace sorvik::window_state {
namespace {

// X11's and GDK's largest window side; anything beyond is not a window
// that ever existed.
constexpr int kLargestSide = 32767;
// Three short lines; a longer file is not one this program wrote.
constexpr std::size_t kLargestFile = 4096;

std::optional<int> parse_side(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters, as in "900px"; the range check refuses zero,
  // negative and oversized numbers.
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > kLargestSide) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<State> parse(std::string_view text) {
  if (text.size() > kLargestFile) return std::nullopt;
  std::optional<int> width;
  std::optional<int> height;
  bool maximized = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text::trim(text.substr(0, end));
    // A last line without a newline leaves the text empty, which ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const auto key = text::trim(line.substr(0, equals));
    const auto value = text::trim(line.substr(equals + 1));
    if (key == "width" || key == "height") {
      const auto side = parse_side(value);
      if (!side) return std::nullopt;
      (key == "width" ? width : height) = side;
    } else if (key == "maximized") {
      if (value != "true" && value != "false") return std::nullopt;
      maximized = value == "true";
    }
  }
  // Both sides are needed, while a missing maximized line counts as false. For a repeated key the
  // last value holds.
  if (!width || !height) return std::nullopt;
  return State{*width, *height, maximized};
}

std::string format(const State& state) {
  return "width=" + std::to_string(state.width) + "\nheight=" + std::to_string(state.height) +
         "\nmaximized=" + (state.maximized ? "true" : "false") + "\n";
}

Size clamp(Size wanted, Size minimum, Size work_area) {
  const auto fit = [](int want, int least, int room) {
    // The minimum is applied last so that it wins: 1120x860 in a 1024x600 work area with a 900x660
    // minimum gives 1024x660.
    return std::max(room > 0 ? std::min(want, room) : want, least);
  };
  return {fit(wanted.width, minimum.width, work_area.width), fit(wanted.height, minimum.height, work_area.height)};
}

State start_state(const std::optional<State>& saved, Size work_area) {
  const Size wanted = saved ? Size{saved->width, saved->height} : kDefaultSize;
  const Size size = clamp(wanted, kMinimumSize, work_area);
  return {size.width, size.height, saved && saved->maximized};
}

}  // namespace sorvik::window_state
