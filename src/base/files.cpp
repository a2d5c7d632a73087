#include "base/files.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

// Where a write to `path` lands: the path itself, or where its symlinks
// lead. Each link is followed under the kernel's protected-symlinks rule,
// which resolving in user space would otherwise bypass: in a folder that is
// world-writable and sticky (such as /tmp), only a link owned by the user or
// by the folder's owner counts; anyone could have planted any other.
std::expected<std::filesystem::path, std::string> follow_links(std::filesystem::path target) {
  constexpr int kMaxLinks = 40;  // as the kernel's limit
  for (int links = 0;; ++links) {
    struct stat link {};
    if (::lstat(target.c_str(), &link) != 0) {
      if (errno == ENOENT) return target;  // a new file; a missing folder fails on creation
      return std::unexpected(system_error(errno));
    }
    if (!S_ISLNK(link.st_mode)) return target;
    if (links == kMaxLinks) return std::unexpected(system_error(ELOOP));
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return std::unexpected(system_error(errno));
    const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    if (shared && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid) {
      return std::unexpected(msg::text(msg::Id::file_foreign_link));
    }
    std::error_code ec;
    const auto points_to = std::filesystem::read_symlink(target, ec);
    if (ec) return std::unexpected(ec.message());
    target = points_to.is_absolute() ? points_to : folder / points_to;
  }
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
    // Appended piece by piece: "." + string&& trips g++ 12's -Wrestrict at -O3.
    std::string name(".");
    name += target.filename().string();
    name += suffix;
    temp.replace_filename(name);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return std::pair{fd, temp.string()};
    if (errno != EEXIST) return std::unexpected(system_error(errno));
  }
  return std::unexpected(system_error(EEXIST));
}

}  // namespace

std::expected<std::string, std::string> read_whole_file(const std::string& path) {
  // Without O_NONBLOCK a named pipe would wait for a writer for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(system_error(errno));
  const auto fail = [fd](std::string_view why) {
    ::close(fd);
    return std::unexpected(std::string(why));
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(system_error(errno));
  if (S_ISDIR(info.st_mode)) return fail(system_error(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(msg::text(msg::Id::file_not_regular));
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > kMaxReadSize)
    return fail(msg::text(msg::Id::file_too_large));
  if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return fail(system_error(errno));
  }

  // One byte more than the limit tells a file that grew past it.
  constexpr std::size_t kCeiling = kMaxReadSize + 1;
  std::string bytes(std::min(std::max(static_cast<std::size_t>(info.st_size) + 1, std::size_t{4096}), kCeiling), '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used == kCeiling) {
        secret::wipe(bytes);
        return fail(msg::text(msg::Id::file_too_large));
      }
      // Grow by hand so that the old buffer is wiped, not just freed.
      std::string larger(std::min(bytes.size() * 2, kCeiling), '\0');
      std::memcpy(larger.data(), bytes.data(), used);
      secret::wipe(bytes);
      bytes.swap(larger);
    }
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      secret::wipe(bytes);
      return fail(system_error(error));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(used);
  return bytes;
}

std::expected<void, std::string> write_file_atomically(const std::string& path, std::string_view content) {
  return write_file_atomically(path, content, {});
}

std::expected<void, std::string> write_file_atomically(const std::string& path, std::string_view content,
                                                       const Verify& verify) {
  // Replacing a symlink would cut the link: write where it points instead.
  auto resolved = follow_links(path);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const std::filesystem::path target = std::move(*resolved);
  struct stat existing {};
  const bool replaces = ::lstat(target.c_str(), &existing) == 0;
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
  if (verify) {
    if (auto verified = verify(temp); !verified) {
      ::unlink(temp.c_str());
      return std::unexpected(std::move(verified.error()));
    }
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
