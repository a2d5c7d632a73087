#pragma once
// Reading a whole file that the user picked (a backup, a CSV file), and
// writing one so that an older version survives a failed write.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "base/messages.hpp"

namespace sorvik::files {

// Far above any real backup or account list; a device or a runaway file
// must not fill the memory.
inline constexpr std::size_t kMaxReadSize = std::size_t{16} * 1024 * 1024;

// The German texts of three refusals, for code that compares with them;
// the functions below say them in the caller's language.
inline const std::string kNotRegular = msg::text_in(msg::Lang::de, msg::Id::file_not_regular);
inline const std::string kTooLarge = msg::text_in(msg::Lang::de, msg::Id::file_too_large);
inline const std::string kForeignLink = msg::text_in(msg::Lang::de, msg::Id::file_foreign_link);

// All bytes of a regular file of at most kMaxReadSize bytes, or why not:
// the system's description of its own failures, file_not_regular for a
// device or a named pipe (which is never waited on), file_too_large. Such files carry
// passwords: every buffer this lets go of on the way is wiped first.
[[nodiscard]] std::expected<std::string, std::string> read_whole_file(const std::string& path);

// Writes a sibling temporary file, flushes it to disk and renames it over
// `path`, so an existing file is either replaced whole or left untouched.
// A new file is readable by its owner only; a replaced one keeps its mode.
// A symlink at `path` is written through as the kernel would follow it
// (its protected-symlinks rule): not when another user planted it in a
// shared sticky folder, which gives file_foreign_link. Otherwise the error is
// the system's description.
[[nodiscard]] std::expected<void, std::string> write_file_atomically(const std::string& path, std::string_view content);

// Looks at the written temporary file (by its path) before it is renamed
// into place; its error is the write's error, and the file is removed.
using Verify = std::function<std::expected<void, std::string>(const std::string& written)>;

// The same, with `verify` run on the flushed and closed temporary file:
// nothing replaces `path` unless it passes.
[[nodiscard]] std::expected<void, std::string> write_file_atomically(const std::string& path, std::string_view content,
                                                                     const Verify& verify);

}  // namespace sorvik::files
