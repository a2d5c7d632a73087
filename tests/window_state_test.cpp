// The window's saved size: the file's text, read tolerantly, and the size
// the window starts with on a given screen.
#include "lib/window_state.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using sorvik::window_state::Size;
using sorvik::window_state::State;

// One bad line or value refuses the whole text: parse returns nothing rather than a state with
// some of the fields. Width and height are required, maximized defaults to false, and an unknown
// key is skipped if its line has the key=value form.
TEST(WindowState, ReadsItsOwnFileAndNothingElse) {
  struct Case {
    std::string text;
    std::optional<State> state;
  };
  // Sizes run from 1 to 32767, so 0 and 32768 are refused. The NUL row gives its length, 22,
  // because a std::string made from the bare literal would stop at the NUL and be refused merely
  // for lacking a height. The last row is 22 + 5000 = 5022 bytes; blank lines alone are accepted
  // further up, so its length is what refuses it.
  const Case cases[] = {
      {"width=1000\nheight=700\nmaximized=false\n", State{1000, 700, false}},
      {"width=1000\nheight=700\nmaximized=true\n", State{1000, 700, true}},
      // Edited by hand on another system: any order, blanks, CRLF.
      {"maximized = true\r\n\r\n  height=700\r\nwidth= 1000", State{1000, 700, true}},
      {"width=1000\nheight=700\n", State{1000, 700, false}},
      {"width=1000\nheight=700\ntheme=dark\n", State{1000, 700, false}},  // a later version's key
      {"width=32767\nheight=1\n", State{32767, 1, false}},
      {"", std::nullopt},
      {"\n\n", std::nullopt},
      {"width=1000\n", std::nullopt},
      {"width=1000\nheight=700\ngarbage\n", std::nullopt},
      {R"({"width": 1000, "height": 700})", std::nullopt},
      {"width=1000px\nheight=700\n", std::nullopt},
      {"width=+1000\nheight=700\n", std::nullopt},
      {"width=0\nheight=700\n", std::nullopt},
      {"width=-1000\nheight=700\n", std::nullopt},
      {"width=32768\nheight=700\n", std::nullopt},
      {"width=99999999999\nheight=700\n", std::nullopt},
      {"width=\nheight=700\n", std::nullopt},
      {"width=1000\nheight=700\nmaximized=yes\n", std::nullopt},
      {std::string("width=1000\0\nheight=700\n", 22), std::nullopt},
      {"width=1000\nheight=700\n" + std::string(5000, '\n'), std::nullopt},
  };
  for (const auto& c : cases) {
    // The cut keeps the row with 5000 line breaks from flooding the failure output.
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(sorvik::window_state::parse(c.text), c.state);
  }
}

TEST(WindowState, WhatItWritesReadsBackTheSame) {
  // The exact text is pinned here, because the round trip below would also pass if format and
  // parse changed together.
  EXPECT_EQ(sorvik::window_state::format({1000, 700, false}), "width=1000\nheight=700\nmaximized=false\n");
  for (const State& state : {State{1000, 700, false}, State{900, 660, true}, State{32767, 32767, true}}) {
    EXPECT_EQ(sorvik::window_state::parse(sorvik::window_state::format(state)), state);
  }
}

TEST(WindowState, SizeFitsTheWorkAreaButNotBelowTheMinimum) {
  struct Case {
    Size wanted;
    Size work_area;
    Size fitted;
  };
  const Size minimum{900, 660};
  // Each axis is fitted by itself, first down to the work area, then up to the minimum. 1120x860
  // on 800x600 becomes 800x600 and then 900x660; the other order would end at 800x600. A work area
  // of zero or less sets no limit, so 5000x4000 stays, while the minimum still lifts 100x100 to
  // 900x660.
  const Case cases[] = {
      {{1000, 700}, {1280, 1024}, {1000, 700}},    // fits as it is
      {{5000, 4000}, {1280, 1024}, {1280, 1024}},  // too large both ways
      {{1120, 860}, {1280, 720}, {1120, 720}},     // too high only
      {{100, 100}, {1280, 1024}, {900, 660}},      // below the minimum
      {{1120, 860}, {800, 600}, {900, 660}},       // the minimum wins on a small screen
      {{5000, 4000}, {0, 0}, {5000, 4000}},        // no work area known
      {{100, 100}, {0, -1}, {900, 660}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.wanted.width) + "x" + std::to_string(c.wanted.height) + " on " +
                 std::to_string(c.work_area.width) + "x" + std::to_string(c.work_area.height));
    // All three arguments are of type Size, so a swapped order would still compile.
    EXPECT_EQ(sorvik::window_state::clamp(c.wanted, minimum, c.work_area), c.fitted);
  }
}

TEST(WindowState, StartsWithTheSavedStateOrTheDefaultFittedToTheScreen) {
  struct Case {
    std::optional<State> saved;
    Size work_area;
    State start;
  };
  // Without a saved state the start is 1120x860, not maximized, and on a height of 720 it shrinks
  // to 1120x720. A saved maximized flag passes through unchanged.
  const Case cases[] = {
      {std::nullopt, {1920, 1080}, {1120, 860, false}},
      {std::nullopt, {1280, 720}, {1120, 720, false}},
      {State{1000, 700, true}, {1920, 1080}, {1000, 700, true}},
      {State{5000, 4000, false}, {1280, 1024}, {1280, 1024, false}},
      {State{300, 200, false}, {1920, 1080}, {900, 660, false}},
  };
  for (const auto& c : cases) {
    // The saved state is read only if there is one, since dereferencing an empty optional is
    // undefined.
    SCOPED_TRACE(c.saved ? sorvik::window_state::format(*c.saved) : "nothing saved");
    EXPECT_EQ(sorvik::window_state::start_state(c.saved, c.work_area), c.start);
  }
}

}  // namespace
