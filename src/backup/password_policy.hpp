#pragma once
// The rules a new backup password must pass, the same as the page's
// (ui/password-policy.js): nothing limits the guesses against a stolen
// backup file, so length counts for more than forced character classes,
// and what an attacker tries first is refused.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/messages.hpp"

namespace sorvik::backup {

// In characters (code points), as the user counts them.
inline constexpr std::size_t kMinBackupPasswordLength = 12;
// Rising or falling characters and keys of a row, from this many on.
inline constexpr std::size_t kPatternRunLength = 4;
inline constexpr std::array<std::string_view, 6> kKeyboardRows = {"qwertzuiop", "qwertyuiop", "asdfghjkl",
                                                                  "yxcvbnm",    "zxcvbnm",    "1234567890"};
// Found anywhere in the lower-cased password.
inline constexpr std::array<std::string_view, 39> kCommonWeakWords = {
    "password", "passwort", "letmein", "welcome", "willkommen", "admin", "administrator", "iloveyou", "ichliebedich",
    "monkey", "dragon", "master", "sunshine", "football", "baseball", "shadow", "michael", "superman", "batman",
    "starwars", "trustno1", "geheim", "sommer", "winter", "fruehling", "herbst", "hallo", "qwertz", "qwerty", "asdfgh",
    "zxcvbn", "sorvik", "backup", "sicherung",
    // The product's own name in the spellings people type to dodge it.
    "s0rvik", "sorv1k", "s0rv1k", "5orvik", "kivros"};

// Nothing when the password will do, else the catalogue entry of the
// reason: backup_password_too_short or backup_password_weak. Bytes that
// are not UTF-8 count as U+FFFD, one per maximal invalid part. Every copy
// of the password made on the way is wiped.
[[nodiscard]] std::optional<msg::Id> check_backup_password_policy(std::string_view password);

}  // namespace sorvik::backup
