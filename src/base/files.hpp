#pragma once
// Reading a whole file that the user picked (a backup, a CSV file), and
// writing one so that an older version survives a failed write.

#include <expected>
#include <string>
#include <string_view>

namespace sorvik::files {

// All bytes of the file, or the errno of the failure. Such files carry
// passwords: every buffer this lets go of on the way is wiped first.
[[nodiscard]] std::expected<std::string, int> read_whole_file(const std::string& path);

// Writes a sibling temporary file, flushes it to disk and renames it over
// `path`, so an existing file is either replaced whole or left untouched.
// The error is the system's description.
[[nodiscard]] std::expected<void, std::string> write_file_atomically(const std::string& path, std::string_view content);

}  // namespace sorvik::files
