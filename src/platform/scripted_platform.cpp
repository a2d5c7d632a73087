/*
 * Keeps a script and a record behind one mutex: the setters lay down how dialogs, clipboard and
 * addresses will answer, and the Platform methods follow that and note what was asked. Getters
 * return copies, so a test can inspect them while other threads go on using the object. A dialog,
 * clipboard access or address adds one to the use count even when it is answered with an error.
 */
#include "platform/scripted_platform.hpp"

namespace sorvik::platform {

void ScriptedPlatform::queue_dialog_answer(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(path));
}

void ScriptedPlatform::set_standing_answer(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  standing_answer_ = std::move(path);
}

std::vector<FileDialog> ScriptedPlatform::dialogs_shown() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

void ScriptedPlatform::set_clipboard(ClipboardContent content) {
  std::lock_guard lock(mutex_);
  clipboard_ = std::move(content);
}

ScriptedPlatform::ClipboardContent ScriptedPlatform::clipboard() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

void ScriptedPlatform::fail_clipboard_writes(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  clipboard_write_error_ = std::move(error);
}

void ScriptedPlatform::on_clipboard_read(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  clipboard_read_hook_ = std::move(hook);
}

void ScriptedPlatform::refuse_uris(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  uri_error_ = std::move(error);
}

std::vector<std::string> ScriptedPlatform::opened_uris() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void ScriptedPlatform::on_open_uri(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  uri_hook_ = std::move(hook);
}

std::size_t ScriptedPlatform::uses() const {
  std::lock_guard lock(mutex_);
  return uses_;
}

std::optional<std::string> ScriptedPlatform::next_answer(const FileDialog& dialog) {
  std::lock_guard lock(mutex_);
  ++uses_;
  dialogs_.push_back(dialog);
  // A queued nullopt cancels one dialog and is used up, while the standing answer is copied and
  // stays. With "a" queued and "b" standing, three dialogs get a, b, b.
  if (answers_.empty()) return standing_answer_;
  auto answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::optional<std::string> ScriptedPlatform::open_file(const FileDialog& dialog) { return next_answer(dialog); }
std::optional<std::string> ScriptedPlatform::save_file(const FileDialog& dialog) { return next_answer(dialog); }

std::expected<void, std::string> ScriptedPlatform::set_clipboard_text(const std::string& text) {
  std::lock_guard lock(mutex_);
  ++uses_;
  // A failed write counts as a use but leaves the clipboard content as it was.
  if (clipboard_write_error_) return std::unexpected(*clipboard_write_error_);
  clipboard_ = text;
  return {};
}

std::expected<std::optional<std::string>, std::string> ScriptedPlatform::clipboard_text() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    // Copied out so that it runs unlocked: the mutex is not recursive, and a hook calling
    // set_clipboard would otherwise deadlock.
    hook = clipboard_read_hook_;
  }
  if (hook) hook();
  // Locked again only after the hook, so this read returns whatever content the hook has just put
  // there.
  std::lock_guard lock(mutex_);
  ++uses_;
  if (const auto* text = std::get_if<std::string>(&clipboard_)) return *text;
  if (const auto* unreadable = std::get_if<Unreadable>(&clipboard_)) return std::unexpected(unreadable->error);
  return std::nullopt;
}

std::expected<void, std::string> ScriptedPlatform::open_uri(const std::string& uri) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = uri_hook_;
  }
  if (hook) hook(uri);
  std::lock_guard lock(mutex_);
  ++uses_;
  // A refused address has already reached the hook and the count, but is not added to the opened
  // ones.
  if (uri_error_) return std::unexpected(*uri_error_);
  opened_.push_back(uri);
  return {};
}

}  // namespace sorvik::platform
