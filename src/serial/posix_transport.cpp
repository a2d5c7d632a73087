#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial/transport.hpp"

namespace sorvik::serial {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

speed_t to_speed(int baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
  }
}

class PosixPort final : public SerialPort {
 public:
  explicit PosixPort(int fd) : fd_(fd) {}
  ~PosixPort() override { ::close(fd_); }
  PosixPort(const PosixPort&) = delete;
  PosixPort& operator=(const PosixPort&) = delete;

  std::expected<void, std::string> set_dtr() override {
    int bits = TIOCM_DTR;
    if (::ioctl(fd_, TIOCMBIS, &bits) != 0) return std::unexpected(errno_text(errno));
    return {};
  }

  std::expected<void, std::string> write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno_text(errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    while (::tcdrain(fd_) != 0) {
      if (errno != EINTR) return std::unexpected(errno_text(errno));
    }
    return {};
  }

  ReadResult read(std::span<char> buffer, std::chrono::milliseconds timeout) override {
    pollfd pfd{fd_, POLLIN, 0};
    for (;;) {
      const int ready = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return {ReadResult::Kind::error, 0, errno_text(errno)};
      }
      if (ready == 0) return {ReadResult::Kind::timeout, 0, {}};
      break;
    }
    if ((pfd.revents & POLLIN) == 0) {
      // Hang-up without data: the device went away (unplugged, or the
      // simulator closed its side). That is a failed read, not an end.
      return {ReadResult::Kind::error, 0, "Gerät getrennt"};
    }
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n > 0) return {ReadResult::Kind::data, static_cast<std::size_t>(n), {}};
      // A hung-up tty reads as end of file; that is the device going away.
      if (n == 0 && (pfd.revents & POLLHUP) != 0) return {ReadResult::Kind::error, 0, "Gerät getrennt"};
      if (n == 0) return {ReadResult::Kind::end_of_stream, 0, {}};
      if (errno == EINTR) continue;
      return {ReadResult::Kind::error, 0, errno_text(errno)};
    }
  }

 private:
  int fd_;
};

class PosixTransport final : public Transport {
 public:
  std::expected<std::unique_ptr<SerialPort>, std::string> open(const std::string& port_name,
                                                               const SerialSettings& settings) override {
    // Non-blocking open so a port waiting for carrier cannot hang us.
    const int fd = ::open(port_name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno_text(errno));
    auto port = std::make_unique<PosixPort>(fd);

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return std::unexpected(errno_text(errno));
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | (settings.data_bits == 7 ? CS7 : CS8);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, to_speed(settings.baud_rate));
    ::cfsetospeed(&tio, to_speed(settings.baud_rate));
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return std::unexpected(errno_text(errno));

    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(errno_text(errno));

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
