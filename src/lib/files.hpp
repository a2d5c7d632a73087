#pragma once
// Reading a whole file that the user picked (a backup, a CSV file).

#include <expected>
#include <string>

namespace sorvik::files {

// All bytes of the file, or the errno of the failure. Such files carry
// passwords: every buffer this lets go of on the way is wiped first.
[[nodiscard]] std::expected<std::string, int> read_whole_file(const std::string& path);

}  // namespace sorvik::files
