/*
 * Turns an encrypted backup record into JSON text and back. Writing builds one ordered JSON tree
 * and prints it. Reading passes the text through the strict JSON reader, then picks the wanted
 * members out of the tree by name and copies them into the record, and the first member that does
 * not fit ends the parse. Only shape and integer range are judged here: the format tag, the
 * lengths of salt and nonce and the cost limits are not compared with anything.
 */
#include "backup/backup_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/files.hpp"
#include "base/json_util.hpp"
#include "base/messages.hpp"
#include "base/text.hpp"

namespace sorvik::backup {
namespace {

using Json = nlohmann::ordered_json;

// Starting from Json::array() makes an empty vector come out as [], where a default Json would be
// null and bytes_of would refuse it on reading.
Json byte_array(const std::vector<std::uint8_t>& bytes) {
  Json out = Json::array();
  for (const auto b : bytes) out.push_back(b);
  return out;
}

std::string quoted(const char* key) { return std::string("\"") + key + "\""; }

// `max` is inclusive, and `what` is how the message names the value. Numbers the JSON reader holds
// as floating point, such as 3.0 or 1e2, are refused even though they are whole.
std::expected<std::uint64_t, std::string> whole_number(const Json& value, const std::string& what, std::uint64_t max) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= max) return value.get<std::uint64_t>();
  // The library counts unsigned values as integers too, so one that was too large above is tested
  // again here: 300 against 255 fails the bound, and a value beyond the signed range turns
  // negative and fails the sign test.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
      static_cast<std::uint64_t>(value.get<std::int64_t>()) <= max) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::unexpected(msg::text(msg::Id::backup_field_not_number, {what, max}));
}

// The pointer leads into `object`, so the parsed tree must outlive it. A member holding null
// counts as present and is left to the caller's type check.
std::expected<const Json*, std::string> member(const Json& object, const char* key, const std::string& where) {
  const auto it = object.find(key);
  if (it == object.end()) return std::unexpected(msg::text(msg::Id::backup_field_missing, {where + quoted(key)}));
  return &*it;
}

// An empty array is accepted and gives an empty vector.
std::expected<std::vector<std::uint8_t>, std::string> bytes_of(const Json& object, const char* key,
                                                               const std::string& where) {
  auto value = member(object, key, where);
  if (!value) return std::unexpected(value.error());
  const std::string name = where + quoted(key);
  if (!(*value)->is_array()) return std::unexpected(msg::text(msg::Id::backup_field_not_bytes, {name}));
  std::vector<std::uint8_t> out;
  out.reserve((*value)->size());
  for (std::size_t i = 0; i < (*value)->size(); ++i) {
    // Messages count elements from one, so a bad value at index 2 is reported as element 3. The
    // bound of 255 keeps the narrowing below lossless.
    auto byte = whole_number((**value)[i], msg::text(msg::Id::backup_field_element, {name, i + 1}), 255);
    if (!byte) return std::unexpected(byte.error());
    out.push_back(static_cast<std::uint8_t>(*byte));
  }
  return out;
}

// The bound makes 4294967296 an error instead of letting it wrap to 0; zero itself passes.
std::expected<std::uint32_t, std::string> cost_of(const Json& object, const char* key, const std::string& where) {
  auto value = member(object, key, where);
  if (!value) return std::unexpected(value.error());
  auto number = whole_number(**value, where + quoted(key), 0xFFFFFFFFU);
  if (!number) return std::unexpected(number.error());
  return static_cast<std::uint32_t>(*number);
}

// The order of the checks decides which error a file with several faults reports. Members not
// asked for by name are ignored.
std::expected<EncryptedBackupFile, std::string> record_from(const Json& root) {
  if (!root.is_object()) return std::unexpected(msg::text(msg::Id::backup_record_not_object));
  EncryptedBackupFile file;
  auto format = member(root, "format", "");
  if (!format) return std::unexpected(format.error());
  if (!(*format)->is_string()) return std::unexpected(msg::text(msg::Id::backup_format_not_string));
  file.format = (*format)->get<std::string>();

  auto kdf = member(root, "kdf", "");
  if (!kdf) return std::unexpected(kdf.error());
  if (!(*kdf)->is_object()) return std::unexpected(msg::text(msg::Id::backup_kdf_not_object));
  // How a message names a member of "kdf"; German and English alike.
  const std::string in_kdf = "in \"kdf\": ";
  auto salt = bytes_of(**kdf, "salt", in_kdf);
  if (!salt) return std::unexpected(salt.error());
  file.kdf.salt = std::move(*salt);
  // The pairs are copies, but their pointers lead into `file.kdf`, so each cost lands in the
  // record itself.
  for (auto [key, field] :
       {std::pair{"mem_cost_kib", &file.kdf.mem_cost_kib}, std::pair{"time_cost", &file.kdf.time_cost},
        std::pair{"parallelism", &file.kdf.parallelism}}) {
    auto cost = cost_of(**kdf, key, in_kdf);
    if (!cost) return std::unexpected(cost.error());
    *field = *cost;
  }

  auto nonce = bytes_of(root, "nonce", "");
  if (!nonce) return std::unexpected(nonce.error());
  file.nonce = std::move(*nonce);
  auto ciphertext = bytes_of(root, "ciphertext", "");
  if (!ciphertext) return std::unexpected(ciphertext.error());
  file.ciphertext = std::move(*ciphertext);
  return file;
}

}  // namespace

std::expected<std::string, std::string> record_to_text(const EncryptedBackupFile& file) {
  try {
    // A braced list whose items are all pairs starting with a string becomes an object, and the
    // ordered type keeps the members in the order written here.
    const Json record{{"format", file.format},
                      {"kdf",
                       {{"salt", byte_array(file.kdf.salt)},
                        {"mem_cost_kib", file.kdf.mem_cost_kib},
                        {"time_cost", file.kdf.time_cost},
                        {"parallelism", file.kdf.parallelism}}},
                      {"nonce", byte_array(file.nonce)},
                      {"ciphertext", byte_array(file.ciphertext)}};
    // Throws when a string is not valid UTF-8, which here can only be `format`; the handler turns
    // that into an error result.
    return record.dump(2);
  } catch (const Json::exception& e) {
    return std::unexpected(msg::text(msg::Id::backup_cannot_encode, {e.what()}));
  }
}

std::expected<EncryptedBackupFile, std::string> parse_record(std::string_view text) {
  const auto invalid = [](const std::string& error) {
    return std::unexpected(msg::text(msg::Id::backup_invalid_format, {error}));
  };
  // The JSON reader would skip a byte-order mark silently; the format has none.
  if (text::starts_with(text, "\xEF\xBB\xBF")) {
    return invalid(msg::text(msg::Id::backup_byte_order_mark));
  }
  auto parsed = jsonutil::parse_strict(text);
  if (!parsed) return invalid(parsed.error());
  // `parsed` has to stay alive during this call; the record it returns owns copies of everything.
  auto file = record_from(*parsed);
  if (!file) return invalid(file.error());
  return file;
}

// Errors go back without a prefix, because the export check and the import each wrap them in a
// message of their own.
std::expected<std::string, std::string> read_text_file(const std::string& path) {
  auto content = files::read_whole_file(path);
  if (!content) return std::unexpected(std::move(content.error()));
  if (!text::is_valid_utf8(*content)) return std::unexpected(msg::text(msg::Id::backup_not_utf8));
  return std::move(*content);
}

}  // namespace sorvik::backup
