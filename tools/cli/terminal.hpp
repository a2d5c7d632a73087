#pragma once
// The terminal on both sides: text from outside made safe to show, and
// passwords asked for without echo.

#include <expected>
#include <iosfwd>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace sorvik::cli {

// Stick data goes to a terminal: control characters could move the cursor
// or rewrite what the user sees, so they are shown as U+FFFD.
[[nodiscard]] std::string printable(std::string_view text);

// Serialized JSON with what JSON leaves raw but a terminal acts on (DEL and
// the C1 controls) written as \u escapes: the same document, value for value.
[[nodiscard]] std::string terminal_json(std::string_view dumped);

// A stream that hands everything on to `target` through the same filter as
// printable(), line feeds kept. Messages on stderr quote the stick, files
// and servers, and no single place can know which part came from where.
class TerminalStream final : public std::ostream {
 public:
  explicit TerminalStream(std::ostream& target);
  ~TerminalStream() override;
  TerminalStream(const TerminalStream&) = delete;
  TerminalStream& operator=(const TerminalStream&) = delete;

 private:
  class Filter final : public std::streambuf {
   public:
    explicit Filter(std::ostream& target) : target_(target) {}
    ~Filter() override;

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    std::ostream& target_;
    bool after_c2_ = false;  // a lead byte that may start a C1 control
  };
  Filter filter_;
};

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
