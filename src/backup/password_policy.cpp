#include "backup/password_policy.hpp"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "base/secret.hpp"
#include "base/text.hpp"

namespace sorvik::backup {
namespace {

std::size_t code_point_count(std::string_view bytes) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < bytes.size(); ++count) static_cast<void>(text::next_code_point(bytes, at));
  return count;
}

// GLib leaves these capitals as they are; toLowerCase, which the page
// uses, maps them, and both must see the same characters.
char32_t lower_symbol(char32_t c) {
  if (c >= U'\u2160' && c <= U'\u216F') return c + 0x10;  // Roman numerals Ⅰ … Ⅿ
  if (c >= U'\u24B6' && c <= U'\u24CF') return c + 0x1A;  // circled letters Ⓐ … Ⓩ
  return c;
}

// Appends the lower case of valid UTF-8 as code points. g_utf8_strdown
// stops at a NUL, so the pieces between NULs are lowered one by one. Known
// gaps to toLowerCase: the two judge a final Σ by different neighbours
// (ς or σ), and letters newer than GLib's Unicode stay as they are; both
// shift only the distinct count or a run of such letters.
void append_lowered(std::u32string& out, std::string_view valid) {
  for (std::size_t start = 0;;) {
    const std::size_t nul = valid.find('\0', start);
    const std::string_view piece =
        nul == std::string_view::npos ? valid.substr(start) : valid.substr(start, nul - start);
    gchar* lowered = g_utf8_strdown(piece.data(), static_cast<gssize>(piece.size()));
    std::span<gchar> bytes(lowered, std::strlen(lowered));
    const std::string_view view(bytes.data(), bytes.size());
    for (std::size_t at = 0; at < view.size();) out.push_back(lower_symbol(text::next_code_point(view, at)));
    secret::wipe(bytes);
    g_free(lowered);
    if (nul == std::string_view::npos) return;
    out.push_back(U'\0');
    start = nul + 1;
  }
}

bool low_diversity(std::u32string_view chars) {
  std::u32string sorted(chars);
  const secret::WipeOnExit wipe_sorted(sorted);
  // The classic algorithms: clang's ranges over libstdc++ 12 reject unique's subrange.
  std::sort(sorted.begin(), sorted.end());
  const auto distinct = static_cast<std::size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
  // Fewer than a quarter of the length.
  return distinct < 4 || 4 * distinct < chars.size();
}

bool sequential_run(std::u32string_view chars) {
  std::size_t rising = 1;
  std::size_t falling = 1;
  for (std::size_t i = 1; i < chars.size(); ++i) {
    rising = chars[i] == chars[i - 1] + 1 ? rising + 1 : 1;
    falling = chars[i] + 1 == chars[i - 1] ? falling + 1 : 1;
    if (rising >= kPatternRunLength || falling >= kPatternRunLength) return true;
  }
  return false;
}

// True if the ASCII characters [first, last) occur in order in the text.
template <typename Iterator>
bool contains(std::u32string_view text, Iterator first, Iterator last) {
  const auto same = [](char32_t c, char ascii) { return c == static_cast<unsigned char>(ascii); };
  return std::search(text.begin(), text.end(), first, last, same) != text.end();
}

bool keyboard_walk(std::u32string_view lowered) {
  for (const std::string_view row : kKeyboardRows) {
    for (std::size_t i = 0; i + kPatternRunLength <= row.size(); ++i) {
      const std::string_view walk = row.substr(i, kPatternRunLength);
      if (contains(lowered, walk.begin(), walk.end()) || contains(lowered, walk.rbegin(), walk.rend())) return true;
    }
  }
  return false;
}

bool common_word(std::u32string_view lowered) {
  return std::ranges::any_of(kCommonWeakWords,
                             [&](std::string_view word) { return contains(lowered, word.begin(), word.end()); });
}

}  // namespace

std::optional<msg::Id> check_backup_password_policy(std::string_view password) {
  if (code_point_count(password) < kMinBackupPasswordLength) return msg::Id::backup_password_too_short;

  // GLib wants valid UTF-8; a U+FFFD takes at most three bytes for each
  // invalid one, so the reserve keeps the copy in one buffer.
  std::string valid;
  const secret::WipeOnExit wipe_valid(valid);
  std::string_view source = password;
  if (!text::is_valid_utf8(password)) {
    valid.reserve(3 * password.size());
    for (std::size_t at = 0; at < password.size();) text::append_utf8(valid, text::next_code_point(password, at));
    source = valid;
  }
  // Lowering gives at most three code points for one (Lithuanian Ì), and
  // each took a byte at least: the buffer never moves, leaving no copy.
  std::u32string lowered;
  const secret::WipeOnExit wipe_lowered(lowered);
  lowered.reserve(3 * source.size());
  append_lowered(lowered, source);

  if (low_diversity(lowered) || sequential_run(lowered) || keyboard_walk(lowered) || common_word(lowered)) {
    return msg::Id::backup_password_weak;
  }
  return std::nullopt;
}

}  // namespace sorvik::backup
