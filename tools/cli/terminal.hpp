#pragma once
// The terminal on both sides: text from outside made safe to show, and
// passwords asked for without echo.

#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>

namespace sorvik::cli {

// Stick data goes to a terminal: control characters could move the cursor
// or rewrite what the user sees, so they are shown as U+FFFD.
[[nodiscard]] std::string printable(std::string_view text);

// True when `in` is the program's stdin and that is a terminal.
[[nodiscard]] bool is_terminal(const std::istream& in);

// Where a password is asked and how.
struct PasswordPrompt {
  std::string label;  // "Passwort", "Backup-Passwort"
  bool from_stdin;    // --password-stdin: the first line of `in`, no prompt
  bool confirm;       // asked twice so that a typing error does not end up on the stick
};

// The password, or the exit status after the message on `err`: 2 when it
// cannot be asked, 1 when cancelled or the two entries differ.
[[nodiscard]] std::expected<std::string, int> read_password(std::istream& in, std::ostream& err,
                                                            const PasswordPrompt& prompt);

}  // namespace sorvik::cli
