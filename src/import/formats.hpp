#pragma once
// The CSV exports of other password managers, told apart by their header
// line. Columns are found by name (ASCII case ignored), never by position.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/csv_reader.hpp"

namespace sorvik::csv {

struct Format {
  std::string_view id;     // stable, for scripts and the page: "keepassxc", "bitwarden", …
  std::string_view label;  // the program's own name: "KeePassXC"
  Escapes escapes = Escapes::doubled;
  std::span<const std::string_view> required;  // all present in the header: the format matches
  std::span<const std::string_view> known;     // counted to choose among matching formats
  // Where the stick's fields come from, first present column wins.
  std::span<const std::string_view> name_columns;
  std::span<const std::string_view> url_columns;
  std::span<const std::string_view> user_columns;
  std::span<const std::string_view> password_columns;
  std::string_view type_column{};  // empty: every row is a login
  std::string_view login_type{};   // the value of type_column that marks a login
  bool lastpass = false;           // secure notes at http://sn, HTML entities
};

[[nodiscard]] std::span<const Format> formats();

// A header line read as a record, mapped onto a format.
struct Header {
  const Format* format = nullptr;
  std::vector<std::string> columns;     // lower case, as found
  std::vector<std::string> duplicates;  // column names given more than once (as written)
  // Column index of each role; nothing when the file has none.
  std::optional<std::size_t> name, url, user, email, password, type;
};

// The format whose required columns are all in `header`; among several,
// the one with the most known columns present, then the first in the table.
[[nodiscard]] std::optional<Header> detect(const std::vector<std::string>& header);

}  // namespace sorvik::csv
