/*
 * Answers the stick's text commands from accounts and settings held in memory. answer() tries
 * exact words and prefixes in turn, checks the arguments and changes state only once they pass, so
 * an ERR reply leaves everything as it was. Accounts are kept sorted by name, and an account's
 * index is simply its position, so ADD and DEL can shift the others. After UPDATE every command
 * gets an empty reply until leave_bootloader() is called.
 */
#include "sim/stick_model.hpp"

#include <algorithm>
#include <optional>

#include "base/text.hpp"
#include "serial/records.hpp"

namespace sorvik::sim {
namespace {

using text::starts_with;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Like the firmware: letter case of ASCII letters is ignored, other bytes
// compare by value; equal folded names fall back to plain byte order.
bool name_less(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so the bytes of UTF-8 letters sort after all ASCII: "Zebra" comes
    // before "Éclair" whatever the sign of char.
    const auto ca = static_cast<unsigned char>(ascii_lower(a[i]));
    const auto cb = static_cast<unsigned char>(ascii_lower(b[i]));
    if (ca != cb) return ca < cb;
  }
  // When one name begins with the other, the shorter goes first: "Bank" before "bank2".
  if (a.size() != b.size()) return a.size() < b.size();
  // Reached only by names equal but for case. "Bank" precedes "bank" because B has the lower byte
  // value, which keeps the order definite.
  return a < b;
}

void sort_accounts(std::vector<SimAccount>& accounts) {
  // Stable, so accounts with identical names keep their relative order and their indices stay
  // predictable.
  std::stable_sort(accounts.begin(), accounts.end(),
                   [](const SimAccount& x, const SimAccount& y) { return name_less(x.name, y.name); });
}

// Keeps empty fields: "a;;b;1" gives four parts, the second empty, and an empty input gives one
// empty part. The parts point into `s` and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

// Plain decimal digits only, as the firmware parses them.
std::optional<std::uint64_t> parse_decimal(std::string_view s) {
  // Eighteen digits stay below 2^64, so the sum cannot overflow. Leading zeros are accepted: "007"
  // is 7.
  if (s.empty() || s.size() > 18) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

std::vector<LayoutDef> default_layouts() {
  return {{"de", "Deutsch"},  {"us", "English (US)"},      {"uk", "English (UK)"},
          {"fr", "Français"}, {"ch", "Schweiz (Deutsch)"}, {"es", "Español"}};
}

Reply bad_index() { return {"ERR:Ungültiger Index\n"}; }
Reply bad_format() { return {"ERR:Ungültiges Format\n"}; }

}  // namespace

StickModel::StickModel(const SimOptions& options)
    : layouts_(options.layouts.empty() ? default_layouts() : options.layouts),
      version_(options.version),
      rollback_(options.rollback),
      max_accounts_(options.max_accounts),
      wipe_min_(options.wipe_min),
      wipe_max_(options.wipe_max),
      knows_conf_(options.knows_conf),
      accounts_(options.accounts),
      layout_(options.layout),
      wipe_limit_(options.wipe_limit),
      set_up_(options.set_up) {
  // The options may list accounts in any order, but indices refer to sorted positions from the
  // first command on.
  sort_accounts(accounts_);
}

Reply StickModel::answer(std::string_view cmd) {
  if (bootloader_) return {};  // the boot loader does not speak the line protocol

  // Gives no reply even on success; the caller learns of the switch from in_bootloader().
  if (cmd == "UPDATE") {
    bootloader_ = true;
    return {};
  }

  const auto index_of = [&](std::string_view s) -> std::optional<std::size_t> {
    const auto v = parse_decimal(s);
    // Compared at 64 bits before narrowing. With three accounts "2" is valid and "3" is not; with
    // none, every index is refused.
    if (!v || *v >= accounts_.size()) return std::nullopt;
    return static_cast<std::size_t>(*v);
  };

  if (cmd == "STATUS") return {set_up_ ? "READY\n" : "NEW\n"};

  if (cmd == "LIST") {
    Reply r;
    for (std::size_t i = 0; i < accounts_.size(); ++i) {
      r.push_back("ACCOUNT:" + std::to_string(i) + ";NAME:" + accounts_[i].name +
                  ";AUTO:" + (accounts_[i].auto_type ? "1" : "0") + "\r\n");
    }
    // Sent for an empty list too, so a client can tell "no accounts" from silence.
    r.emplace_back("LIST_END\n");
    return r;
  }

  if (starts_with(cmd, "GET:")) {
    const auto i = index_of(cmd.substr(4));
    if (!i) return bad_index();
    const auto& a = accounts_[*i];
    return {
        "ACCOUNT:" + std::to_string(*i) + ";NAME:" + a.name + ";USER:" + a.username + ";PASS:" + a.password + "\r\n",
        "GET_END\n"};
  }

  if (starts_with(cmd, "ADD:")) return add(cmd.substr(4));

  if (starts_with(cmd, "DEL:")) {
    const auto i = index_of(cmd.substr(4));
    if (!i) return bad_index();
    // Later accounts move down by one: after DEL:1 the former index 2 is 1, so indices a client
    // remembers are stale.
    accounts_.erase(accounts_.begin() + static_cast<std::ptrdiff_t>(*i));
    return {"OK\n"};
  }

  if (starts_with(cmd, "AUTO:")) {
    const auto parts = split(cmd.substr(5), ';');
    if (parts.size() != 2) return bad_format();
    // The index is judged before the flag: with three accounts, "AUTO:9;x" reports the index, not
    // the format.
    const auto i = index_of(parts[0]);
    if (!i) return bad_index();
    if (parts[1] != "0" && parts[1] != "1") return bad_format();
    // The flag plays no part in the order, so no new sort is needed.
    accounts_[*i].auto_type = parts[1] == "1";
    return {"OK\n"};
  }

  // With CONF switched off, the client gets the same reply as for an unknown word.
  if (cmd == "CONF") return knows_conf_ ? conf() : Reply{"ERR:Unbekannter Befehl\n"};

  if (starts_with(cmd, "LAYOUT:")) {
    const std::string_view id = cmd.substr(7);
    // The id must match exactly, letter case included.
    const bool known = std::any_of(layouts_.begin(), layouts_.end(), [&](const LayoutDef& d) { return d.id == id; });
    if (!known) return {"ERR:Unbekanntes Layout\n"};
    layout_ = std::string(id);
    return {"OK\n"};
  }

  if (starts_with(cmd, "WIPE:")) {
    const auto v = parse_decimal(cmd.substr(5));
    // Both bounds count as allowed: with 5 to 20, 20 passes and 21 does not. Negative bounds are
    // ruled out before the casts, which would turn them into huge unsigned values.
    if (!v || wipe_min_ < 0 || *v < static_cast<std::uint64_t>(wipe_min_) || wipe_max_ < 0 ||
        *v > static_cast<std::uint64_t>(wipe_max_)) {
      return {"ERR:Wert außerhalb des Bereichs\n"};
    }
    // Fits an int, because the value is at most wipe_max_, itself an int.
    wipe_limit_ = static_cast<int>(*v);
    return {"OK\n"};
  }

  if (cmd == "VERSION") return {"VERSION:" + version_ + " ROLLBACK:" + std::to_string(rollback_) + "\n"};

  return {"ERR:Unbekannter Befehl\n"};
}

Reply StickModel::add(std::string_view args) {
  const auto parts = split(args, ';');
  // A separator inside a field cannot be told from a real one: a password "a;b" makes five parts
  // and is refused.
  if (parts.size() != 4) return bad_format();
  const auto name = parts[0];
  const auto user = parts[1];
  const auto pass = parts[2];
  const auto flag = parts[3];
  if (name.empty()) return {"ERR:Name fehlt\n"};
  // Length limits count bytes, not characters, so "ü" in UTF-8 uses two.
  if (name.size() > serial::kMaxName) return {"ERR:Name zu lang\n"};
  if (user.size() > serial::kMaxUsername) return {"ERR:Benutzername zu lang\n"};
  if (pass.empty()) return {"ERR:Passwort fehlt\n"};
  if (pass.size() > serial::kMaxPassword) return {"ERR:Passwort zu lang\n"};
  if (flag != "0" && flag != "1") return bad_format();
  // Tested last, so a faulty ADD on a full stick still reports its own mistake.
  if (accounts_.size() >= max_accounts_) return {"ERR:Speicher voll\n"};
  accounts_.push_back(SimAccount{std::string(name), std::string(user), std::string(pass), flag == "1"});
  // The new account may land anywhere and shift others, and "OK" does not say where. A name
  // already present is accepted and sorts after its equals.
  sort_accounts(accounts_);
  return {"OK\n"};
}

Reply StickModel::conf() const {
  Reply r;
  r.push_back("CONF:VERSION=" + version_ + ";LAYOUT=" + layout_ + ";WIPE=" + std::to_string(wipe_limit_) +
              ";WIPEMIN=" + std::to_string(wipe_min_) + ";WIPEMAX=" + std::to_string(wipe_max_) +
              ";MAX=" + std::to_string(max_accounts_) + "\n");
  // Two lines, as the firmware splits its list to keep lines short.
  const std::size_t first = (layouts_.size() + 1) / 2;
  // The first line takes the larger half: six layouts split 3 and 3, five split 3 and 2. With one,
  // the second range is empty and skipped. The constructor never leaves the list empty, so `first`
  // is at least 1 and a start of 0 means the first round.
  for (std::size_t start : {std::size_t{0}, first}) {
    const std::size_t end = start == 0 ? first : layouts_.size();
    if (start >= end) continue;
    std::string l = "LAYOUTS:";
    for (std::size_t k = start; k < end; ++k) {
      if (k != start) l += ";";
      l += layouts_[k].id + "=" + layouts_[k].label;
    }
    r.push_back(l + "\n");
  }
  r.emplace_back("CONF_END\n");
  return r;
}

}  // namespace sorvik::sim
