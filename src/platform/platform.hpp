#pragma once
// What the command bodies need from the desktop: file dialogs, the
// clipboard and the URL opener. The GTK implementation lives beside this
// header; tests and the CLI bring their own.

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace sorvik::platform {

struct FileFilter {
  std::string name;                     // e.g. "Sorvik-Backup"
  std::vector<std::string> extensions;  // without dot, e.g. {"json"}
};

struct FileDialog {
  std::string title;
  std::string suggested_name;  // save dialogs only; may be empty
  std::vector<FileFilter> filters;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // The chosen path, or nothing when the user closed the dialog.
  [[nodiscard]] virtual std::optional<std::string> open_file(const FileDialog& dialog) = 0;
  [[nodiscard]] virtual std::optional<std::string> save_file(const FileDialog& dialog) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_clipboard_text(const std::string& text) = 0;
  // Nothing when the clipboard holds no text; an error when it cannot be read.
  [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> clipboard_text() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> open_uri(const std::string& uri) = 0;
};

}  // namespace sorvik::platform
