/*
 * Turns the stick's reply lines into typed records. Each reply parser picks its lines by prefix
 * and cuts them at fixed markers, working on views into the caller's lines and copying text only
 * when it fills a record. List indexes, settings counters and the rollback number go through
 * parse_decimal, and "K=V;K=V" text goes through paare. A reply that cannot be used comes back as
 * an error text, while lines with other prefixes are passed over. Nothing is kept between calls,
 * so the parsers can run in any order.
 */
#include "serial/parse.hpp"

#include <array>
#include <limits>

#include "base/messages.hpp"
#include "base/text.hpp"

namespace sorvik::serial {
namespace {

constexpr std::string_view kAccount = "ACCOUNT:";
constexpr std::string_view kNameMarker = ";NAME:";

// The text after "ACCOUNT:", split at the first ";NAME:".
std::optional<std::pair<std::string_view, std::string_view>> split_account_line(std::string_view line) {
  // Callers check the prefix first: this drops its eight characters without looking at them. The
  // views returned point into `line` and live no longer than its text.
  const std::string_view rest = line.substr(kAccount.size());
  const auto at = rest.find(kNameMarker);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{rest.substr(0, at), rest.substr(at + kNameMarker.size())};
}

}  // namespace

std::optional<std::uint32_t> parse_decimal(std::string_view text, std::uint32_t max) {
  // One plus sign goes, so "+7" reads as 7, while "+" alone and "++7" give nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after every digit: with a `max` of 255, "256" runs through 2 and 25 and stops at 256.
    // Before each step the value is at most a 32-bit `max`, so ten times it plus 9 fits in 64
    // bits.
    if (value > max) return std::nullopt;  // also keeps long digit runs from overflowing
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<AccountEntry> parse_list_line(std::string_view line) {
  if (!text::starts_with(line, kAccount)) return std::nullopt;
  const auto parts = split_account_line(line);
  if (!parts) return std::nullopt;
  // The limit of 255 is what makes the cast to eight bits below lossless.
  const auto index = parse_decimal(parts->first, 255);
  if (!index) return std::nullopt;

  AccountEntry entry;
  entry.index = static_cast<std::uint8_t>(*index);
  const std::string_view tail = parts->second;
  // A name may itself contain ";AUTO:", so the flag is the last one.
  constexpr std::string_view kAuto = ";AUTO:";
  // "a;AUTO:b;AUTO:1" gives the name "a;AUTO:b" and the flag "1". Without a marker the whole tail
  // is the name and the flag keeps its default.
  const auto at = tail.rfind(kAuto);
  if (at == std::string_view::npos) {
    entry.name = std::string(tail);
  } else {
    entry.name = std::string(tail.substr(0, at));
    entry.auto_type = text::trim(tail.substr(at + kAuto.size())) == "1";
  }
  return entry;
}

namespace {

// A list line whose index is a plain number, only too large for a slot.
bool lists_slot_beyond_range(std::string_view line) {
  // Meant for lines parse_list_line has already refused; a valid index such as 7 would pass here
  // too. Only the digits are looked at, never the value, so a number of any length is recognised:
  // "300" is true, "x" is false.
  if (!text::starts_with(line, kAccount)) return false;
  const auto parts = split_account_line(line);
  if (!parts) return false;
  std::string_view number = parts->first;
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::expected<std::vector<AccountEntry>, std::string> parse_list_reply(const Lines& lines) {
  std::vector<AccountEntry> entries;
  for (const auto& line : lines) {
    auto entry = parse_list_line(line);
    if (!entry) {
      // A refused line is either noise, which is skipped, or an account that cannot be addressed,
      // which fails the whole reply.
      if (lists_slot_beyond_range(line)) {
        return std::unexpected(msg::text(msg::Id::list_slot_beyond_range));
      }
      continue;
    }
    // Tested before adding, so 256 entries pass and the 257th refuses the reply. Entries are
    // counted, not distinct indexes: a repeated index takes up room again.
    if (entries.size() == kMaxSlots) {
      return std::unexpected(msg::text(msg::Id::list_too_many_accounts, {kMaxSlots}));
    }
    entries.push_back(std::move(*entry));
  }
  // A reply without account lines gives an empty list, not an error.
  return entries;
}

std::expected<BackupEntry, std::string> parse_account_reply(const Lines& lines) {
  const std::string* found = nullptr;
  for (const auto& line : lines) {
    if (text::starts_with(line, kAccount)) {
      found = &line;
      break;
    }
  }
  if (found == nullptr) return std::unexpected(msg::text(msg::Id::no_account_data));
  // The fields are cut from left to right, each search starting behind the marker before it, so
  // NAME, USER and PASS must come in this order. "ACCOUNT:3;NAME:Mail;USER:bob;PASS:a;b" gives
  // "Mail", "bob" and "a;b"; the index is not read.
  const auto parts = split_account_line(*found);
  if (!parts) return std::unexpected(msg::text(msg::Id::unexpected_reply_format, {"NAME"}));

  std::string_view rest = parts->second;
  constexpr std::string_view kUser = ";USER:";
  const auto user_at = rest.find(kUser);
  if (user_at == std::string_view::npos) return std::unexpected(msg::text(msg::Id::unexpected_reply_format, {"USER"}));
  BackupEntry entry;
  entry.name = std::string(rest.substr(0, user_at));
  rest.remove_prefix(user_at + kUser.size());

  // The password runs to the end of the line and keeps any semicolons.
  constexpr std::string_view kPass = ";PASS:";
  const auto pass_at = rest.find(kPass);
  if (pass_at == std::string_view::npos) return std::unexpected(msg::text(msg::Id::unexpected_reply_format, {"PASS"}));
  entry.username = std::string(rest.substr(0, pass_at));
  entry.password = std::string(rest.substr(pass_at + kPass.size()));
  return entry;
}

// The pointer leads into the table itself, so it must not be used after a later set() or once the
// table is gone.
const std::string* Paare::find(std::string_view key) const {
  for (const auto& [k, v] : items_) {
    if (k == key) return &v;
  }
  return nullptr;
}

void Paare::set(std::string_view key, std::string_view value) {
  for (auto& [k, v] : items_) {
    if (k == key) {
      v = std::string(value);
      return;
    }
  }
  items_.emplace_back(std::string(key), std::string(value));
}

Paare paare(std::string_view text) {
  Paare table;
  while (true) {
    const auto end = text.find(';');
    // Without a further ";" `end` is npos and this takes all that is left. The loop must then
    // break before remove_prefix, because npos + 1 wraps to 0 and the same piece would come round
    // forever.
    const std::string_view piece = text.substr(0, end);
    // Cut at the first "=", so "A=b=c" gives the key "A" and the value "b=c".
    if (const auto eq = piece.find('='); eq != std::string_view::npos) {
      table.set(text::trim(piece.substr(0, eq)), text::trim(piece.substr(eq + 1)));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return table;
}

namespace {

std::string missing_key(std::string_view key) { return msg::text(msg::Id::stick_missing_key, {key}); }
std::string unexpected_value(std::string_view key) { return msg::text(msg::Id::stick_unexpected_value, {key}); }

// Reads the settings of one "CONF:" line into `config` (layouts untouched).
std::expected<void, std::string> read_conf_line(std::string_view text, StickConfig& config) {
  const Paare table = paare(text);
  const auto get = [&](std::string_view key) -> std::expected<std::string, std::string> {
    const std::string* value = table.find(key);
    if (value == nullptr) return std::unexpected(missing_key(key));
    return *value;
  };
  // Counters come as 16-bit numbers; a value above 255 is refused rather than
  // cut to its low eight bits, which would show the user a wrong limit.
  const auto number = [&](std::string_view key, std::uint32_t max) -> std::expected<std::uint32_t, std::string> {
    auto value = get(key);
    if (!value) return std::unexpected(value.error());
    const auto parsed = parse_decimal(*value, 65535);
    // WIPE=300 passes the 16-bit parse but not its own limit of 255, and is reported just like
    // text that is no number.
    if (!parsed || *parsed > max) return std::unexpected(unexpected_value(key));
    return *parsed;
  };

  // Values are collected here and in `values` first, and reach `config` only when all of them are
  // good, so a failed line leaves it unchanged.
  StickConfig read;
  auto version = get("VERSION");
  if (!version) return std::unexpected(version.error());
  auto layout = get("LAYOUT");
  if (!layout) return std::unexpected(layout.error());
  read.version = std::move(*version);
  read.layout = std::move(*layout);

  struct Counter {
    std::string_view key;
    std::uint32_t max;
  };
  // The order here is the order in which values[0] to values[3] are read below; change both
  // together. The limits match the widths of the casts there.
  constexpr std::array<Counter, 4> kCounters = {{{"WIPE", 255}, {"WIPEMIN", 255}, {"WIPEMAX", 255}, {"MAX", 65535}}};
  std::array<std::uint32_t, 4> values{};
  for (std::size_t i = 0; i < kCounters.size(); ++i) {
    auto value = number(kCounters[i].key, kCounters[i].max);
    if (!value) return std::unexpected(value.error());
    values[i] = *value;
  }
  config.version = std::move(read.version);
  config.layout = std::move(read.layout);
  config.wipe_limit = static_cast<std::uint8_t>(values[0]);
  config.wipe_min = static_cast<std::uint8_t>(values[1]);
  config.wipe_max = static_cast<std::uint8_t>(values[2]);
  config.max_accounts = static_cast<std::uint16_t>(values[3]);
  return {};
}

}  // namespace

std::expected<StickConfig, std::string> parse_config_reply(const Lines& lines) {
  constexpr std::string_view kConf = "CONF:";
  constexpr std::string_view kLayouts = "LAYOUTS:";
  StickConfig config;
  bool seen_conf = false;
  for (const auto& line : lines) {
    const std::string_view view = line;
    if (text::starts_with(view, kConf)) {
      // CONF and LAYOUTS lines may come in either order, since reading one leaves the other's
      // fields alone. A second CONF line replaces the settings of the first; further LAYOUTS lines
      // add to the list.
      if (auto read = read_conf_line(view.substr(kConf.size()), config); !read) return std::unexpected(read.error());
      seen_conf = true;
    } else if (text::starts_with(view, kLayouts)) {
      const Paare pairs = paare(view.substr(kLayouts.size()));
      for (const auto& [id, label] : pairs.items()) {
        config.layouts.push_back(LayoutOption{id, label});
      }
    }
  }
  if (!seen_conf) return std::unexpected(msg::text(msg::Id::no_conf_answer));
  if (config.layouts.empty()) return std::unexpected(msg::text(msg::Id::no_keyboard_layouts));
  return config;
}

std::expected<FirmwareVersion, std::string> parse_version_reply(const Lines& lines) {
  constexpr std::string_view kVersion = "VERSION:";
  for (const auto& line : lines) {
    const std::string_view view = line;
    if (!text::starts_with(view, kVersion)) continue;
    // "VERSION:1.4 ROLLBACK:7" gives the words "1.4" and "ROLLBACK:7". The first VERSION line
    // decides the result, even when nothing follows its prefix.
    const auto words = text::split_white_space(view.substr(kVersion.size()));
    if (words.empty()) return std::unexpected(msg::text(msg::Id::unexpected_reply_format, {"VERSION"}));
    FirmwareVersion version{std::string(words[0]), 0};
    constexpr std::string_view kRollback = "ROLLBACK:";
    if (words.size() > 1 && text::starts_with(words[1], kRollback)) {
      // A counter that is missing, malformed or above 32 bits becomes 0 and the version is still
      // accepted, so 0 does not prove that the stick reported one.
      version.rollback =
          parse_decimal(words[1].substr(kRollback.size()), std::numeric_limits<std::uint32_t>::max()).value_or(0);
    }
    return version;
  }
  return std::unexpected(msg::text(msg::Id::no_version_reported));
}

}  // namespace sorvik::serial
