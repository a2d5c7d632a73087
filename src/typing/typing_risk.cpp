/*
 * Sorts the characters of a text by how a keyboard layout may fail to type them, and words the
 * result as a warning. typing_risk() looks the layout up in a built-in table and fills one group
 * per kind of risk; without a matching row it falls back to the characters every layout types.
 * has_risk(), wipe() and risk_warning() all walk the same list of groups. The text may be a
 * password, so working buffers are sized up front and wiped, and the caller clears the result with
 * wipe().
 */
#include "typing/typing_risk.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>

#include "base/secret.hpp"
#include "base/text.hpp"

namespace sorvik::typing {
namespace {

#include "typing/layout_table.inc"

bool printable_ascii(char32_t c) { return c >= 0x20 && c <= 0x7E; }

// The range test must come first: cast to char, U+0141 would shrink to 0x41 and be taken for "A".
bool holds(std::string_view set, char32_t c) { return c < 0x80 && set.find(static_cast<char>(c)) != set.npos; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Characters that would vanish or mislead between quotes (controls, spaces
// other than the plain one, joiners, combining marks) are named by code.
bool invisible(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0xFEFF;
}

// The parts of the warning in the order shown, each with its text for one
// character and for more.
struct WarningPart {
  // Selects the group within a TypingRisk. A group without an entry in kParts would be neither
  // reported nor wiped.
  std::u32string TypingRisk::*chars;
  msg::Id one;
  msg::Id other;
};
constexpr WarningPart kParts[] = {
    {&TypingRisk::unknown, msg::Id::typing_risk_unknown_one, msg::Id::typing_risk_unknown_other},
    {&TypingRisk::altgr, msg::Id::typing_risk_altgr_one, msg::Id::typing_risk_altgr_other},
    {&TypingRisk::dead, msg::Id::typing_risk_dead_one, msg::Id::typing_risk_dead_other},
    {&TypingRisk::extra, msg::Id::typing_risk_extra_one, msg::Id::typing_risk_extra_other},
    {&TypingRisk::missing, msg::Id::typing_risk_missing_one, msg::Id::typing_risk_missing_other},
    {&TypingRisk::other, msg::Id::typing_risk_other_one, msg::Id::typing_risk_other_other},
};

// The catalogue takes the values in the order its German text names them,
// and that order differs between the parts.
std::string part_text(msg::Id id, const std::string& chars, std::string_view layout) {
  const auto entries = msg::entries();
  // The id must be in the catalogue, since the result is used without a test for the end.
  const auto entry = std::ranges::find(entries, id, &msg::Entry::id);
  const std::string_view german = entry->de_other;
  // The German text decides the order even when another language is shown. A text without {layout}
  // gives npos, the largest value, so the characters go first.
  if (german.find("{layout}") < german.find("{chars}")) return msg::text(id, {layout, chars});
  return msg::text(id, {chars, layout});
}

}  // namespace

std::span<const LayoutRisks> layout_table() { return kLayoutTable; }

std::string_view typed_by_every_layout() { return kTypedByEveryLayout; }

const LayoutRisks* find_layout(std::string_view id) {
  for (const auto& row : kLayoutTable) {
    // Ignores ASCII letter case, so "DE" and "de" name the same layout; lengths must match as
    // well.
    if (std::ranges::equal(row.id, id, {}, ascii_lower, ascii_lower)) return &row;
  }
  return nullptr;
}

std::string at_risk_characters(std::optional<std::string_view> layout_id) {
  // A missing id and one not in the table both lead to the cautious list below.
  if (const LayoutRisks* row = layout_id ? find_layout(*layout_id) : nullptr) {
    return std::string(row->altgr) + std::string(row->dead) + std::string(row->extra) + std::string(row->missing);
  }
  std::string chars;
  // Stops with c at 0x7F, which still fits a signed char, so the counter does not overflow.
  for (char c = 0x20; c <= 0x7E; ++c) {
    if (!holds(kTypedByEveryLayout, static_cast<char32_t>(c))) chars += c;
  }
  return chars;
}

TypingRisk typing_risk(std::string_view utf8_text, std::string_view layout_id) {
  const LayoutRisks* row = find_layout(layout_id);
  TypingRisk risk;
  risk.known = row != nullptr;
  // Room for every character up front: a buffer that grew would leave the
  // first ones behind in memory let go.
  for (auto* chars : {&risk.unknown, &risk.altgr, &risk.dead, &risk.extra, &risk.missing, &risk.other}) {
    // The byte count is enough, since a character takes at least one byte in UTF-8.
    chars->reserve(utf8_text.size());
  }
  std::array<bool, 0x80> seen{};
  // The flags show which characters the text contains, so they are wiped on leaving.
  const secret::WipeOnExit forget_seen(seen);
  for (std::size_t at = 0; at < utf8_text.size();) {
    // Also moves `at` forward, which is why the loop header has no step.
    const char32_t c = text::next_code_point(utf8_text, at);
    if (c < 0x80) {
      if (seen[c]) continue;
      seen[c] = true;
    } else if (risk.other.find(c) != std::u32string::npos) {
      continue;
    }
    // Decided before the layout is considered, so a tab or an umlaut goes to `other` even when the
    // layout is known.
    if (!printable_ascii(c)) {
      risk.other += c;
    } else if (row == nullptr) {
      if (!holds(kTypedByEveryLayout, c)) risk.unknown += c;
    } else {
      // Separate tests, not a chain: a character found in two of the row's sets is reported under
      // both.
      if (holds(row->altgr, c)) risk.altgr += c;
      if (holds(row->dead, c)) risk.dead += c;
      if (holds(row->extra, c)) risk.extra += c;
      if (holds(row->missing, c)) risk.missing += c;
    }
  }
  return risk;
}

bool has_risk(const TypingRisk& risk) {
  // An unknown layout is no risk by itself; if every layout types all the characters, the result
  // is false.
  return std::ranges::any_of(kParts, [&](const WarningPart& part) { return !(risk.*part.chars).empty(); });
}

void wipe(TypingRisk& risk) {
  for (const auto& part : kParts) secret::wipe(risk.*part.chars);
}

std::string show_character(char32_t character, msg::Lang lang) {
  if (invisible(character)) {
    // Room to spare: the highest code point gives "U+10FFFF", 8 characters and the terminator.
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    return code;
  }
  // German quotes open low and close with U+201C, the very mark that opens English ones.
  std::string shown = lang == msg::Lang::de ? "\u201E" : "\u201C";
  text::append_utf8(shown, character);
  shown += lang == msg::Lang::de ? "\u201C" : "\u201D";
  return shown;
}

std::string risk_warning(const TypingRisk& risk, std::string_view layout_id) {
  const msg::Lang lang = msg::language();
  std::string line;
  for (const auto& part : kParts) {
    const std::u32string& chars = risk.*part.chars;
    if (chars.empty()) continue;
    std::string shown;
    for (const char32_t c : chars) {
      if (!shown.empty()) shown += ' ';
      shown += show_character(c, lang);
    }
    if (!line.empty()) line += "; ";
    // Singular or plural follows the distinct characters, as typing_risk() keeps each once per
    // group.
    line += part_text(chars.size() == 1 ? part.one : part.other, shown, layout_id);
    secret::wipe(shown);
  }
  // Returns before line[0] is touched; an empty warning means there is nothing to report.
  if (line.empty()) return line;
  line += '.';
  // Only ASCII letters are raised, so a first byte belonging to a longer UTF-8 character stays
  // intact.
  line[0] = static_cast<char>(line[0] >= 'a' && line[0] <= 'z' ? line[0] - 'a' + 'A' : line[0]);
  return line;
}

}  // namespace sorvik::typing
