#include "cli/terminal.hpp"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <optional>

#include "base/secret.hpp"

namespace sorvik::cli {
namespace {

// Reads one line with the terminal's echo switched off.
std::optional<std::string> read_hidden(std::istream& in, std::ostream& err, const std::string& prompt) {
  err << prompt << std::flush;
  termios saved{};
  const bool have_tty = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (have_tty) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(in, line));
  if (have_tty) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  err << '\n';
  if (!got) return std::nullopt;
  return line;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += "\xEF\xBF\xBD";
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      out += "\xEF\xBF\xBD";  // C1 controls
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A redirected stream is no terminal even when stdin is one.
bool is_terminal(const std::istream& in) { return &in == &std::cin && ::isatty(STDIN_FILENO) == 1; }

std::expected<std::string, int> read_password(std::istream& in, std::ostream& err, const PasswordPrompt& prompt) {
  if (prompt.from_stdin) {
    std::string line;
    if (!std::getline(in, line)) {
      err << "Kein Passwort auf stdin erhalten.\n";
      return std::unexpected(2);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  if (!is_terminal(in)) {
    err << "Keine Passwortabfrage möglich (kein Terminal); --password-stdin verwenden.\n";
    return std::unexpected(2);
  }
  auto first = read_hidden(in, err, prompt.label + ": ");
  if (first && !prompt.confirm) return std::move(*first);
  auto second = first ? read_hidden(in, err, prompt.label + " wiederholen: ") : std::nullopt;
  if (!first || !second) {
    if (first) secret::wipe(*first);  // the repeat was cancelled after the first entry
    err << "Abgebrochen.\n";
    return std::unexpected(1);
  }
  const bool same = *first == *second;
  secret::wipe(*second);
  if (!same) {
    secret::wipe(*first);
    err << "Die beiden Eingaben stimmen nicht überein.\n";
    return std::unexpected(1);
  }
  return std::move(*first);
}

}  // namespace sorvik::cli
