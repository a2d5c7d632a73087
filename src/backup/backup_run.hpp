#pragma once
// The two backup runs behind the page's backup panel: save every account of
// a stick into an encrypted file, and add a file's accounts to a stick.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace sorvik::backup {

inline constexpr const char* kDefaultFileName = "Sorvik_backup.json";

// Reads all accounts, encrypts them, then asks where to save. Returns the
// written file's path.
[[nodiscard]] std::expected<std::string, std::string> export_backup(platform::Platform& platform,
                                                                    const std::string& port,
                                                                    const std::string& password,
                                                                    const std::optional<std::string>& file_name);

// Asks for a file, decrypts it, and adds every entry whose name the stick
// does not hold yet. One result line per entry, in the file's order.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> import_backup(platform::Platform& platform,
                                                                                 const std::string& port,
                                                                                 const std::string& password);

}  // namespace sorvik::backup
