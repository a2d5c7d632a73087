/*
 * Reads a file to its end into one buffer sized from what fstat reports, doubling it when that is
 * too small, and hands back errno on failure.
 */
#include "lib/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/secret.hpp"

namespace sorvik::files {

std::expected<std::string, int> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  struct stat info {};
  std::size_t capacity = 64 * 1024;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    // A 100-byte file gets 101 bytes, so the read that returns 0 still has room and no doubling is
    // needed.
    capacity = static_cast<std::size_t>(info.st_size) + 1;  // one more byte sees the end at once
  }
  std::string bytes(capacity, '\0');
  std::size_t used = 0;
  for (;;) {
    // Must come before the read: asking for 0 bytes would return 0 and pass for the end of the
    // file.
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
      // Kept now because close may overwrite errno.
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

}  // namespace sorvik::files
