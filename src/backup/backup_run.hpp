#pragma once
// The two backup runs behind the page's backup panel: save every account of
// a stick into an encrypted file, and add a file's accounts to a stick.

#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/progress.hpp"
#include "platform/platform.hpp"

namespace sorvik::backup {

inline constexpr const char* kDefaultFileName = "Sorvik_backup.json";

// How a written backup is read back for its check: the file's text, or
// why not. Tests put another reader in; the program reads the file.
using ReadBack = std::function<std::expected<std::string, std::string>(const std::string& path)>;

// Reads all accounts, encrypts them, then asks where to save. The file is
// written beside the target, read back, decrypted and compared with the
// accounts read, and only then renamed into place. Returns the written
// file's path. `progress` hears of each account read (1..N of N). Asked to
// `stop`, it ends between two accounts without asking for a file and
// answers with how far it got.
[[nodiscard]] std::expected<std::string, std::string> export_backup(
    platform::Platform& platform, const std::string& port, const std::string& password,
    const std::optional<std::string>& file_name, const progress::ProgressFn& progress = {}, std::stop_token stop = {},
    const ReadBack& read_back = {});

// Asks for a file, decrypts it, and adds every entry whose name the stick
// does not hold yet, with the auto-type flag the file kept (off in files
// from before it kept one). One result line per entry, in the file's order.
// `progress` hears of each entry sent to the stick, whether the stick took
// it or not (1..N, N the entries it does not hold yet). Asked to `stop`,
// it ends between two entries and answers with how far it got.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> import_backup(
    platform::Platform& platform, const std::string& port, const std::string& password,
    const progress::ProgressFn& progress = {}, std::stop_token stop = {});

}  // namespace sorvik::backup
