#pragma once
// What a simulated stick starts with: its accounts, settings and where it
// leaves its boot-loader drive and its state file.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace sorvik::sim {

struct SimAccount {
  std::string name;
  std::string username;
  std::string password;
  bool auto_type = false;
  friend bool operator==(const SimAccount&, const SimAccount&) = default;
};

struct LayoutDef {
  std::string id;
  std::string label;
};

struct SimOptions {
  std::vector<SimAccount> accounts;
  bool set_up = true;      // STATUS answers READY, else NEW
  bool knows_conf = true;  // false: an older firmware that refuses CONF as unknown
  std::size_t max_accounts = 256;
  std::string version = "1.4.2";
  std::uint32_t rollback = 3;
  std::string layout = "de";
  std::vector<LayoutDef> layouts;  // empty: a built-in set of several layouts
  int wipe_limit = 10;
  int wipe_min = 3;
  int wipe_max = 20;
  std::string drive_root;  // where UPDATE presents its boot-loader drive; empty: none
  std::string state_file;  // JSON state written after every command; empty: none
};

// Reads {"accounts":[{"name","username","password","auto_type"}], "layout",
// "wipe_limit", "set_up", "conf"} into options (missing members keep their values).
[[nodiscard]] std::expected<void, std::string> load_options_json(const std::string& path, SimOptions& options);

// A handful of sample accounts for the demo mode.
[[nodiscard]] std::vector<SimAccount> demo_accounts();

}  // namespace sorvik::sim
