/*
 * Checks, decodes, encodes, trims, splits and lower-cases UTF-8 text. Lossy decoding, validation
 * and next_code_point share one strict sequence check, so they agree on what is malformed.
 * Trimming and splitting use a decoder that does not check continuation bytes, so their input
 * should already be valid UTF-8. They return views into the caller's buffer, which must outlive
 * the results, while decode_utf8_lossy and unicode_lower build new strings.
 */
#include "base/text.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace sorvik::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at s[i], or 0 if the bytes at i
// do not start one. `consumed` receives the length of the maximal invalid
// subpart in that case (at least 1), following the Unicode recommendation.
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& consumed) {
  // Goes through unsigned char, since a plain char may be signed and bytes from 0x80 up would then
  // compare as negative. The caller must pass an i inside s.
  const auto b = [&](std::size_t k) -> unsigned { return static_cast<unsigned char>(s[k]); };
  const unsigned c = b(i);
  consumed = 1;
  if (c < 0x80) return 1;
  std::size_t need = 0;
  // Range of the first continuation byte, narrowed below for some lead bytes: after E0 or F0 a low
  // byte would be an overlong form, and after F4 a byte above 8F would pass U+10FFFF.
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, C0 and C1 (only overlong forms) and F5 to FF never start a
    // sequence.
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned t = b(i + k);
    const unsigned l = k == 1 ? lo : 0x80;
    const unsigned h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) return 0;
    // Counts the prefix that was still good: for E2 82 41 the check fails at 41 with consumed at
    // 2, so the caller replaces two bytes at once and reads 41 afresh.
    consumed = k + 1;
  }
  return need + 1;
}

// Decodes one code point of valid UTF-8 at s[i]; returns its length.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = [&](std::size_t k) -> char32_t { return static_cast<unsigned char>(s[k]); };
  const char32_t c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c < 0xE0 && i + 1 < s.size()) {
    cp = ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
    return 2;
  }
  if (c < 0xF0 && i + 2 < s.size()) {
    // The lead byte gives the top four bits and each continuation byte six more: E2 82 AC becomes
    // 0x2000 | 0x80 | 0x2C, which is U+20AC.
    cp = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    return 3;
  }
  if (i + 3 < s.size()) {
    cp = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
    return 4;
  }
  // A sequence cut off by the end of the text lands here; the length of 1 keeps the callers' loops
  // moving.
  cp = 0xFFFD;
  return 1;
}

// The code points with Unicode's White_Space property. It includes the no-break space U+00A0 but
// not the zero-width space U+200B.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  // Exact for valid input; a replacement takes three bytes, so malformed input can make the string
  // grow further.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Fast path for ASCII runs, which is nearly all the stick sends.
    std::size_t j = i;
    while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
    out.append(bytes.substr(i, j - i));
    i = j;
    if (i >= bytes.size()) break;
    std::size_t consumed = 0;
    const std::size_t n = valid_sequence(bytes, i, consumed);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      // At least 1 even for a malformed byte, so the loop ends.
      i += consumed;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // ASCII eight bytes at a time: whole files pass through here.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word = 0;
      // Copied rather than read through a cast pointer, because the position need not be aligned
      // for a 64-bit integer.
      std::memcpy(&word, bytes.data() + i, sizeof word);
      // The mask tests the top bit of all eight bytes, so byte order does not matter. On a hit,
      // the code below steps singly up to the non-ASCII byte.
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    const std::size_t n = valid_sequence(bytes, i, consumed);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Needs `at` inside `bytes` and moves it past what was read. A malformed part gives one U+FFFD,
// just as in decode_utf8_lossy.
char32_t next_code_point(std::string_view bytes, std::size_t& at) {
  std::size_t consumed = 0;
  const std::size_t n = valid_sequence(bytes, at, consumed);
  if (n == 0) {
    at += consumed;
    return 0xFFFD;
  }
  char32_t cp = 0;
  at += decode_at(bytes, at, cp);
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  // Surrogates and values above U+10FFFF have no UTF-8 form, so the replacement character is
  // written instead.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  const auto byte = [&](char32_t b) { out += static_cast<char>(b); };
  if (cp < 0x80) {
    byte(cp);
  } else if (cp < 0x800) {
    byte(0xC0 | (cp >> 6));
    byte(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    byte(0xE0 | (cp >> 12));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  } else {
    byte(0xF0 | (cp >> 18));
    byte(0x80 | ((cp >> 12) & 0x3F));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  }
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    const std::size_t n = decode_at(s, i, cp);
    if (!is_white_space(cp)) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    char32_t cp = 0;
    const std::size_t n = decode_at(s, start, cp);
    // The decoded length must reach exactly to `end`, or the tail is malformed and is kept. For 61
    // C2 A0, the step back finds C2, two bytes decode to U+00A0, and `end` drops from 3 to 1.
    if (start + n != end || !is_white_space(cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string unicode_lower(std::string_view s) {
  std::string lowered(s);
  if (std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // The same as the full mapping for ASCII, without the tables.
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
  }
  // GLib stops at a NUL byte (a Latin-1 file may carry one), so each piece
  // between them is mapped on its own.
  lowered.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = s.find('\0', start);
    const std::string_view piece =
        s.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start);
    // Needs valid UTF-8 and returns a newly allocated string, freed below. Its length can differ
    // from the piece's, so the result is appended and not written in place.
    gchar* mapped = g_utf8_strdown(piece.data(), static_cast<gssize>(piece.size()));
    lowered += mapped;
    g_free(mapped);
    if (nul == std::string_view::npos) break;
    // Puts back the NUL that ended this piece, so the result keeps as many as the input.
    lowered += '\0';
    start = nul + 1;
  }
  return lowered;
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  while (i < s.size()) {
    char32_t cp = 0;
    const std::size_t n = decode_at(s, i, cp);
    if (is_white_space(cp)) {
      // Only an open word is stored, so leading, trailing and repeated white space gives no empty
      // entries: " a  b" yields "a" and "b".
      if (word_start != std::string_view::npos) words.push_back(s.substr(word_start, i - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = i;
    }
    i += n;
  }
  // A word that runs to the end of the text has no white space after it to close it.
  if (word_start != std::string_view::npos) words.push_back(s.substr(word_start));
  return words;
}

}  // namespace sorvik::text
