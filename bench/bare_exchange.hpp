#pragma once
// The floor for one exchange on this machine: the same steps as the stick
// link (open, raw 9600 8N1, flush, 50 ms pause, write, drain, read up to the
// end line, close) as plain termios calls on the caller's thread, without
// worker thread, decoding or parsing.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace bench {

// True once a line equal to `end_line` (CR LF or LF) has arrived.
inline bool bare_exchange(const std::string& port, std::string_view command, std::string_view end_line) {
  const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::cfsetspeed(&tio, B9600);
  ::tcsetattr(fd, TCSANOW, &tio);
  ::tcflush(fd, TCIFLUSH);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string line = std::string(command) + "\n";
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::tcdrain(fd) == 0;
  std::string got;
  const auto complete = [&] {
    if (got.empty() || got.back() != '\n') return false;
    std::string_view view(got);
    view.remove_suffix(1);
    if (!view.empty() && view.back() == '\r') view.remove_suffix(1);
    const auto start = view.rfind('\n');
    return view.substr(start == std::string_view::npos ? 0 : start + 1) == end_line;
  };
  while (ok && !complete()) {
    pollfd pfd{fd, POLLIN, 0};
    char buf[8192];
    ssize_t n = 0;
    ok = ::poll(&pfd, 1, 3000) == 1 && (n = ::read(fd, buf, sizeof buf)) > 0;
    if (ok) got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

}  // namespace bench
