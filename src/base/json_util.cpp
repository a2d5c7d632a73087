#include "base/json_util.hpp"

#include <set>
#include <string_view>
#include <vector>

#include "base/messages.hpp"

namespace sorvik::jsonutil {
namespace {

struct DuplicateKey {
  std::string key;
};

// The reader quotes the token it stopped in, and in a request that can be
// part of a password. The message keeps the position and the reason; of
// what follows the quote, only the reader's fixed name of what it expected.
std::string without_last_read(std::string message) {
  constexpr std::string_view kQuote = "; last read: '";
  const auto quote = message.find(kQuote);
  if (quote == std::string::npos) return message;
  static constexpr std::string_view kExpected[] = {
      "'[', '{', or a literal",
      "string literal",
      "number literal",
      "true literal",
      "false literal",
      "null literal",
      "end of input",
      "'['",
      "'{'",
      "']'",
      "'}'",
      "':'",
      "','",
      "<uninitialized>",
      "<parse error>",
      "unknown token",
  };
  std::string expected;
  for (const std::string_view name : kExpected) {
    const std::string tail = "; expected " + std::string(name);
    if (message.size() >= quote + kQuote.size() + tail.size() && message.ends_with(tail)) {
      expected = tail;
      break;
    }
  }
  message.erase(quote);
  return message + expected;
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> parse_strict(std::string_view text) {
  using Json = nlohmann::ordered_json;
  std::vector<std::set<std::string>> open_objects;
  const Json::parser_callback_t check = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) {
          throw DuplicateKey{parsed.get<std::string>()};
        }
        break;
      default: break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), check);
  } catch (const DuplicateKey& e) {
    return std::unexpected(msg::text(msg::Id::json_duplicate_key, {e.key}));
  } catch (const Json::exception& e) {
    return std::unexpected(without_last_read(e.what()));
  }
}

}  // namespace sorvik::jsonutil
