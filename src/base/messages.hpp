#pragma once
// The one catalogue of every text the core, the bridge, the window and the
// CLI show: an id, the German text, the English text. German is the
// default; the caller's language is set per thread (a bridge call, a worker
// it starts) or once for the process (the CLI, the window's own lines).
//
// A text's placeholders are `{name}`; the values are given in the order the
// placeholders first appear in the German text, and fill the same names in
// the English one. A plural entry chooses its form by the value of `{n}`.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvik::msg {

enum class Lang : std::uint8_t { de, en };

enum class Id : std::uint16_t {
#define M(id, de, en) id,
#define P(id, de_one, de_other, en_one, en_other) id,
#include "base/messages.def"
#undef M
#undef P
};

// The language of texts made on this thread: the scope's, else the
// process's (German unless set).
[[nodiscard]] Lang language();
void set_process_language(Lang lang);

// Sets this thread's language for its lifetime, restoring the one before.
class LanguageScope {
 public:
  explicit LanguageScope(Lang lang);
  ~LanguageScope();
  LanguageScope(const LanguageScope&) = delete;
  LanguageScope& operator=(const LanguageScope&) = delete;

 private:
  std::optional<Lang> previous_;
};

// The language the environment asks for: the first set and non-empty of
// LC_ALL, LC_MESSAGES, LANG; German when it starts with "de", else English.
// Reads the values only; the locale need not be installed.
[[nodiscard]] Lang environment_language();
// "de" or "en"; nothing for anything else.
[[nodiscard]] std::optional<Lang> parse_language(std::string_view code);
[[nodiscard]] std::string_view code(Lang lang);

// One placeholder's value.
class Value {
 public:
  Value(std::string_view s) : text_(s) {}
  Value(const std::string& s) : text_(s) {}
  Value(const char* s) : text_(s) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T n)
      : text_(std::to_string(n)), count_(static_cast<long long>(n)) {}

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] std::optional<long long> count() const { return count_; }

 private:
  std::string text_;
  std::optional<long long> count_;
};

// The entry's text in this thread's language (or `lang`), placeholders filled.
[[nodiscard]] std::string text(Id id, std::initializer_list<Value> values = {});
[[nodiscard]] std::string text_in(Lang lang, Id id, std::initializer_list<Value> values = {});

// A stable name for the entry ("wrong_password"), for code that must
// recognise a message (the page, scripts) rather than read it.
[[nodiscard]] std::string_view key(Id id);
[[nodiscard]] std::optional<Id> from_key(std::string_view key);

// The entry a finished message was made from, in either language: the one
// whose fixed parts match and cover most of the text. A library's text
// after the catalogue's sentence fills that entry's placeholder.
[[nodiscard]] std::optional<Id> identify(std::string_view message);

// Every entry, for the tests that walk the catalogue.
struct Entry {
  Id id;
  std::string_view key;
  bool plural;
  std::string_view de_one, de_other, en_one, en_other;  // de_one/en_one == other for plain entries
};
[[nodiscard]] std::span<const Entry> entries();

}  // namespace sorvik::msg
