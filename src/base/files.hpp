#pragma once
// Reading a whole file that the user picked (a backup, a CSV file), and
// writing one so that an older version survives a failed write.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace sorvik::files {

// Far above any real backup or account list; a device or a runaway file
// must not fill the memory.
inline constexpr std::size_t kMaxReadSize = std::size_t{16} * 1024 * 1024;

inline constexpr std::string_view kNotRegular = "keine gewöhnliche Datei (sondern etwa ein Gerät oder eine Pipe)";
inline constexpr std::string_view kTooLarge = "die Datei ist größer als 16 MiB";
inline constexpr std::string_view kForeignLink =
    "das Ziel ist ein symbolischer Link eines anderen Benutzers in einem gemeinsam genutzten Ordner und wird nicht "
    "verfolgt";

// All bytes of a regular file of at most kMaxReadSize bytes, or why not:
// the system's description of its own failures, kNotRegular for a device
// or a named pipe (which is never waited on), kTooLarge. Such files carry
// passwords: every buffer this lets go of on the way is wiped first.
[[nodiscard]] std::expected<std::string, std::string> read_whole_file(const std::string& path);

// Writes a sibling temporary file, flushes it to disk and renames it over
// `path`, so an existing file is either replaced whole or left untouched.
// A new file is readable by its owner only; a replaced one keeps its mode.
// A symlink at `path` is written through as the kernel would follow it
// (its protected-symlinks rule): not when another user planted it in a
// shared sticky folder, which gives kForeignLink. Otherwise the error is
// the system's description.
[[nodiscard]] std::expected<void, std::string> write_file_atomically(const std::string& path, std::string_view content);

}  // namespace sorvik::files
