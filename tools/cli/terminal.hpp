#pragma once
// The terminal on both sides: text from outside made safe to show, and
// passwords asked for without echo.

#include <cstddef>
#include <expected>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

namespace sorvik::cli {

// Text on its way to a terminal, fed byte by byte: well-formed UTF-8 passes
// except the controls a terminal acts on (C0 but a kept line feed, DEL, the
// C1 controls); those, and every byte that is not well-formed UTF-8, come
// out as U+FFFD. A stray 0x9B from a Latin-1 file name is CSI itself to a
// terminal in an 8-bit mode.
class ShownText {
 public:
  explicit ShownText(bool keep_line_feed) : keep_line_feed_(keep_line_feed) {}
  void put(std::string& out, unsigned char c);
  // The text ended inside a sequence.
  void finish(std::string& out);

 private:
  bool keep_line_feed_;
  char pending_[4] = {};
  std::size_t have_ = 0;
  std::size_t need_ = 0;  // length of the sequence begun in pending_; 0: none
};

// Stick data, paths and server text go to a terminal: control characters
// could move the cursor or rewrite what the user sees, so they, and bytes
// that are not UTF-8, are shown as U+FFFD.
[[nodiscard]] std::string printable(std::string_view text);

// Unicode code points: as a person counts characters, and the columns of
// the program's own texts.
[[nodiscard]] std::size_t code_points(std::string_view text);

// `text` filled with spaces to `width` code points: a column of labels.
[[nodiscard]] std::string padded(std::string text, std::size_t width);

// Where the values after `labels` start: two spaces after the longest.
[[nodiscard]] std::size_t label_column(std::initializer_list<std::string_view> labels);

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
    ShownText shown_{true};  // a sequence may be split across writes
  };
  Filter filter_;
};

// True when `in` is the program's stdin and that is a terminal.
[[nodiscard]] bool is_terminal(const std::istream& in);
// True when `err` is the program's stderr and that is a terminal.
[[nodiscard]] bool is_terminal(const std::ostream& err);

// The width of the terminal on stderr in columns; nothing when unknown.
[[nodiscard]] std::optional<std::size_t> stderr_columns();

// One status line, rewritten in place: each show() goes back to the start
// of the line and overwrites it. It writes to the real stream, never through
// a TerminalStream, which would show the carriage return and the erase as
// U+FFFD. A line as wide as the terminal would wrap, and the carriage return
// would then rewrite only its last part: longer texts are cut to one column
// less than the terminal has.
class ProgressLine {
 public:
  using Columns = std::function<std::optional<std::size_t>()>;
  ProgressLine(std::ostream& terminal, Columns columns) : terminal_(terminal), columns_(std::move(columns)) {}
  ~ProgressLine() { erase(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // `text` is the program's own (no controls); its columns are code points.
  void show(std::string_view text);
  // Clears the line, if anything is on it, so that what follows starts at
  // its beginning.
  void erase();

 private:
  std::ostream& terminal_;
  Columns columns_;
  bool shown_ = false;
};

// Where a password is asked and how.
struct PasswordPrompt {
  std::string label;         // "Passwort", "Backup-Passwort"
  std::string repeat_label;  // the second time: "Passwort wiederholen"
  bool from_stdin;           // --password-stdin: the first line of `in`, no prompt
  bool confirm;              // asked twice so that a typing error does not end up on the stick
};

// The password, or the exit status after the message on `err` (in this
// thread's language): 2 when it cannot be asked, 1 when cancelled or the
// two entries differ.
[[nodiscard]] std::expected<std::string, int> read_password(std::istream& in, std::ostream& err,
                                                            const PasswordPrompt& prompt);

}  // namespace sorvik::cli
