#include "sim/pseudo_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace sorvik::sim {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// A client that sends bytes without ever ending a line must not make us grow
// without bound.
constexpr std::size_t kMaxPendingInput = 64 * 1024;
// How long a reply may wait for a reader before it is dropped.
constexpr milliseconds kWriteStallLimit = 1000ms;

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Milliseconds until `t` for poll, at least 0 and at most a minute.
int poll_timeout(PseudoTerminal::Clock::time_point t, PseudoTerminal::Clock::time_point now) {
  const auto ms = std::max<long long>(0, std::chrono::ceil<milliseconds>(t - now).count());
  return static_cast<int>(std::min<long long>(ms, 60'000));
}

}  // namespace

std::expected<std::unique_ptr<PseudoTerminal>, std::string> PseudoTerminal::open() {
  std::unique_ptr<PseudoTerminal> t(new PseudoTerminal());
  auto fail = [](const char* what) {
    return std::unexpected(std::string("Pseudo-Terminal für den Simulator nicht verfügbar (") + what +
                           "): " + errno_text(errno));
  };
  t->master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (t->master_ < 0) return fail("posix_openpt");
  ::fcntl(t->master_, F_SETFD, FD_CLOEXEC);
  if (::grantpt(t->master_) != 0) return fail("grantpt");
  if (::unlockpt(t->master_) != 0) return fail("unlockpt");
  char name[256] = {};
  if (::ptsname_r(t->master_, name, sizeof name) != 0) return fail("ptsname");
  t->path_ = name;

  // A new PTY echoes and translates line ends; the stick's port does neither.
  termios tio{};
  if (::tcgetattr(t->master_, &tio) != 0) return fail("tcgetattr");
  ::cfmakeraw(&tio);
  ::cfsetispeed(&tio, B9600);
  ::cfsetospeed(&tio, B9600);
  if (::tcsetattr(t->master_, TCSANOW, &tio) != 0) return fail("tcsetattr");

  // Holding the slave open keeps the master usable while no client has the
  // port open (otherwise poll reports POLLHUP and read fails with EIO).
  t->slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t->slave_ < 0) return fail("open");

  const int flags = ::fcntl(t->master_, F_GETFL);
  if (flags < 0 || ::fcntl(t->master_, F_SETFL, flags | O_NONBLOCK) != 0) return fail("fcntl");

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe2");
  t->wake_read_ = pipe_fds[0];
  t->wake_write_ = pipe_fds[1];
  return t;
}

PseudoTerminal::~PseudoTerminal() {
  close_fd(master_);
  close_fd(slave_);
  close_fd(wake_read_);
  close_fd(wake_write_);
}

void PseudoTerminal::close() {
  // The path goes with the master. The slave stays held until destruction:
  // it keeps the pts number reserved, so a pty opened meanwhile (by another
  // test running in parallel, say) cannot take over the path a client may
  // still be trying to reach.
  close_fd(master_);
}

void PseudoTerminal::stop() {
  stopping_.store(true);
  if (wake_write_ >= 0) {
    const char c = 'x';
    [[maybe_unused]] auto n = ::write(wake_write_, &c, 1);
  }
}

PseudoTerminal::Wake PseudoTerminal::wait(std::optional<Clock::time_point> until) {
  if (stopping()) return Wake::stop;
  const int timeout = until ? poll_timeout(*until, Clock::now()) : -1;
  pollfd fds[2] = {{wake_read_, POLLIN, 0}, {master_, POLLIN, 0}};
  const nfds_t count = master_ >= 0 ? 2 : 1;
  const int r = ::poll(fds, count, timeout);
  if (r < 0 && errno != EINTR) return Wake::stop;
  if (r > 0 && fds[0].revents != 0) return Wake::stop;
  if (r > 0 && count == 2) {
    if ((fds[1].revents & POLLIN) != 0) return Wake::input;
    // Not expected while we hold the slave open; avoid spinning anyway.
    if (fds[1].revents != 0 && sleep(10ms)) return Wake::stop;
  }
  return Wake::idle;
}

std::vector<std::string> PseudoTerminal::read_lines() {
  char buf[4096];
  while (master_ >= 0) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      pending_input_.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EAGAIN: drained; 0 or EIO: nothing to read now
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t pos;
  while ((pos = pending_input_.find('\n', start)) != std::string::npos) {
    std::string line = pending_input_.substr(start, pos - start);
    start = pos + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
  }
  pending_input_.erase(0, start);
  if (pending_input_.size() > kMaxPendingInput) pending_input_.clear();
  return lines;
}

bool PseudoTerminal::write(std::string_view bytes) {
  std::size_t off = 0;
  auto deadline = Clock::now() + (output_stalled_ ? 0ms : kWriteStallLimit);
  while (off < bytes.size()) {
    if (stopping() || master_ < 0) return false;
    const ssize_t n = ::write(master_, bytes.data() + off, bytes.size() - off);
    if (n > 0) {
      off += static_cast<std::size_t>(n);
      output_stalled_ = false;
      deadline = Clock::now() + kWriteStallLimit;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      output_stalled_ = true;
      return false;
    }
    pollfd p[2] = {{master_, POLLOUT, 0}, {wake_read_, POLLIN, 0}};
    const int r = ::poll(p, 2, static_cast<int>(left));
    if (r < 0 && errno != EINTR) return false;
    if (r > 0 && p[1].revents != 0) return false;
  }
  return true;
}

bool PseudoTerminal::sleep(milliseconds d) {
  const auto deadline = Clock::now() + d;
  while (true) {
    if (stopping()) return true;
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return stopping();
    pollfd p{wake_read_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return stopping();
  }
}

}  // namespace sorvik::sim
