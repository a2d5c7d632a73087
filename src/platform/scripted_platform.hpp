#pragma once
// A desktop without a desktop, for tests and the test build of the window:
// dialogs answer from a queue, the clipboard lives in memory, opened
// addresses are recorded. Never linked into the shipped program.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/platform.hpp"

namespace sorvik::platform {

class ScriptedPlatform : public Platform {
 public:
  // What the clipboard holds: text, something that is not text (an image),
  // or a clipboard that cannot be read at all.
  struct NotText {
    bool operator==(const NotText&) const = default;
  };
  struct Unreadable {
    std::string error;
    bool operator==(const Unreadable&) const = default;
  };
  using ClipboardContent = std::variant<std::string, NotText, Unreadable>;

  // Dialog answers in the order the dialogs open; nothing left = the
  // standing answer (cancelled unless set).
  void queue_dialog_answer(std::optional<std::string> path);
  void set_standing_answer(std::optional<std::string> path);
  [[nodiscard]] std::vector<FileDialog> dialogs_shown() const;

  void set_clipboard(ClipboardContent content);
  [[nodiscard]] ClipboardContent clipboard() const;
  // When set, every clipboard write fails with this text.
  void fail_clipboard_writes(std::optional<std::string> error);
  // Runs before each clipboard read, on the caller's thread and outside the
  // lock: a clipboard owner that is slow to answer.
  void on_clipboard_read(std::function<void()> hook);

  // When set, every address is refused with this text.
  void refuse_uris(std::optional<std::string> error);
  [[nodiscard]] std::vector<std::string> opened_uris() const;
  // Runs before each address is recorded, on the caller's thread and
  // outside the lock, so a test can see or hold up the command thread.
  void on_open_uri(std::function<void(const std::string&)> hook);

  // Every dialog, clipboard access and address so far: a refused command
  // can be shown to have used nothing.
  [[nodiscard]] std::size_t uses() const;

  std::optional<std::string> open_file(const FileDialog& dialog) override;
  std::optional<std::string> save_file(const FileDialog& dialog) override;
  std::expected<void, std::string> set_clipboard_text(const std::string& text) override;
  std::expected<std::optional<std::string>, std::string> clipboard_text() override;
  std::expected<void, std::string> open_uri(const std::string& uri) override;

 private:
  std::optional<std::string> next_answer(const FileDialog& dialog);

  // Commands reach the platform from the command thread and the task pool.
  mutable std::mutex mutex_;
  std::deque<std::optional<std::string>> answers_;
  std::optional<std::string> standing_answer_;
  std::function<void(const std::string&)> uri_hook_;
  std::function<void()> clipboard_read_hook_;
  std::size_t uses_ = 0;
  std::vector<FileDialog> dialogs_;
  ClipboardContent clipboard_ = NotText{};
  std::optional<std::string> clipboard_write_error_;
  std::optional<std::string> uri_error_;
  std::vector<std::string> opened_;
};

}  // namespace sorvik::platform
