#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "base/messages.hpp"
#include "serial/transport.hpp"

namespace sorvik::serial {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

// An advisory lock, so two programs never talk to the stick at once. flock
// cannot wait with a limit, so it is tried again in short steps.
bool lock_port(int fd, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;  // a device without locks: nothing to keep apart
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class PosixPort final : public SerialPort {
 public:
  explicit PosixPort(int fd) : fd_(fd) {}
  ~PosixPort() override {
    // A port we found in another mode goes back to it: a terminal given by
    // mistake must not stay raw, without echo and Ctrl-C, after we leave.
    // Before the close, which gives up the lock, so the next program finds
    // the settings as they were.
    if (found_) ::tcsetattr(fd_, TCSANOW, &*found_);
    ::close(fd_);
  }
  PosixPort(const PosixPort&) = delete;
  PosixPort& operator=(const PosixPort&) = delete;

  // The settings to put back on close.
  void keep_found_settings(const termios& found) { found_ = found; }

  std::expected<void, std::string> set_dtr() override {
    int bits = TIOCM_DTR;
    if (::ioctl(fd_, TIOCMBIS, &bits) != 0) return std::unexpected(errno_text(errno));
    return {};
  }

  std::expected<void, std::string> write_all(std::string_view bytes, std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return std::unexpected(errno_text(errno));
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::unexpected(errno_text(ETIMEDOUT));
      pollfd pfd{fd_, POLLOUT, 0};
      const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) return std::unexpected(errno_text(errno));
      if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return std::unexpected(errno_text(EIO));
    }
    return drain(deadline);
  }

  void discard_input() override { ::tcflush(fd_, TCIFLUSH); }

  ReadResult read(std::span<char> buffer, std::chrono::milliseconds timeout) override {
    for (;;) {
      pollfd pfd{fd_, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return {ReadResult::Kind::error, 0, errno_text(errno)};
      }
      if (ready == 0) return {ReadResult::Kind::timeout, 0, {}};
      if ((pfd.revents & POLLIN) == 0) {
        // Hang-up without data: the device went away (unplugged, or the
        // simulator closed its side). That is a failed read, not an end.
        return {ReadResult::Kind::error, 0, msg::text(msg::Id::device_disconnected)};
      }
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n > 0) return {ReadResult::Kind::data, static_cast<std::size_t>(n), {}};
      // A hung-up tty reads as end of file; that is the device going away.
      if (n == 0 && (pfd.revents & POLLHUP) != 0)
        return {ReadResult::Kind::error, 0, msg::text(msg::Id::device_disconnected)};
      if (n == 0) return {ReadResult::Kind::end_of_stream, 0, {}};
      if (errno == EINTR || errno == EAGAIN) continue;
      return {ReadResult::Kind::error, 0, errno_text(errno)};
    }
  }

 private:
  // tcdrain cannot be given a time limit; watch the output queue instead.
  // A device that hangs up while draining has taken the line off our side
  // (it went away after reading it): the read that follows reports the
  // hang-up as the missing answer it is, not as a failed send.
  std::expected<void, std::string> drain(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      int queued = 0;
      if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) {
        if (errno == EIO) return {};
        break;  // no queue to watch: plain tcdrain
      }
      if (queued == 0) return {};
      if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(errno_text(ETIMEDOUT));
      ::usleep(100);
    }
    while (::tcdrain(fd_) != 0) {
      if (errno == EIO) return {};
      if (errno != EINTR) return std::unexpected(errno_text(errno));
    }
    return {};
  }

  int fd_;
  std::optional<termios> found_;
};

class PosixTransport final : public Transport {
 public:
  std::expected<std::unique_ptr<SerialPort>, std::string> open(const std::string& port_name,
                                                               const SerialSettings& settings) override {
    // Non-blocking throughout: opening cannot hang waiting for carrier, and
    // reads and writes are bounded by poll.
    // The stick speaks 9600 8N1 only; anything else is a caller's mistake.
    if (settings.baud_rate != 9600 || settings.data_bits != 8) return std::unexpected(errno_text(EINVAL));
    // A NUL would cut the name short and open some other device.
    if (port_name.find('\0') != std::string::npos) return std::unexpected(errno_text(EINVAL));
    const int fd = ::open(port_name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno_text(errno));
    auto port = std::make_unique<PosixPort>(fd);
    // Before the flush below: a waiting program must not throw away the
    // reply meant for the one that holds the port.
    if (!lock_port(fd, settings.lock_wait)) return std::unexpected(errno_text(EBUSY));

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return std::unexpected(errno_text(errno));
    port->keep_found_settings(tio);
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | CS8;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return std::unexpected(errno_text(errno));

    // Whatever is already waiting belongs to an earlier exchange (a worker
    // that was given up on, or bytes a PTY kept across close).
    ::tcflush(fd, TCIFLUSH);
    return port;
  }
};

}  // namespace

Transport& posix_transport() {
  // Never destroyed: detached exchange workers may outlive main().
  static auto* transport = new PosixTransport();
  return *transport;
}

}  // namespace sorvik::serial
