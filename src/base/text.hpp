#pragma once
// Text helpers shared by the stick link and the file readers: lossy UTF-8
// decoding and trimming of Unicode white space.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik::text {

// Decodes bytes as UTF-8; every maximal invalid subsequence becomes one
// U+FFFD, so the result is always valid UTF-8.
[[nodiscard]] std::string decode_utf8_lossy(std::string_view bytes);

// True if the bytes are well-formed UTF-8 (no overlongs, no surrogates).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The code point at `at`, moving `at` past it; a maximal invalid subpart is
// one U+FFFD, as in decode_utf8_lossy. `at` must be below the size.
[[nodiscard]] char32_t next_code_point(std::string_view bytes, std::size_t& at);

// Appends the UTF-8 form of a code point (U+FFFD for a surrogate or one
// beyond U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// Removes Unicode White_Space characters (including CR, LF, tab, NBSP,
// U+2000..U+200A, U+3000) at both ends. Expects valid UTF-8.
[[nodiscard]] std::string_view trim(std::string_view s);

// Removes Unicode white space at the start or end only.
[[nodiscard]] std::string_view trim_start(std::string_view s);
[[nodiscard]] std::string_view trim_end(std::string_view s);

// The text in Unicode lower case (full mapping, as GLib and the page's
// toLowerCase do), for comparing names whatever their case. Expects valid
// UTF-8; NUL bytes pass through.
[[nodiscard]] std::string unicode_lower(std::string_view s);

// The words between runs of Unicode white space. Expects valid UTF-8.
[[nodiscard]] std::vector<std::string_view> split_white_space(std::string_view s);
[[nodiscard]] inline bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace sorvik::text
