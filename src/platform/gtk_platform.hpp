#pragma once
// The desktop as GTK offers it: native file choosers, the X clipboard and
// the default handler for addresses. Every method may be called from any
// thread; the work happens on the GTK main thread.

#include <chrono>
#include <expected>
#include <string>

#include "platform/platform.hpp"

typedef struct _GtkWindow GtkWindow;

namespace sorvik::platform {

// gtk_init_check on the calling thread, which becomes the main thread. The
// error when no display can be opened. `program_class`, when given, is the
// class of every window GTK makes (X11 WM_CLASS), its hidden leader included.
[[nodiscard]] std::expected<void, std::string> init_gtk(const char* program_class = nullptr);

class GtkPlatform final : public Platform {
 public:
  // How long a clipboard read waits for the clipboard's owner; past it the
  // clipboard counts as unreadable.
  static constexpr std::chrono::milliseconds kClipboardTimeout{3000};

  // Dialogs are placed over `parent` (may be null).
  explicit GtkPlatform(GtkWindow* parent = nullptr, std::chrono::milliseconds clipboard_timeout = kClipboardTimeout)
      : parent_(parent), clipboard_timeout_(clipboard_timeout) {}

  std::optional<std::string> open_file(const FileDialog& dialog) override;
  std::optional<std::string> save_file(const FileDialog& dialog) override;
  std::expected<void, std::string> set_clipboard_text(const std::string& text) override;
  std::expected<std::optional<std::string>, std::string> clipboard_text() override;
  std::expected<void, std::string> open_uri(const std::string& uri) override;

 private:
  std::optional<std::string> choose_file(const FileDialog& dialog, bool save);
  GtkWindow* parent_;
  std::chrono::milliseconds clipboard_timeout_;
};

}  // namespace sorvik::platform
