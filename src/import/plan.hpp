#pragma once
// What an import will do, row by row, before anything is written: the
// format of the file, and for each row the name it would be stored under or
// why it is left out. The plan keeps the passwords for the run that follows
// and wipes them when it goes; nothing that leaves the core carries them.

#include <cstddef>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/progress.hpp"
#include "import/csv.hpp"
#include "serial/exchange.hpp"

namespace sorvik::csv {

enum class Action {
  add,      // stored under the name from the file
  rename,   // stored under another name (shortened, or with its user name)
  skip,     // left out on purpose: not a login, no password, already there
  refuse,   // cannot be stored as it is: the reason says why
  no_room,  // beyond the stick's free slots; not sent
};

[[nodiscard]] std::string_view action_key(Action action);  // "add", "rename", …

struct PlanRow {
  std::size_t zeile = 0;    // the line the row starts on
  std::string name;         // as the file gives it (for a row without one, its site)
  std::string stored_name;  // the name sent to the stick (add, rename, no_room)
  std::string username;
  Action action = Action::refuse;
  std::string meldung;             // what happens and why, in the caller's language
  std::vector<std::string> hints;  // worth a look, but not stopping the row
  std::string password;            // never leaves the core
  bool auto_type = false;
};

struct ImportPlan {
  ImportPlan() = default;
  ImportPlan(ImportPlan&&) noexcept = default;
  ImportPlan& operator=(ImportPlan&&) noexcept = default;
  ImportPlan(const ImportPlan&) = delete;
  ImportPlan& operator=(const ImportPlan&) = delete;
  ~ImportPlan();  // wipes every password

  std::string format;               // "stick" for Name;Benutzer;Passwort;0/1 lines, else a format id
  std::string format_label;         // in the caller's language for "stick"
  bool windows_1252 = false;        // the file was not UTF-8
  std::vector<std::string> notes;   // about the whole file (a column named twice)
  std::vector<PlanRow> rows;        // every row that carries something, in file order
  std::optional<std::size_t> free;  // the stick's free slots when planned; nothing: not limited
  std::string port;                 // the stick it was planned for
  std::size_t lines = 0;            // of the file, for the progress of the run

  [[nodiscard]] std::size_t to_send() const;  // rows with add or rename
};

// Plans the decoded text of a file against the names already on the stick.
// `free` marks rows beyond that many as no_room; nothing leaves that to the
// stick (the import without a preview sends every row, as it always did).
[[nodiscard]] ImportPlan plan_text(std::string_view text, bool windows_1252,
                                   const std::vector<std::string>& stick_names, std::optional<std::size_t> free);

// The stick's list read once on `options`, then the plan of the read file
// against it; `limit_to_free` marks the rows beyond its free slots.
[[nodiscard]] std::expected<ImportPlan, std::string> plan_against_stick(const Decoded& file, const std::string& port,
                                                                        const serial::ExchangeOptions& options,
                                                                        bool limit_to_free);

// File dialog, reading, the stick's list once, then the plan. Fails before
// any row: cancelled dialog, bad path, unreadable file, unreadable list.
[[nodiscard]] std::expected<ImportPlan, std::string> prepare_import(platform::Platform& platform,
                                                                    const std::string& port,
                                                                    const serial::ExchangeOptions& options = {});

// Writes the plan's rows. With `fresh_list` the stick's names are read
// again first (a preview may be minutes old) and a row whose name arrived
// meanwhile is skipped; without, `on_stick` is trusted as planned.
[[nodiscard]] std::expected<ImportErgebnis, std::string> run_plan(ImportPlan& plan, const std::string& port,
                                                                  bool fresh_list,
                                                                  const serial::ExchangeOptions& options = {},
                                                                  const progress::ProgressFn& progress = {},
                                                                  std::stop_token stop = {});

}  // namespace sorvik::csv
