/*
 * Turns a message id and its values into a finished text, and finds the id again from a finished
 * text. Both directions use one constant table and one template splitter: text_in joins the pieces
 * with the values filled in, while identify matches the pieces against a message. The language
 * comes from two layers, an override per thread that LanguageScope sets and restores, and a
 * process-wide value used when the thread has none.
 */
#include "base/messages.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <vector>

namespace sorvik::msg {
namespace {

// Expanded from the same list as the Id enum, in the same order, so an id's number is its index
// here. A plain M entry stores its text in both the singular and the plural slot, so a form can be
// picked without asking which kind it is.
constexpr Entry kEntries[] = {
#define M(id, de, en) {Id::id, #id, false, de, de, en, en},
#define P(id, de_one, de_other, en_one, en_other) {Id::id, #id, true, de_one, de_other, en_one, en_other},
#include "base/messages.def"
#undef M
#undef P
};

// Relaxed loads and stores are enough, because the value stands alone and no other data is
// published through it.
std::atomic<Lang> g_process_language{Lang::de};
thread_local std::optional<Lang> t_language;

struct Piece {
  bool placeholder;
  std::string_view text;  // the literal, or the placeholder's name
};

// Cuts a template into literals and placeholders: "a {n} b" gives the literal "a ", the
// placeholder n and the literal " b". The views point into the template, so it must outlive them.
std::vector<Piece> pieces(std::string_view templ) {
  std::vector<Piece> out;
  std::size_t literal_start = 0;
  for (std::size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] != '{') continue;
    const auto close = templ.find('}', i + 1);
    // Without a closing brace no further placeholder can follow, so the rest goes out as one
    // literal below.
    if (close == std::string_view::npos) break;
    const auto name = templ.substr(i + 1, close - i - 1);
    const bool word = !name.empty() && std::ranges::all_of(name, [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    // Other braces stay literal. The scan moves on by one byte only, so in "{{n}" the second brace
    // still opens a placeholder.
    if (!word) continue;
    if (i > literal_start) out.push_back({false, templ.substr(literal_start, i - literal_start)});
    out.push_back({true, name});
    literal_start = close + 1;
    i = close;
  }
  if (literal_start < templ.size()) out.push_back({false, templ.substr(literal_start)});
  return out;
}

// The placeholder names in order of first appearance in the German text:
// the order the values are given in.
std::vector<std::string_view> value_order(const Entry& entry) {
  std::vector<std::string_view> names;
  // The plural form sets the order; a name found only in the singular comes after its names.
  for (auto templ : {entry.de_other, entry.de_one}) {
    for (const auto& piece : pieces(templ)) {
      if (piece.placeholder && std::ranges::find(names, piece.text) == names.end()) names.push_back(piece.text);
    }
  }
  return names;
}

const Entry& entry_of(Id id) { return kEntries[static_cast<std::size_t>(id)]; }

// Matches `message` against the pieces from `index` on; a placeholder takes
// one or more bytes. Counts the literal bytes matched.
bool matches(const std::vector<Piece>& ps, std::size_t index, std::string_view message) {
  if (index == ps.size()) return message.empty();
  const auto& piece = ps[index];
  if (!piece.placeholder) {
    return message.starts_with(piece.text) && matches(ps, index + 1, message.substr(piece.text.size()));
  }
  if (index + 1 == ps.size()) return !message.empty();
  const auto& next = ps[index + 1];
  if (next.placeholder) {
    // Two placeholders side by side: each split is tried, leaving at least one byte for the
    // second.
    for (std::size_t take = 1; take < message.size(); ++take) {
      if (matches(ps, index + 1, message.substr(take))) return true;
    }
    return false;
  }
  // Only where the next literal occurs: a library's long text stays cheap.
  for (auto at = message.find(next.text, 1); at != std::string_view::npos; at = message.find(next.text, at + 1)) {
    // The literal may also occur inside the placeholder's own value, so when the rest does not
    // fit, a later occurrence is tried.
    if (matches(ps, index + 1, message.substr(at))) return true;
  }
  return false;
}

std::size_t literal_size(const std::vector<Piece>& ps) {
  std::size_t n = 0;
  for (const auto& p : ps) n += p.placeholder ? 0 : p.text.size();
  return n;
}

}  // namespace

Lang language() { return t_language.value_or(g_process_language.load(std::memory_order_relaxed)); }

void set_process_language(Lang lang) { g_process_language.store(lang, std::memory_order_relaxed); }

// An empty previous value is kept as empty, so leaving the outermost scope puts the thread back on
// the process language. Nested scopes must end in reverse order, on the thread that opened them.
LanguageScope::LanguageScope(Lang lang) : previous_(t_language) { t_language = lang; }
LanguageScope::~LanguageScope() { t_language = previous_; }

std::optional<Lang> parse_language(std::string_view code) {
  if (code == "de") return Lang::de;
  if (code == "en") return Lang::en;
  return std::nullopt;
}

std::string_view code(Lang lang) { return lang == Lang::de ? "de" : "en"; }

Lang environment_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    // The first non-empty variable decides alone: LC_ALL=C gives English even when LANG is
    // de_DE.UTF-8.
    return std::string_view(value).starts_with("de") ? Lang::de : Lang::en;
  }
  return Lang::en;
}

std::string text(Id id, std::initializer_list<Value> values) { return text_in(language(), id, values); }

std::string text_in(Lang lang, Id id, std::initializer_list<Value> values) {
  const auto& entry = entry_of(id);
  const auto names = value_order(entry);
  const std::vector<Value> given(values);
  auto value_of = [&](std::string_view name) -> const Value* {
    const auto at = std::ranges::find(names, name);
    const auto index = static_cast<std::size_t>(at - names.begin());
    return index < given.size() ? &given[index] : nullptr;
  };
  bool one = false;
  if (entry.plural) {
    const Value* n = value_of("n");
    // Only a value built from an integer has a count, so "1" given as a string selects the plural
    // form.
    one = n != nullptr && n->count() == 1;
  }
  const auto templ = lang == Lang::de ? (one ? entry.de_one : entry.de_other) : (one ? entry.en_one : entry.en_other);
  std::string out;
  for (const auto& piece : pieces(templ)) {
    if (!piece.placeholder) {
      out += piece.text;
    } else if (const Value* v = value_of(piece.text)) {
      out += v->text();
    } else {
      out += '{';
      out += piece.text;
      out += '}';
    }
  }
  return out;
}

std::string_view key(Id id) { return entry_of(id).key; }

std::optional<Id> from_key(std::string_view name) {
  for (const auto& entry : kEntries) {
    if (entry.key == name) return entry.id;
  }
  return std::nullopt;
}

std::optional<Id> identify(std::string_view message) {
  std::optional<Id> best;
  std::size_t best_literal = 0;
  for (const auto& entry : kEntries) {
    for (auto templ : {entry.de_one, entry.de_other, entry.en_one, entry.en_other}) {
      const auto ps = pieces(templ);
      const auto literal = literal_size(ps);
      // A template without literals would match any non-empty message, so it is skipped. On equal
      // literal length the earlier entry stays.
      if (literal == 0 || (best && literal <= best_literal)) continue;
      if (matches(ps, 0, message)) {
        best = entry.id;
        best_literal = literal;
      }
    }
  }
  return best;
}

std::span<const Entry> entries() { return kEntries; }

}  // namespace sorvik::msg
