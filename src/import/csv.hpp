#pragma once
// CSV import: the stick's own semicolon-separated lines
// ("Name;Benutzer;Passwort;0/1") or another program's export (see
// formats.hpp), UTF-8 or Windows-1252, read, planned and written to the
// stick row by row. Text is UTF-8 in std::string throughout.

#include <cstddef>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/progress.hpp"
#include "platform/platform.hpp"
#include "serial/exchange.hpp"

namespace sorvik::csv {

// One candidate account from a line; the fields are trimmed.
struct ImportKonto {
  std::string name;
  std::string username;
  std::string password;
  bool auto_type = false;
  friend bool operator==(const ImportKonto&, const ImportKonto&) = default;
};

// A line that carries nothing: empty, comment or header.
struct Skip {
  friend bool operator==(const Skip&, const Skip&) = default;
};

// A line that cannot be used, and why.
struct LineError {
  std::string meldung;
  friend bool operator==(const LineError&, const LineError&) = default;
};

using LineOutcome = std::variant<Skip, LineError, ImportKonto>;

// The result of one line that carried something. Field order = JSON key order.
struct ImportZeile {
  std::size_t zeile = 0;                         // first line = 1; every line counts
  std::string name;                              // empty when the line did not parse
  bool ok = false;                               // true only when the stick took the account
  std::string meldung;                           // "übernommen" (csv_taken) or the reason
  std::optional<std::string> gespeichert_als{};  // the name stored, when it is not `name`
  friend bool operator==(const ImportZeile&, const ImportZeile&) = default;
};

// uebernommen + uebersprungen == zeilen.size()
struct ImportErgebnis {
  std::size_t uebernommen = 0;
  std::size_t uebersprungen = 0;
  std::vector<ImportZeile> zeilen;
  friend bool operator==(const ImportErgebnis&, const ImportErgebnis&) = default;
};

struct Decoded {
  std::string text;
  bool windows_1252 = false;  // the file was not UTF-8
};

// UTF-8 if the whole file (after a leading byte order mark) is valid UTF-8,
// otherwise Windows-1252 (0x80 is €; the five bytes it leaves undefined
// stand for the code point of the same value). Never fails; the text is
// always valid UTF-8. Takes the bytes by value so a UTF-8 file is not copied.
[[nodiscard]] Decoded decode(std::string bytes);
[[nodiscard]] std::string bytes_zu_text(std::string bytes);

// Reads the whole file and decodes it, or "Konnte die Datei nicht lesen: …".
[[nodiscard]] std::expected<Decoded, std::string> read_file(const std::string& path);
[[nodiscard]] std::expected<std::string, std::string> datei_lesen(const std::string& path);

// The open-file dialog, then the chosen file read and decoded; "Abgebrochen."
// (cancelled) when nothing was chosen.
[[nodiscard]] std::expected<Decoded, std::string> choose_and_read(platform::Platform& platform);

// The lines of the text in file order; line n is element n - 1. Lines end at
// LF (a CR before it goes too); a lone CR does not end a line; a last line
// without LF counts only if it is not empty.
[[nodiscard]] std::vector<std::string_view> zeilen_teilen(std::string_view text);

// One line (valid UTF-8) → skip, error message or candidate account.
[[nodiscard]] LineOutcome zeile_zerlegen(std::string_view line);

// The key under which two names count as the same: full Unicode lower case.
[[nodiscard]] std::string name_key(std::string_view name);

// The whole run without a preview: file dialog, reading, the stick's list
// once, the plan, then one ADD per new account in file order. Fails only
// before the first row. `progress` hears of each row once it is dealt with.
// Asked to `stop`, it ends between two rows and answers with how far it got.
[[nodiscard]] std::expected<ImportErgebnis, std::string> import_csv(platform::Platform& platform,
                                                                    const std::string& port,
                                                                    const serial::ExchangeOptions& options = {},
                                                                    const progress::ProgressFn& progress = {},
                                                                    std::stop_token stop = {});

}  // namespace sorvik::csv
