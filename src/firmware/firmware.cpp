/*
 * Takes a UF2 file from the open dialog to the stick: it is opened and checked, the stick is
 * restarted into its boot loader, and the file is copied onto the drive that appears. The checked
 * file travels as an open descriptor inside FirmwareFile, so the later check and the copy read the
 * same file even if its path is replaced meanwhile. The second check has to come before the
 * restart, because afterwards the stick no longer answers on its port. The drive is found by
 * polling candidate folders for the boot loader's info file. Failures come back as message text in
 * std::expected.
 */
#include "firmware/firmware.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/messages.hpp"
#include "base/text.hpp"
#include "serial/settings.hpp"

namespace sorvik::firmware {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDriveName = "RP2350";
constexpr const char* kInfoFile = "INFO_UF2.TXT";

// The last named component, ignoring trailing separators and "." parts;
// nothing for a root, "." or a path ending in "..".
std::optional<fs::path> final_component(const fs::path& path) {
  // For "build/../fw.uf2" the ".." discards "build" and the result is "fw.uf2"; for "build/.."
  // nothing is left. relative_path() drops the root first, so "/" has no parts to look at.
  std::optional<fs::path> last;
  for (const auto& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      last.reset();
    } else {
      last = part;
    }
  }
  return last;
}

// Only the entry's metadata is looked at, never its content.
bool holds_info_file(const fs::path& candidate) {
  // exists() also counts a status of unknown type as existing, so the error code has to rule out
  // entries that could not be looked up.
  std::error_code ec;
  return fs::exists(fs::status(candidate / kInfoFile, ec)) && !ec;
}

// Both depths are tried because the drive may be mounted below a folder per user or directly in
// the listed one: the entry "/media/anna" gives "/media/anna/RP2350" and then "/media/anna".
void add_entry(std::vector<fs::path>& out, const fs::path& entry) {
  out.push_back(entry / kDriveName);
  out.push_back(entry);
}

// A not-found error means the drive went away as the stick restarted with
// the new image, so it counts as done.
std::expected<void, std::string> judge_copy_error(std::string_view reason) {
  // This overload reports a failure whatever the reason. Callers choose between the two by passing
  // text or an errno value, and only the number can turn into success.
  return std::unexpected(msg::text(msg::Id::firmware_copy_failed, {reason}));
}
std::expected<void, std::string> judge_copy_error(int error) {
  if (error == ENOENT) return {};
  return judge_copy_error(std::strerror(error));
}

// Owns one descriptor and closes it on every early return. A value of -1 means nothing is owned,
// which is the state left behind by a move, release() or close().
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor to the caller, who must close it from then on.
  int release() { return std::exchange(fd_, -1); }
  // Closes now; the error of close counts for a written file.
  int close() {
    const int result = ::close(fd_);
    // Forgotten even if close reported an error, so that the destructor cannot close the same
    // number again after it has been reused.
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// O_NONBLOCK is wanted only while opening. The read and write loops retry EINTR alone and would
// take EAGAIN for a failure. The other status flags are read first and kept.
bool clear_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// write may accept fewer bytes than asked, so the rest is offered again until none is left. On
// false, errno still holds the reason for the caller.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The firmware file's blocks, read through `fd` from its start without
// moving its offset.
std::expected<Uf2Image, std::string> check_contents(int fd, std::uint64_t size) {
  auto checker = Uf2Checker::start(size);
  if (!checker) return std::unexpected(std::move(checker.error()));
  // The buffer holds 128 blocks, 65536 bytes. A file of 70144 bytes (137 blocks) is read as 65536
  // and then 4608 bytes, or 9 blocks. Since start() refused broken sizes, each piece is a whole
  // number of blocks, as blocks() expects.
  std::vector<std::uint8_t> buffer(128 * kUf2BlockSize);
  std::uint64_t offset = 0;
  while (offset < size) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
    std::size_t got = 0;
    // pread may return less than asked, so the piece is filled completely before it is checked; a
    // block must not be split between two calls.
    while (got < want) {
      const ssize_t n = ::pread(fd, buffer.data() + got, want - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(msg::text(msg::Id::firmware_unreadable, {std::strerror(errno)}));
      // Shorter than it said: it changed under us.
      if (n == 0) return std::unexpected(msg::text(msg::Id::uf2_size, {offset + got}));
      got += static_cast<std::size_t>(n);
    }
    if (auto ok = checker->blocks({buffer.data(), want}); !ok) return std::unexpected(std::move(ok.error()));
    offset += want;
  }
  return checker->finish();
}

// Copies everything from `in` to `target`. A link planted on the drive
// under the file's name is not written through, nor is a device or a pipe.
std::expected<void, std::string> copy_to(int in, const fs::path& target) {
  // O_NOFOLLOW makes a symlink fail with ELOOP, and O_NONBLOCK keeps a pipe without a reader from
  // blocking the open. O_TRUNC is left out on purpose, as the type of the target is not known yet.
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644));
  if (out.get() < 0) {
    if (errno == ELOOP) return judge_copy_error(msg::text(msg::Id::firmware_target_not_regular));
    return judge_copy_error(errno);
  }
  struct stat info {};
  if (::fstat(out.get(), &info) != 0) return judge_copy_error(errno);
  if (!S_ISREG(info.st_mode)) return judge_copy_error(msg::text(msg::Id::firmware_target_not_regular));
  // Truncated only now that it is known to be a plain file.
  if (!clear_nonblocking(out.get()) || ::ftruncate(out.get(), 0) != 0) return judge_copy_error(errno);
  char buffer[64 * 1024];
  for (;;) {
    // Reads from the current offset of `in`, so the caller must have placed it at the start.
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return judge_copy_error(errno);
    }
    if (n == 0) break;
    if (!write_all(out.get(), buffer, static_cast<std::size_t>(n))) return judge_copy_error(errno);
  }
  // Closed by hand because the destructor would drop an error that shows up only at close.
  if (out.close() != 0) return judge_copy_error(errno);
  return {};
}

}  // namespace

// The order decides which drive wins if several match: front folders, listed entries, fixed paths,
// then drive letters. Entries within a listed folder come in whatever order the file system gives.
std::vector<fs::path> drive_candidates(const DriveSearch& search) {
  std::vector<fs::path> out;
  for (const auto& folder : search.front) add_entry(out, folder);
  for (const auto& folder : search.listed) {
    // A folder that is missing or cannot be listed adds no candidates and stops nothing; an error
    // midway keeps the entries already added.
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) add_entry(out, it->path());
  }
  for (const auto& folder : search.fixed) out.push_back(folder);
  if (search.drive_letters) {
    for (char letter = 'D'; letter <= 'Z'; ++letter) out.emplace_back(std::string{letter, ':', '\\'});
  }
  return out;
}

// The list is rebuilt on each call, so a mount folder created since the last search is seen.
std::optional<fs::path> laufwerk_suchen(const DriveSearch& search) {
  for (auto& candidate : drive_candidates(search)) {
    if (holds_info_file(candidate)) return std::move(candidate);
  }
  return std::nullopt;
}

std::expected<fs::path, std::string> auf_laufwerk_warten(const DriveSearch& search, const WaitTimes& times) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (auto found = laufwerk_suchen(search)) {
      // The settling time comes on top of the limit, since the drive has already been found.
      std::this_thread::sleep_for(times.settle);
      return std::move(*found);
    }
    std::this_thread::sleep_for(times.interval);
    // Tested after the pause and before the next search, so at least one search runs even with a
    // limit of zero. With the defaults, a search may start at 29.7 s, but none once 30 s have
    // passed.
    if (std::chrono::steady_clock::now() - start >= times.limit) {
      return std::unexpected(msg::text(msg::Id::firmware_drive_not_found));
    }
  }
}

// Copies without any UF2 check and without restarting the stick; flash_file does both for a
// FirmwareFile.
std::expected<void, std::string> datei_kopieren(const fs::path& file, const fs::path& drive) {
  const auto name = final_component(file);
  if (!name) return std::unexpected(msg::text(msg::Id::firmware_no_name));
  const fs::path target = drive / *name;

  // A firmware file that cannot be opened is a failure, missing or not:
  // nothing has reached the stick then. A pipe is not waited on.
  Fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (in.get() < 0) return judge_copy_error(std::strerror(errno));
  return copy_to(in.get(), target);
}

// Takes over `fd`, which the destructor closes.
FirmwareFile::FirmwareFile(int fd, fs::path name, std::uint64_t size, Uf2Image image)
    : fd_(fd), name_(std::move(name)), size_(size), image_(std::move(image)) {}

FirmwareFile::FirmwareFile(FirmwareFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      size_(other.size_),
      image_(std::move(other.image_)) {}

// Closes its own descriptor before taking the other one. Without the self test, moving an object
// onto itself would close the descriptor yet keep its number.
FirmwareFile& FirmwareFile::operator=(FirmwareFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    size_ = other.size_;
    image_ = std::move(other.image_);
  }
  return *this;
}

FirmwareFile::~FirmwareFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string FirmwareFile::shown_name() const { return text::decode_utf8_lossy(name_.native()); }

std::expected<FirmwareFile, std::string> open_firmware_file(const fs::path& file) {
  const auto unreadable = [](std::string_view why) {
    return std::unexpected(msg::text(msg::Id::firmware_unreadable, {why}));
  };
  // Without O_NONBLOCK a named pipe would wait for a writer for ever.
  Fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (in.get() < 0) return unreadable(std::strerror(errno));
  struct stat info {};
  // Asks the descriptor rather than the path, so the answers hold for the very file that is read
  // below.
  if (::fstat(in.get(), &info) != 0) return unreadable(std::strerror(errno));
  // Opening a directory for reading succeeds, so the usual error text is supplied here.
  if (S_ISDIR(info.st_mode)) return unreadable(std::strerror(EISDIR));
  if (!S_ISREG(info.st_mode)) return unreadable(msg::text(msg::Id::firmware_not_regular));
  if (info.st_size == 0) return unreadable(msg::text(msg::Id::firmware_empty));
  if (!clear_nonblocking(in.get())) return unreadable(std::strerror(errno));
  const auto name = final_component(file);
  if (!name) return std::unexpected(msg::text(msg::Id::firmware_no_name));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  auto image = check_contents(in.get(), size);
  if (!image) return std::unexpected(std::move(image.error()));
  // Ownership passes on only after the last check; on each return above, `in` closes the file.
  return FirmwareFile(in.release(), *name, size, std::move(*image));
}

std::expected<FirmwareFile, std::string> choose_firmware(platform::Platform& platform) {
  // No title of its own: the platform's default.
  const platform::FileDialog dialog{"", "", {{"RP2350-Firmware", {"uf2"}}}};
  const auto chosen = platform.open_file(dialog);
  if (!chosen) return std::unexpected(msg::text(msg::Id::cancelled));
  // c_str() ends at the first NUL, so a path with one inside would open a different file from the
  // one named.
  if (chosen->empty() || chosen->find('\0') != std::string::npos) {
    return std::unexpected(msg::text(msg::Id::firmware_unreadable, {msg::text(msg::Id::firmware_bad_path)}));
  }
  return open_firmware_file(fs::path(*chosen));
}

std::expected<std::string, std::string> flash_file(const FirmwareFile& file, const std::string& port,
                                                   const FlashOptions& options, const progress::ProgressFn& progress) {
  // Chosen minutes ago, perhaps: what is copied must still be what was checked.
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) {
    return std::unexpected(msg::text(msg::Id::firmware_unreadable, {std::strerror(errno)}));
  }
  if (auto image = check_contents(file.fd(), static_cast<std::uint64_t>(info.st_size)); !image) {
    return std::unexpected(std::move(image.error()));
  }
  // The check uses pread and leaves the offset alone, but copy_to moves it. Without the rewind, a
  // second flash of the same FirmwareFile would start at the end and copy nothing.
  if (::lseek(file.fd(), 0, SEEK_SET) != 0) {
    return std::unexpected(msg::text(msg::Id::firmware_unreadable, {std::strerror(errno)}));
  }
  // An empty std::function throws when called, so both hooks are tested first.
  if (options.before_restart) options.before_restart();

  progress::report(progress, {progress::Phase::restarting});
  if (auto rebooted = serial::reboot_to_bootloader(port, options.exchange); !rebooted) {
    return std::unexpected(std::move(rebooted.error()));
  }
  if (options.restarted) options.restarted();
  // From here on the stick no longer answers on its port.
  progress::report(progress, {progress::Phase::waiting_for_drive});
  // From this step on an error leaves the stick already restarted; the earlier returns come before
  // that or report that the restart failed.
  auto drive = auf_laufwerk_warten(options.search, options.times);
  if (!drive) return std::unexpected(std::move(drive.error()));
  progress::report(progress, {progress::Phase::copying});
  if (auto copied = copy_to(file.fd(), *drive / file.name()); !copied) {
    return std::unexpected(std::move(copied.error()));
  }
  return msg::text(msg::Id::firmware_flashed, {file.shown_name()});
}

std::expected<std::string, std::string> flash_firmware(platform::Platform& platform, const std::string& port,
                                                       const FlashOptions& options,
                                                       const progress::ProgressFn& progress) {
  // A cancelled dialog comes back as an error too, and the stick is not touched.
  auto file = choose_firmware(platform);
  if (!file) return std::unexpected(std::move(file.error()));
  return flash_file(*file, port, options, progress);
}

}  // namespace sorvik::firmware
