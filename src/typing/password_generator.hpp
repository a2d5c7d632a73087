#pragma once
// The password generator of the page (ui/password-generator.js) for the
// core: the same character classes, exclusions and bounds, uniform choice
// from a cryptographic source, one character of each enabled class.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sorvik::typing {

inline constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view kDigits = "0123456789";
inline constexpr std::string_view kSpecial = "!@#$%&*_-+=?.,:()[]{}/<>~";
// ";" separates the fields of the stick's add command; "^" is a dead key on
// a German keyboard, so the stick could not type it.
inline constexpr std::string_view kAlwaysExcluded = ";^";
inline constexpr std::string_view kAmbiguous = "0OoIl1S5B8G6Z2'\"";

inline constexpr std::size_t kMinLength = 4;
// The stick's field limit.
inline constexpr std::size_t kMaxLength = 63;
// Fits almost every service; 63 runs into many services' own limits.
inline constexpr std::size_t kDefaultLength = 15;

struct GeneratorSettings {
  std::size_t length = kDefaultLength;  // brought into kMinLength..kMaxLength
  bool upper = true;
  bool lower = true;
  bool digits = true;
  bool special = true;
  bool exclude_ambiguous = false;
  std::string exclude_chars{};  // UTF-8, as typed
  // "Only characters the stick types directly": the characters that option
  // leaves out (at_risk_characters of the layout); nothing when it is off.
  std::optional<std::string> at_risk{};
};

// The characters a password may hold with these settings, in class order.
[[nodiscard]] std::string character_pool(const GeneratorSettings& settings);

// 32 random bits per call; the generator's own source is OpenSSL's RAND_bytes.
using RandomDraw = std::function<std::expected<std::uint32_t, std::string>()>;

// Uniform over 0..limit-1 (limit at least 1): a draw at or above the largest
// multiple of `limit` below 2^32 is drawn again, so no index is favoured.
[[nodiscard]] std::expected<std::uint32_t, std::string> random_index(std::uint32_t limit, const RandomDraw& draw);

// A password, or the message when the settings leave no character.
[[nodiscard]] std::expected<std::string, std::string> generate_password(const GeneratorSettings& settings);
[[nodiscard]] std::expected<std::string, std::string> generate_password(const GeneratorSettings& settings,
                                                                        const RandomDraw& draw);

}  // namespace sorvik::typing
