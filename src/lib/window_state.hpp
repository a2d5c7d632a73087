#pragma once
// The window's size and whether it was maximised, kept between runs in a
// small text file of key=value lines. Only the text and the arithmetic
// live here; the window reads and writes the file and asks the screen.

#include <optional>
#include <string>
#include <string_view>

namespace sorvik::window_state {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct State {
  // The size the window had when it was last not maximised: the one it
  // returns to when unmaximised.
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool operator==(const State&) const = default;
};

// The view's own minimum, and the size of a first start.
inline constexpr Size kMinimumSize{900, 660};
inline constexpr Size kDefaultSize{1120, 860};

// The saved state, or nothing when the text is empty, garbled or names a
// size no screen has; the window then starts as on its first run. Keys it
// does not know are skipped, so a later version's file still loads.
[[nodiscard]] std::optional<State> parse(std::string_view text);

[[nodiscard]] std::string format(const State& state);

// `wanted` made to fit `work_area` but never smaller than `minimum`: on a
// screen smaller than the minimum the minimum wins. A work area side of 0
// or less is unknown and limits nothing.
[[nodiscard]] Size clamp(Size wanted, Size minimum, Size work_area);

// What the window starts with: the saved size (else the default) fitted
// to the work area, maximised only when it was saved so.
[[nodiscard]] State start_state(const std::optional<State>& saved, Size work_area);

}  // namespace sorvik::window_state
