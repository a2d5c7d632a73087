// The backup-password policy the CLI applies: the page's rules, held to the
// page's own cases, lists and texts so the two cannot drift apart.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "backup/password_policy.hpp"
#include "base/messages.hpp"

namespace {

namespace backup = sorvik::backup;
namespace msg = sorvik::msg;

constexpr auto kWeak = msg::Id::backup_password_weak;
constexpr auto kShort = msg::Id::backup_password_too_short;

std::string read_text(const char* path) {
  std::ifstream file(path);
  EXPECT_TRUE(file) << path;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The quoted items of `const NAME = Object.freeze([...])` in the page's module.
std::vector<std::string> page_list(const std::string& module, const std::string& name) {
  const auto start = module.find(name + " = Object.freeze([");
  if (start == std::string::npos) return {};
  const auto end = module.find("])", start);
  // Comments may hold apostrophes.
  const std::string list = std::regex_replace(module.substr(start, end - start), std::regex("//[^\n]*"), "");
  const std::regex item("'([^']*)'");
  std::vector<std::string> items;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), item); it != std::sregex_iterator(); ++it) {
    items.push_back((*it)[1]);
  }
  return items;
}

std::optional<std::size_t> page_number(const std::string& module, const std::string& name) {
  std::smatch found;
  if (!std::regex_search(module, found, std::regex(name + R"( = (\d+);)"))) return std::nullopt;
  return std::stoul(found[1]);
}

// The page runs the same file (tests/ui): both must refuse the same
// passwords for the same reason.
TEST(BackupPasswordPolicy, JudgesThePagesCasesAlike) {
  const std::map<std::string, msg::Id> page_keys = {{"statusBackupPasswordTooShort", kShort},
                                                    {"statusBackupPasswordWeak", kWeak}};
  const auto cases = nlohmann::json::parse(read_text(SORVIK_BACKUP_PASSWORD_CASES));
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const auto password = c["password"].get<std::string>();
    SCOPED_TRACE(c["why"].get<std::string>() + ": " + testing::PrintToString(password));
    std::optional<msg::Id> want;
    if (!c["result"].is_null()) {
      const auto key = page_keys.find(c["result"].get<std::string>());
      ASSERT_NE(key, page_keys.end()) << c["result"];
      want = key->second;
    }
    EXPECT_EQ(backup::check_backup_password_policy(password), want);
  }
}

// The rules' numbers and lists are the page's, item for item in its order.
TEST(BackupPasswordPolicy, ListsAreThePagesOwn) {
  const std::string module = read_text(SORVIK_PAGE_PASSWORD_POLICY);
  EXPECT_EQ(page_number(module, "MIN_BACKUP_PASSWORD_LENGTH"), backup::kMinBackupPasswordLength);
  EXPECT_EQ(page_number(module, "PATTERN_RUN_LENGTH"), backup::kPatternRunLength);
  EXPECT_EQ(page_list(module, "KEYBOARD_ROWS"),
            std::vector<std::string>(backup::kKeyboardRows.begin(), backup::kKeyboardRows.end()));
  EXPECT_EQ(page_list(module, "COMMON_WEAK_WORDS"),
            std::vector<std::string>(backup::kCommonWeakWords.begin(), backup::kCommonWeakWords.end()));
}

// The core's copies of the page's reasons stay byte for byte what
// ui/i18n.js says, German first, then English.
TEST(BackupPasswordPolicy, TextsAreThePagesOwn) {
  const std::string page = read_text(SORVIK_PAGE_CATALOGUE);
  const std::regex entry(R"(\bstatusBackupPassword(TooShort|Weak):\s*'([^'\\]*)')");
  std::map<std::string, std::vector<std::string>> texts;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), entry); it != std::sregex_iterator(); ++it) {
    texts[(*it)[1]].push_back((*it)[2]);
  }
  for (const auto& [reason, id] : {std::pair{"TooShort", kShort}, std::pair{"Weak", kWeak}}) {
    SCOPED_TRACE(reason);
    EXPECT_EQ(texts[reason],
              (std::vector<std::string>{msg::text_in(msg::Lang::de, id), msg::text_in(msg::Lang::en, id)}));
  }
}

TEST(BackupPasswordPolicy, FindsEveryWordInAnyCaseWithTextAround) {
  for (const std::string_view word : backup::kCommonWeakWords) {
    std::string upper(word);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string capitalised(word);
    capitalised[0] = upper[0];
    for (const std::string& variant : {std::string(word), upper, capitalised}) {
      EXPECT_EQ(backup::check_backup_password_policy("#7Qx" + variant + "!2Ze"), kWeak) << variant;
    }
  }
}

// The terminal may hand over bytes that are not UTF-8: each maximal invalid
// part is one character, U+FFFD, and the rest is judged as usual.
TEST(BackupPasswordPolicy, BytesThatAreNotUtf8CountAsOneCharacterEach) {
  struct Case {
    const char* name;
    std::string password;
    std::optional<msg::Id> want;
  };
  const std::vector<Case> cases = {
      {"10 characters and a stray byte", "Tq7#mZ!x2L\xFF", kShort},
      {"11 characters and a stray byte", "Tq7#mZ!x2Lw\xFF", std::nullopt},
      {"10 characters and a cut euro sign, one character", "Tq7#mZ!x2L\xE2\x82", kShort},
      {"11 characters and a cut euro sign", "Tq7#mZ!x2Lw\xE2\x82", std::nullopt},
      {"a stray lead byte does not swallow the word's first letter", "\xC3PASSWORT-Zelt", kWeak},
      {"twelve stray bytes are one character twelve times", std::string(12, '\xFF'), kWeak},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backup::check_backup_password_policy(c.password), c.want) << c.name;
  }
}

}  // namespace
