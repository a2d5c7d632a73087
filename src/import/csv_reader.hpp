#pragma once
// Comma-separated records as password managers write them: quoted fields
// with doubled quotes (or, for KeePass 1.x files, backslash escapes), line
// breaks inside quoted fields, CRLF or LF. Text is UTF-8 in std::string.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik::csv {

enum class Escapes {
  doubled,    // "" inside a quoted field is one "
  backslash,  // \" and \\ inside a quoted field are " and \ (KeePass 1.x)
};

struct Record {
  std::size_t line = 0;             // the line the record starts on, first = 1
  std::vector<std::string> fields;  // empty for a record that could not be read
  bool unterminated = false;        // a quote opened in it is never closed
};

// Reads the records of `text` one at a time, in file order. A blank line is
// a record of one empty field. A quote that is never closed refuses only the
// record it opened: reading goes on with the line after that record's first
// line, and from there on a quoted field must close on its own line (the
// rest of the file cannot hold a well-formed multi-line field any more), so
// even a file of one open quote is read in linear time.
class RecordReader {
 public:
  explicit RecordReader(std::string_view text, Escapes escapes = Escapes::doubled) : text_(text), escapes_(escapes) {}

  // False at the end of the text.
  [[nodiscard]] bool next(Record& record);

 private:
  bool read_field(std::string& field, bool& closed);

  std::string_view text_;
  Escapes escapes_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  bool single_line_quotes_ = false;
};

// All records of a text (tests, the fuzz target and small callers).
[[nodiscard]] std::vector<Record> read_records(std::string_view text, Escapes escapes = Escapes::doubled);

}  // namespace sorvik::csv
