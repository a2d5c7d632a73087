#include "import/csv_reader.hpp"

namespace sorvik::csv {

// One field from pos_. `closed` is false when a quote opened in it never
// closes (at the end of the text, or on its line once quotes must close
// there). Characters after a closing quote are kept as they stand, as
// spreadsheet programs do.
bool RecordReader::read_field(std::string& field, bool& closed) {
  closed = true;
  const std::size_t size = text_.size();
  if (pos_ < size && text_[pos_] == '"') {
    ++pos_;
    for (;;) {
      if (pos_ >= size) {
        closed = false;
        return false;
      }
      const char c = text_[pos_];
      if (c == '"') {
        if (escapes_ == Escapes::doubled && pos_ + 1 < size && text_[pos_ + 1] == '"') {
          field += '"';
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      if (c == '\\' && escapes_ == Escapes::backslash && pos_ + 1 < size &&
          (text_[pos_ + 1] == '"' || text_[pos_ + 1] == '\\')) {
        field += text_[pos_ + 1];
        pos_ += 2;
        continue;
      }
      if (c == '\n') {
        if (single_line_quotes_) {
          closed = false;
          return false;
        }
        ++line_;
      }
      field += c;
      ++pos_;
    }
  }
  // Unquoted, or the rest after a closing quote.
  const std::size_t start = pos_;
  while (pos_ < size) {
    const char c = text_[pos_];
    if (c == ',' || c == '\n') break;
    if (c == '\r' && (pos_ + 1 == size || text_[pos_ + 1] == '\n')) break;
    ++pos_;
  }
  field.append(text_.substr(start, pos_ - start));
  return true;
}

bool RecordReader::next(Record& record) {
  if (pos_ >= text_.size()) return false;
  const std::size_t start_pos = pos_;
  const std::size_t start_line = line_;
  record.line = start_line;
  record.unterminated = false;
  std::size_t count = 0;
  for (;;) {
    if (count < record.fields.size()) {
      record.fields[count].clear();
    } else {
      record.fields.emplace_back();
    }
    bool closed = true;
    read_field(record.fields[count], closed);
    ++count;
    if (!closed) {
      // Only this record is refused: the next one starts on the line after
      // its first.
      record.fields.clear();
      record.unterminated = true;
      single_line_quotes_ = true;
      const std::size_t newline = text_.find('\n', start_pos);
      pos_ = newline == std::string_view::npos ? text_.size() : newline + 1;
      line_ = start_line + 1;
      return true;
    }
    if (pos_ >= text_.size()) break;
    const char c = text_[pos_];
    if (c == ',') {
      ++pos_;
      continue;
    }
    if (c == '\r') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    ++line_;
    break;
  }
  record.fields.resize(count);
  return true;
}

std::vector<Record> read_records(std::string_view text, Escapes escapes) {
  std::vector<Record> records;
  RecordReader reader(text, escapes);
  Record record;
  while (reader.next(record)) records.push_back(record);
  return records;
}

}  // namespace sorvik::csv
