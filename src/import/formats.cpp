/*
 * Recognises whose export a CSV header line comes from and tells the planner which column holds
 * what. The knowledge sits in one constant table: detect folds the header cells to trimmed lower
 * case, keeps the formats whose required columns are present, ranks them by how many known columns
 * they find, and turns the winner's column names into indexes. No call changes shared state, so
 * calls do not depend on one another. The result points into the table, which lives as long as the
 * program.
 */
#include "import/formats.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"

namespace sorvik::csv {
namespace {

using Names = std::string_view;

// Column names as the programs write them, in lower case.
constexpr Names kKeePassXcRequired[] = {"group", "title", "username", "password", "url"};
// Each known list repeats its format's required names, so a match counts at least those, and the
// optional columns on top decide between rivals.
constexpr Names kKeePassXcKnown[] = {"group", "title", "username", "password",      "url",
                                     "notes", "totp",  "icon",     "last modified", "created"};
constexpr Names kKeePass1Required[] = {"account", "login name", "password"};
constexpr Names kKeePass1Known[] = {"account", "login name", "password", "web site", "comments"};
constexpr Names kBitwardenRequired[] = {"type", "name", "login_uri", "login_username", "login_password"};
constexpr Names kBitwardenKnown[] = {"folder",   "favorite",  "type",           "name",           "notes",     "fields",
                                     "reprompt", "login_uri", "login_username", "login_password", "login_totp"};
// "protonpass" and "lastpass" require these four as well, so their files also match here; the
// larger known count settles it. A header with all of the "lastpass" columns finds 8 there and 4
// here.
constexpr Names kChromiumRequired[] = {"name", "url", "username", "password"};
constexpr Names kChromiumKnown[] = {"name", "url", "username", "password", "note"};
constexpr Names kFirefoxRequired[] = {"url", "username", "password", "httprealm", "formactionorigin"};
constexpr Names kFirefoxKnown[] = {"url",  "username",    "password",     "httprealm",          "formactionorigin",
                                   "guid", "timecreated", "timelastused", "timepasswordchanged"};
constexpr Names kProtonRequired[] = {"type", "name", "url", "email", "username", "password"};
constexpr Names kProtonKnown[] = {"type",     "name", "url",  "autofillurls", "email",      "username",
                                  "password", "note", "totp", "createtime",   "modifytime", "vault"};
constexpr Names kLastPassRequired[] = {"url", "username", "password", "extra", "name", "grouping"};
constexpr Names kLastPassKnown[] = {"url", "username", "password", "totp", "extra", "name", "grouping", "fav"};
constexpr Names kOnePasswordRequired[] = {"title", "url", "username", "password", "otpauth", "favorite", "archived"};
constexpr Names kOnePasswordKnown[] = {"title",    "url",      "username", "password", "otpauth",
                                       "favorite", "archived", "tags",     "notes"};
constexpr Names kDashlaneRequired[] = {"username", "username2", "title", "password", "url"};
constexpr Names kDashlaneKnown[] = {"username", "username2", "username3", "title",    "password",
                                    "note",     "url",       "category",  "otpsecret"};
// "keepassxc", "1password" and "dashlane" require these four too, so their files also match here.
// As the last row of the table, this format loses a tie to them.
constexpr Names kAppleRequired[] = {"title", "url", "username", "password"};
constexpr Names kAppleKnown[] = {"title", "url", "username", "password", "notes", "otpauth"};

// The spans in the table do not own what they view, so even a single column name needs an array of
// static lifetime behind it.
constexpr Names kTitle[] = {"title"};
constexpr Names kName[] = {"name"};
constexpr Names kAccount[] = {"account"};
constexpr Names kUrl[] = {"url"};
constexpr Names kWebSite[] = {"web site"};
constexpr Names kLoginUri[] = {"login_uri"};
constexpr Names kUsername[] = {"username"};
constexpr Names kLoginName[] = {"login name"};
constexpr Names kLoginUsername[] = {"login_username"};
constexpr Names kPassword[] = {"password"};
constexpr Names kLoginPassword[] = {"login_password"};

// Order matters: detect keeps the earlier row when two find equally many known columns. The empty
// name list of "firefox" leaves Header::name unset, and the planner then names a row after the
// host of its address. The values are positional, which is why "lastpass" spells out two empty
// members to reach its flag.
const std::array<Format, 10> kFormats = {{
    {"keepassxc", "KeePassXC", Escapes::doubled, kKeePassXcRequired, kKeePassXcKnown, kTitle, kUrl, kUsername,
     kPassword},
    {"keepass", "KeePass 2 (KeePass CSV 1.x)", Escapes::backslash, kKeePass1Required, kKeePass1Known, kAccount,
     kWebSite, kLoginName, kPassword},
    {"bitwarden", "Bitwarden", Escapes::doubled, kBitwardenRequired, kBitwardenKnown, kName, kLoginUri, kLoginUsername,
     kLoginPassword, "type", "login"},
    {"chromium", "Chrome / Chromium", Escapes::doubled, kChromiumRequired, kChromiumKnown, kName, kUrl, kUsername,
     kPassword},
    {"firefox", "Firefox", Escapes::doubled, kFirefoxRequired, kFirefoxKnown, {}, kUrl, kUsername, kPassword},
    {"protonpass", "Proton Pass", Escapes::doubled, kProtonRequired, kProtonKnown, kName, kUrl, kUsername, kPassword,
     "type", "login"},
    {"lastpass",
     "LastPass",
     Escapes::doubled,
     kLastPassRequired,
     kLastPassKnown,
     kName,
     kUrl,
     kUsername,
     kPassword,
     {},
     {},
     true},
    {"1password", "1Password", Escapes::doubled, kOnePasswordRequired, kOnePasswordKnown, kTitle, kUrl, kUsername,
     kPassword},
    {"dashlane", "Dashlane", Escapes::doubled, kDashlaneRequired, kDashlaneKnown, kTitle, kUrl, kUsername, kPassword},
    {"apple", "Apple Passwords / Safari", Escapes::doubled, kAppleRequired, kAppleKnown, kTitle, kUrl, kUsername,
     kPassword},
}};

// Folding ASCII letters is enough because the names in the tables are ASCII; bytes of multi-byte
// characters pass through unchanged.
std::string lower_trimmed(std::string_view column) {
  std::string out(text::trim(column));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The comparison is exact, so both sides must already be trimmed and in lower case. When a column
// repeats, the leftmost one wins.
std::optional<std::size_t> index_of(const std::vector<std::string>& columns, std::string_view name) {
  const auto it = std::ranges::find(columns, name);
  if (it == columns.end()) return std::nullopt;
  return static_cast<std::size_t>(it - columns.begin());
}

// The order of `names` decides, not the order of the columns in the file. An empty list gives
// nothing.
std::optional<std::size_t> first_of(const std::vector<std::string>& columns, std::span<const Names> names) {
  for (const auto name : names) {
    if (auto at = index_of(columns, name)) return at;
  }
  return std::nullopt;
}

}  // namespace

std::span<const Format> formats() { return kFormats; }

std::optional<Header> detect(const std::vector<std::string>& header) {
  Header found;
  for (const auto& column : header) {
    std::string lower = lower_trimmed(column);
    // Said once, however often a name repeats.
    if (std::ranges::count(found.columns, lower) == 1) found.duplicates.emplace_back(text::trim(column));
    // Added after the count above, which therefore sees just the columns to the left: of
    // "Name,name,NAME" the second finds one and is reported, the third finds two and is not.
    found.columns.push_back(std::move(lower));
  }
  std::size_t best_known = 0;
  for (const auto& format : kFormats) {
    const bool matches =
        std::ranges::all_of(format.required, [&](Names name) { return index_of(found.columns, name).has_value(); });
    if (!matches) continue;
    const auto known = static_cast<std::size_t>(
        std::ranges::count_if(format.known, [&](Names name) { return index_of(found.columns, name).has_value(); }));
    // An earlier match is replaced only by a strictly higher count, so a tie stays with the row
    // higher in the table.
    if (found.format == nullptr || known > best_known) {
      found.format = &format;
      best_known = known;
    }
  }
  if (found.format == nullptr) return std::nullopt;
  const Format& format = *found.format;
  found.name = first_of(found.columns, format.name_columns);
  found.url = first_of(found.columns, format.url_columns);
  found.user = first_of(found.columns, format.user_columns);
  found.password = first_of(found.columns, format.password_columns);
  // Proton Pass puts the login in "email" when it has no user name.
  if (format.id == "protonpass") found.email = index_of(found.columns, "email");
  // Both formats that have a type column also require it, so the index is set for them. For the
  // others it stays empty, and the planner leaves out its login test.
  if (!format.type_column.empty()) found.type = index_of(found.columns, format.type_column);
  return found;
}

}  // namespace sorvik::csv
