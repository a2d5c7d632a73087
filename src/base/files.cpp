#include "base/files.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/secret.hpp"

namespace sorvik::files {
namespace {

std::string system_error(int error) { return std::strerror(error); }

// Writes all bytes, going on after short writes and interruptions.
bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A name that no one else is about to use, created with O_EXCL so that an
// existing file (or a planted symlink) is never opened.
std::expected<std::pair<int, std::string>, std::string> create_sibling(const std::filesystem::path& target) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      random = static_cast<std::uint64_t>(::getpid()) * 1000003U + static_cast<std::uint64_t>(attempt);
    }
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random));
    std::filesystem::path temp = target;
    temp.replace_filename("." + target.filename().string() + suffix);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return std::pair{fd, temp.string()};
    if (errno != EEXIST) return std::unexpected(system_error(errno));
  }
  return std::unexpected(system_error(EEXIST));
}

}  // namespace

std::expected<std::string, int> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  struct stat info {};
  std::size_t capacity = 64 * 1024;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    capacity = static_cast<std::size_t>(info.st_size) + 1;  // one more byte sees the end at once
  }
  std::string bytes(capacity, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      // Grow by hand so that the old buffer is wiped, not just freed.
      std::string larger(bytes.size() * 2, '\0');
      std::memcpy(larger.data(), bytes.data(), used);
      secret::wipe(bytes);
      bytes.swap(larger);
    }
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      secret::wipe(bytes);
      return std::unexpected(error);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(used);
  return bytes;
}

std::expected<void, std::string> write_file_atomically(const std::string& path, std::string_view content) {
  std::filesystem::path target(path);
  std::error_code ec;
  // Replacing a symlink would cut the link: write where it points instead.
  if (std::filesystem::is_symlink(target, ec)) {
    const auto resolved = std::filesystem::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  struct stat existing {};
  const bool replaces = ::stat(target.c_str(), &existing) == 0;
  if (replaces && S_ISDIR(existing.st_mode)) return std::unexpected(system_error(EISDIR));

  auto created = create_sibling(target);
  if (!created) return std::unexpected(created.error());
  auto [fd, temp] = *created;
  const auto fail = [&, fd = fd, temp = temp](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(system_error(error));
  };
  // Keep the permissions of the file being replaced.
  if (replaces && ::fchmod(fd, existing.st_mode & 07777) != 0) return fail(errno);
  if (!write_all(fd, content)) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(system_error(error));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(system_error(error));
  }
  // The rename itself reaches the disk with the folder's entry.
  const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace sorvik::files
