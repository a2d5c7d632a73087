#pragma once
// A program of the build run as a child process: stdin from a string,
// stdout and stderr collected.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace sorvik::test {

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

namespace detail {

// Reads `fd` until end of file; a pseudo-terminal's master ends with EIO
// once the program has closed its side.
inline bool drain(int fd, std::string& into) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && errno == EINTR;
}

}  // namespace detail

// Runs `program` with `input` on stdin and stdout on a pipe; stderr is a
// pipe, or a raw pseudo-terminal `columns` wide (its bytes arrive as written).
// With `environment` ("NAME=value" each) the program gets only that;
// otherwise this process's. With `input_on_terminal` (and `columns`) stdin
// is that terminal too, so the program may ask; `input` is what is typed.
inline Ran run_program(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                       std::optional<unsigned short> columns,
                       const std::optional<std::vector<std::string>>& environment = std::nullopt,
                       bool input_on_terminal = false) {
  input_on_terminal = input_on_terminal && columns.has_value();
  Ran ran;
  int in[2];
  int out[2];
  int err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return ran;
  if (columns) {
    termios raw{};
    ::cfmakeraw(&raw);
    winsize size{24, *columns, 0, 0};
    if (::openpty(&err[0], &err[1], nullptr, &raw, &size) != 0) return ran;
    ::fcntl(err[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(err[1], F_SETFD, FD_CLOEXEC);
  } else if (::pipe2(err, O_CLOEXEC) != 0) {
    return ran;
  }
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> envp_text = environment.value_or(std::vector<std::string>{});
  std::vector<char*> envp;
  for (auto& variable : envp_text) envp.push_back(variable.data());
  envp.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    if (::dup2(input_on_terminal ? err[1] : in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) {
      ::_exit(120);
    }
    if (environment) {
      ::execve(program.c_str(), argv.data(), envp.data());
    } else {
      ::execv(program.c_str(), argv.data());
    }
    ::_exit(121);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (child > 0) {
    // Small enough for the pipe's or the terminal's buffer.
    [[maybe_unused]] const auto written = ::write(input_on_terminal ? err[0] : in[1], input.data(), input.size());
  }
  ::close(in[1]);
  pollfd fds[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[] = {&ran.out, &ran.err};
  while (child > 0 && (fds[0].fd >= 0 || fds[1].fd >= 0)) {
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && fds[i].revents != 0 && !detail::drain(fds[i].fd, *into[i])) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (const auto& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  return ran;
}

}  // namespace sorvik::test
