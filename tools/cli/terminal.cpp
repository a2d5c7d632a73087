#include "cli/terminal.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <iterator>
#include <optional>
#include <ranges>

#include "base/messages.hpp"
#include "base/secret.hpp"

namespace sorvik::cli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Whether `c` may follow the `have` bytes of a sequence that began with
// `lead`: the second byte's range excludes overlongs, surrogates and code
// points past U+10FFFF.
bool continues(unsigned char lead, std::size_t have, unsigned char c) {
  if (have == 1) {
    switch (lead) {
      case 0xE0: return c >= 0xA0 && c <= 0xBF;
      case 0xED: return c >= 0x80 && c <= 0x9F;
      case 0xF0: return c >= 0x90 && c <= 0xBF;
      case 0xF4: return c >= 0x80 && c <= 0x8F;
      default: break;
    }
  }
  return c >= 0x80 && c <= 0xBF;
}

}  // namespace

void ShownText::put(std::string& out, unsigned char c) {
  if (need_ > 0) {
    if (continues(static_cast<unsigned char>(pending_[0]), have_, c)) {
      pending_[have_++] = static_cast<char>(c);
      if (have_ < need_) return;
      // U+0080 to U+009F: the C1 controls.
      const bool c1 = need_ == 2 && static_cast<unsigned char>(pending_[0]) == 0xC2 &&
                      static_cast<unsigned char>(pending_[1]) < 0xA0;
      if (c1) {
        out += kReplacement;
      } else {
        out.append(pending_, have_);
      }
      have_ = need_ = 0;
      return;
    }
    // A sequence cut short: one replacement for what came of it, and `c`
    // starts afresh.
    out += kReplacement;
    have_ = need_ = 0;
  }
  if (c < 0x80) {
    if (c == '\n' && keep_line_feed_) {
      out += '\n';
    } else if (c < 0x20 || c == 0x7F) {
      out += kReplacement;
    } else {
      out += static_cast<char>(c);
    }
    return;
  }
  if (c >= 0xC2 && c <= 0xDF) {
    need_ = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need_ = 3;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need_ = 4;
  } else {
    out += kReplacement;  // never a lead byte, and on its own possibly a C1 control
    return;
  }
  pending_[0] = static_cast<char>(c);
  have_ = 1;
}

void ShownText::finish(std::string& out) {
  if (need_ == 0) return;
  out += kReplacement;
  have_ = need_ = 0;
}

namespace {

// The signals that end the program from the terminal or from outside.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Only touched by the thread that reads the password and by the handler below.
termios g_tty_before{};
struct sigaction g_previous[std::size(kEndingSignals)];
bool g_caught[std::size(kEndingSignals)];

void put_back_handlers() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (g_caught[i]) ::sigaction(kEndingSignals[i], &g_previous[i], nullptr);
  }
}

// A signal while echo is off gives the terminal its settings back and then
// has the effect it would have had without us (only async-signal-safe calls).
void restore_terminal_and_resend(int signal) {
  const int saved_errno = errno;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_tty_before);
  put_back_handlers();
  ::raise(signal);  // pending until this handler returns
  errno = saved_errno;
}

void catch_ending_signals() {
  struct sigaction action {};
  action.sa_handler = restore_terminal_and_resend;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  for (const int signal : kEndingSignals) ::sigaddset(&action.sa_mask, signal);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    g_caught[i] = false;
    if (::sigaction(kEndingSignals[i], nullptr, &g_previous[i]) != 0) continue;
    if (g_previous[i].sa_handler == SIG_IGN) continue;  // cannot interrupt the prompt
    g_caught[i] = ::sigaction(kEndingSignals[i], &action, nullptr) == 0;
  }
}

// Reads one line with the terminal's echo switched off.
std::optional<std::string> read_hidden(std::istream& in, std::ostream& err, const std::string& prompt) {
  err << prompt << std::flush;
  const bool have_tty = ::tcgetattr(STDIN_FILENO, &g_tty_before) == 0;
  if (have_tty) {
    catch_ending_signals();
    termios quiet = g_tty_before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(in, line));
  if (have_tty) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_tty_before);
    put_back_handlers();
  }
  err << '\n';
  if (!got) return std::nullopt;
  return line;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ShownText shown(false);
  for (const char c : text) shown.put(out, static_cast<unsigned char>(c));
  shown.finish(out);
  return out;
}

std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string padded(std::string text, std::size_t width) {
  if (const std::size_t have = code_points(text); have < width) text.append(width - have, ' ');
  return text;
}

std::size_t label_column(std::initializer_list<std::string_view> labels) {
  return std::ranges::max(labels | std::views::transform(code_points)) + 2;
}

std::string terminal_json(std::string_view dumped) {
  // In valid UTF-8 a 0xC2 is always a lead byte, and both can only stand
  // inside a string, where an escape means the same character.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(dumped.size());
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const auto c = static_cast<unsigned char>(dumped[i]);
    unsigned code = 0;
    if (c == 0x7F) {
      code = c;
    } else if (c == 0xC2 && i + 1 < dumped.size() && static_cast<unsigned char>(dumped[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(dumped[i + 1]) < 0xA0) {
      code = static_cast<unsigned char>(dumped[++i]);
    } else {
      out += static_cast<char>(c);
      continue;
    }
    out += "\\u00";
    out += kHex[code >> 4];
    out += kHex[code & 0xF];
  }
  return out;
}

TerminalStream::TerminalStream(std::ostream& target) : std::ostream(nullptr), filter_(target) { rdbuf(&filter_); }

TerminalStream::~TerminalStream() { flush(); }

TerminalStream::Filter::~Filter() {
  std::string rest;
  shown_.finish(rest);
  target_ << rest;
  target_.flush();
}

TerminalStream::Filter::int_type TerminalStream::Filter::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize TerminalStream::Filter::xsputn(const char* s, std::streamsize n) {
  std::string shown;
  shown.reserve(static_cast<std::size_t>(n));
  for (std::streamsize i = 0; i < n; ++i) shown_.put(shown, static_cast<unsigned char>(s[i]));
  target_.write(shown.data(), static_cast<std::streamsize>(shown.size()));
  return target_ ? n : 0;
}

int TerminalStream::Filter::sync() { return target_.flush() ? 0 : -1; }

// A redirected stream is no terminal even when stdin is one.
bool is_terminal(const std::istream& in) { return &in == &std::cin && ::isatty(STDIN_FILENO) == 1; }

bool is_terminal(const std::ostream& err) { return &err == &std::cerr && ::isatty(STDERR_FILENO) == 1; }

std::optional<std::size_t> stderr_columns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

void ProgressLine::show(std::string_view text) {
  if (const auto columns = columns_ ? columns_() : std::nullopt; columns && *columns > 0) {
    // Cut at a code point boundary after columns - 1 code points.
    std::size_t kept = 0;
    std::size_t end = 0;
    for (; end < text.size(); ++end) {
      if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) continue;
      if (kept == *columns - 1) break;
      ++kept;
    }
    text = text.substr(0, end);
  }
  // The erase after the text clears what is left of a longer earlier line.
  terminal_ << '\r' << text << "\x1b[K" << std::flush;
  shown_ = true;
}

void ProgressLine::erase() {
  if (!shown_) return;
  terminal_ << "\r\x1b[K" << std::flush;
  shown_ = false;
}

std::expected<std::string, int> read_password(std::istream& in, std::ostream& err, const PasswordPrompt& prompt) {
  if (prompt.from_stdin) {
    std::string line;
    if (!std::getline(in, line)) {
      err << msg::text(msg::Id::cli_no_password_on_stdin) << '\n';
      return std::unexpected(2);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  if (!is_terminal(in)) {
    err << msg::text(msg::Id::cli_no_password_prompt) << '\n';
    return std::unexpected(2);
  }
  auto first = read_hidden(in, err, prompt.label + ": ");
  if (first && !prompt.confirm) return std::move(*first);
  auto second = first ? read_hidden(in, err, prompt.repeat_label + ": ") : std::nullopt;
  if (!first || !second) {
    if (first) secret::wipe(*first);  // the repeat was cancelled after the first entry
    err << msg::text(msg::Id::cancelled) << '\n';
    return std::unexpected(1);
  }
  const bool same = *first == *second;
  secret::wipe(*second);
  if (!same) {
    secret::wipe(*first);
    err << msg::text(msg::Id::cli_passwords_differ) << '\n';
    return std::unexpected(1);
  }
  return std::move(*first);
}

}  // namespace sorvik::cli
