#include "backup/backup_run.hpp"

#include <algorithm>
#include <set>

#include "backup/backup.hpp"
#include "backup/backup_file.hpp"
#include "base/files.hpp"
#include "base/messages.hpp"
#include "base/text.hpp"
#include "serial/accounts.hpp"

namespace sorvik::backup {
namespace {

const platform::FileFilter kJsonFilter{"JSON", {"json"}};

// The dialogs of this platform hand back local paths; an empty answer is
// the one that names no file.
std::expected<void, std::string> check_path(const std::string& path) {
  if (path.empty()) {
    return std::unexpected(msg::text(msg::Id::file_path_invalid, {msg::text(msg::Id::backup_path_empty)}));
  }
  return {};
}

struct WipeEntries {
  std::vector<serial::BackupEntry>& entries;
  ~WipeEntries() { wipe_entries(entries); }
};

// The written file must give back exactly the accounts read: a disk, a
// file system or a program fault that spoils it is found while the
// accounts are still on the stick, not at the restore that needs them.
std::expected<void, std::string> verify_written(const std::string& written, const std::string& password,
                                                const std::vector<serial::BackupEntry>& entries,
                                                const ReadBack& read_back) {
  const auto unreadable = [](const std::string& reason) {
    return std::unexpected(msg::text(msg::Id::backup_verify_unreadable, {reason}));
  };
  auto content = read_back ? read_back(written) : read_text_file(written);
  if (!content) return unreadable(content.error());
  auto record = parse_record(*content);
  if (!record) return unreadable(record.error());
  auto read = decrypt_entries(*record, password);
  if (!read) return unreadable(read.error());
  const bool same = *read == entries;
  wipe_entries(*read);
  if (!same) return std::unexpected(msg::text(msg::Id::backup_verify_differs));
  return {};
}

}  // namespace

std::expected<std::string, std::string> export_backup(platform::Platform& platform, const std::string& port,
                                                      const std::string& password,
                                                      const std::optional<std::string>& file_name,
                                                      const progress::ProgressFn& progress, std::stop_token stop,
                                                      const ReadBack& read_back) {
  if (password.empty()) return std::unexpected(msg::text(msg::Id::backup_password_missing));
  std::vector<serial::BackupEntry> entries;
  WipeEntries wipe_entries{entries};
  {
    // The list and every read form one picture of the stick: nothing else
    // in this program talks to it in between.
    const auto held = serial::holding_port(port, {});
    auto listed = serial::list_accounts(port, held);
    if (!listed) return std::unexpected(listed.error());
    entries.reserve(listed->size());
    const auto stopped = [&] {
      return std::unexpected(msg::text(msg::Id::backup_stopped, {entries.size(), listed->size()}));
    };
    for (const auto& account : *listed) {
      if (stop.stop_requested()) return stopped();
      auto entry = serial::get_account_secret(port, account.index, held);
      if (!entry) return std::unexpected(entry.error());
      entry->auto_type = account.auto_type;
      entries.push_back(std::move(*entry));
      progress::report(progress, {progress::Phase::accounts_read, entries.size(), listed->size()});
    }
    // Asked after the last read: the derivation and the dialog are spared too.
    if (stop.stop_requested()) return stopped();
  }
  // The costly derivation runs before the user is asked where to save.
  auto record = encrypt_entries(entries, password);
  if (!record) return std::unexpected(record.error());

  const bool blank = !file_name || text::trim(*file_name).empty();
  auto path =
      platform.save_file({msg::text(msg::Id::backup_save_title), blank ? kDefaultFileName : *file_name, {kJsonFilter}});
  if (!path) return std::unexpected(msg::text(msg::Id::cancelled));
  if (auto checked = check_path(*path); !checked) return std::unexpected(checked.error());

  auto content = record_to_text(*record);
  if (!content) return std::unexpected(content.error());
  // The check's own message says what happened; a failed write is told as before.
  bool check_failed = false;
  const auto verify = [&](const std::string& written) {
    auto verified = verify_written(written, password, entries, read_back);
    check_failed = !verified;
    return verified;
  };
  auto written = files::write_file_atomically(*path, *content, verify);
  if (!written) {
    if (check_failed) return std::unexpected(std::move(written.error()));
    return std::unexpected(msg::text(msg::Id::backup_cannot_write, {written.error()}));
  }
  return *path;
}

std::expected<std::vector<std::string>, std::string> import_backup(platform::Platform& platform,
                                                                   const std::string& port, const std::string& password,
                                                                   const progress::ProgressFn& progress,
                                                                   std::stop_token stop) {
  if (password.empty()) return std::unexpected(msg::text(msg::Id::restore_password_missing));
  auto path = platform.open_file({msg::text(msg::Id::restore_open_title), "", {kJsonFilter}});
  if (!path) return std::unexpected(msg::text(msg::Id::cancelled));
  if (auto checked = check_path(*path); !checked) return std::unexpected(checked.error());

  auto content = read_text_file(*path);
  if (!content) return std::unexpected(msg::text(msg::Id::restore_cannot_read, {content.error()}));
  auto record = parse_record(*content);
  if (!record) return std::unexpected(record.error());
  // A wrong password ends the run here, before the stick is touched.
  auto entries = decrypt_entries(*record, password);
  if (!entries) return std::unexpected(entries.error());
  WipeEntries wipe_entries{*entries};

  // Taken only now, after the dialog: a dialog left open must not keep
  // other commands off the stick.
  const auto held = serial::holding_port(port, {});
  auto listed = serial::list_accounts(port, held);
  if (!listed) return std::unexpected(listed.error());
  // Exact names, as the stick stores them: "Mail" and "mail" are two accounts.
  std::set<std::string, std::less<>> on_stick;
  for (const auto& account : *listed) on_stick.insert(account.name);

  const auto to_write = static_cast<std::size_t>(
      std::ranges::count_if(*entries, [&](const serial::BackupEntry& e) { return !on_stick.contains(e.name); }));
  std::size_t written = 0;
  std::size_t restored = 0;

  std::vector<std::string> lines;
  lines.reserve(entries->size());
  for (const auto& entry : *entries) {
    if (on_stick.contains(entry.name)) {
      lines.push_back(msg::text(msg::Id::restore_skipped, {entry.name}));
      continue;
    }
    if (stop.stop_requested()) {
      return std::unexpected(msg::text(msg::Id::restore_stopped, {written, to_write, restored, to_write - written}));
    }
    if (auto added = serial::add_account(port, entry, entry.auto_type.value_or(false), held); added) {
      lines.push_back(msg::text(msg::Id::restore_done, {entry.name}));
      ++restored;
    } else {
      lines.push_back(msg::text(msg::Id::restore_failed, {entry.name, added.error()}));
    }
    progress::report(progress, {progress::Phase::accounts_written, ++written, to_write});
  }
  return lines;
}

}  // namespace sorvik::backup
