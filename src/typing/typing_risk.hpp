#pragma once
// Which characters the stick may type wrong with its keyboard layout, and
// the warning that names them. The stick types as a USB keyboard: what a
// layout reaches only with AltGr, only as a dead key or only on the extra
// key beside the left Shift key often comes out wrong at the other end, and
// anything beyond ASCII may not come out at all. The page's
// ui/typing-risk.js says the same; tests/typing_risk_cases.json holds both
// to one table.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/messages.hpp"

namespace sorvik::typing {

// Per layout id a stick reports: its xkb layout and the printable ASCII
// characters it reaches only with AltGr, only as a dead key, only on the
// extra key, or not at all.
struct LayoutRisks {
  std::string_view id;
  std::string_view xkb;
  std::string_view altgr;
  std::string_view dead;
  std::string_view extra;
  std::string_view missing;
};

[[nodiscard]] std::span<const LayoutRisks> layout_table();
// The printable ASCII characters every layout of the table types with a plain key.
[[nodiscard]] std::string_view typed_by_every_layout();
// The ids are compared without regard to case; nothing for an id not in the table.
[[nodiscard]] const LayoutRisks* find_layout(std::string_view id);

// The printable ASCII characters at risk with the layout; with an unknown
// layout (or none) those that not every layout of the table types directly.
[[nodiscard]] std::string at_risk_characters(std::optional<std::string_view> layout_id);

// Each character of a text once, in the order of its first appearance, by
// category: altgr, dead, extra, missing (a known layout) or unknown (an
// unknown one), and other (anything not printable ASCII; a byte that is not
// UTF-8 counts as U+FFFD). The characters may be a password's: a caller
// with a secret wipes it after use.
struct TypingRisk {
  bool known = false;
  std::u32string unknown;
  std::u32string altgr;
  std::u32string dead;
  std::u32string extra;
  std::u32string missing;
  std::u32string other;
};

[[nodiscard]] TypingRisk typing_risk(std::string_view utf8_text, std::string_view layout_id);
[[nodiscard]] bool has_risk(const TypingRisk& risk);
void wipe(TypingRisk& risk);

// A character as the warning names it: quoted („x“ in German, “x” in
// English), or as U+XXXX where quotes would show nothing or mislead.
[[nodiscard]] std::string show_character(char32_t character, msg::Lang lang);

// The warning in one line in this thread's language, the layout named as
// given; empty when nothing is at risk. It names characters, never the text.
[[nodiscard]] std::string risk_warning(const TypingRisk& risk, std::string_view layout_id);

}  // namespace sorvik::typing
