#pragma once
// The backup record as text: the writer's fixed pretty layout and the strict
// reader. Plus reading a backup file as text.

#include <expected>
#include <string>
#include <string_view>

#include "backup/backup.hpp"

namespace sorvik::backup {

// Pretty-printed JSON: two-space indent, one array element per line, LF
// only, no line feed after the closing brace. Failure:
// "Konnte Backup nicht als JSON aufbereiten: …".
[[nodiscard]] std::expected<std::string, std::string> record_to_text(const EncryptedBackupFile& file);

// Any member order and layout; unknown members skipped, duplicates and a
// leading byte-order mark refused. Failure: "Ungültiges Backup-Dateiformat: …".
[[nodiscard]] std::expected<EncryptedBackupFile, std::string> parse_record(std::string_view text);

// The whole file, which must be UTF-8; the error is the system's or the
// decoder's description.
[[nodiscard]] std::expected<std::string, std::string> read_text_file(const std::string& path);

}  // namespace sorvik::backup
