#include "typing/password_generator.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/messages.hpp"
#include "base/secret.hpp"

namespace sorvik::typing {
namespace {

struct CharClass {
  bool GeneratorSettings::*enabled;
  std::string_view chars;
};
constexpr CharClass kClasses[] = {
    {&GeneratorSettings::upper, kUpper},
    {&GeneratorSettings::lower, kLower},
    {&GeneratorSettings::digits, kDigits},
    {&GeneratorSettings::special, kSpecial},
};

// The pool is ASCII, and no byte of a longer UTF-8 character is: the typed
// exclusions are searched byte by byte.
bool excluded(const GeneratorSettings& settings, char c) {
  return kAlwaysExcluded.contains(c) || (settings.exclude_ambiguous && kAmbiguous.contains(c)) ||
         settings.exclude_chars.contains(c) || (settings.at_risk && settings.at_risk->contains(c));
}

// Each enabled class without the excluded characters; classes left empty are dropped.
std::vector<std::string> class_pools(const GeneratorSettings& settings) {
  std::vector<std::string> pools;
  for (const auto& cls : kClasses) {
    if (!(settings.*cls.enabled)) continue;
    std::string chars;
    for (const char c : cls.chars) {
      if (!excluded(settings, c)) chars += c;
    }
    if (!chars.empty()) pools.push_back(std::move(chars));
  }
  return pools;
}

std::expected<std::uint32_t, std::string> crypto_draw() {
  std::uint32_t value = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
    const char* reason = ERR_reason_error_string(ERR_get_error());
    return std::unexpected(msg::text(msg::Id::backup_no_random, {reason != nullptr ? reason : "RAND_bytes"}));
  }
  return value;
}

}  // namespace

std::string character_pool(const GeneratorSettings& settings) {
  std::string pool;
  for (const auto& chars : class_pools(settings)) pool += chars;
  return pool;
}

std::expected<std::uint32_t, std::string> random_index(std::uint32_t limit, const RandomDraw& draw) {
  const std::uint64_t bound = ((std::uint64_t{1} << 32) / limit) * limit;
  while (true) {
    auto value = draw();
    if (!value) return value;
    if (*value < bound) return *value % limit;
  }
}

std::expected<std::string, std::string> generate_password(const GeneratorSettings& settings) {
  return generate_password(settings, crypto_draw);
}

std::expected<std::string, std::string> generate_password(const GeneratorSettings& settings, const RandomDraw& draw) {
  // Built in place in the one result every path returns, its room taken
  // once: no copy of the password is left behind in memory let go.
  std::expected<std::string, std::string> result;
  const std::string pool = character_pool(settings);
  if (pool.empty()) {
    result = std::unexpected(msg::text(msg::Id::password_generator_empty));
    return result;
  }
  const std::size_t length = std::clamp(settings.length, kMinLength, kMaxLength);
  std::string& password = *result;
  password.reserve(length);
  std::string failure;
  const auto index = [&](std::size_t limit) -> std::optional<std::size_t> {
    auto drawn = random_index(static_cast<std::uint32_t>(limit), draw);
    if (!drawn) {
      failure = std::move(drawn.error());
      return std::nullopt;
    }
    return *drawn;
  };

  // One of each class first, as many services demand; a length too short
  // for all classes leaves the last ones out.
  for (const auto& chars : class_pools(settings)) {
    if (password.size() >= length) break;
    const auto at = index(chars.size());
    if (!at) break;
    password += chars[*at];
  }
  while (failure.empty() && password.size() < length) {
    if (const auto at = index(pool.size())) password += pool[*at];
  }
  // Fisher–Yates from the end.
  for (std::size_t i = password.size(); failure.empty() && i-- > 1;) {
    if (const auto j = index(i + 1)) std::swap(password[i], password[*j]);
  }
  if (!failure.empty()) {
    secret::wipe(password);
    result = std::unexpected(std::move(failure));
  }
  return result;
}

}  // namespace sorvik::typing
