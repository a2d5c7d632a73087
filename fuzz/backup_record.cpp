// The backup file's record reader and the decrypted entry-list reader: what
// either accepts must survive being written and read again unchanged.
#include <cstdlib>
#include <string_view>

#include "backup/backup.hpp"
#include "backup/backup_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto record = sorvik::backup::parse_record(text)) {
    const auto written = sorvik::backup::record_to_text(*record);
    if (!written) std::abort();
    const auto again = sorvik::backup::parse_record(*written);
    if (!again || !(*again == *record)) std::abort();
  } else if (!record.error().starts_with("Ungültiges Backup-Dateiformat: ")) {
    std::abort();
  }

  if (const auto entries = sorvik::backup::parse_entries(text)) {
    const auto written = sorvik::backup::serialize_entries(*entries);
    if (!written) std::abort();
    const auto again = sorvik::backup::parse_entries(*written);
    if (!again || *again != *entries) std::abort();
  }
  return 0;
}
