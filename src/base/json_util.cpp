#include "base/json_util.hpp"

#include <set>
#include <vector>

namespace sorvik::jsonutil {
namespace {

struct DuplicateKey {
  std::string key;
};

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
    return std::unexpected("doppelter Schlüssel \"" + e.key + "\"");
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace sorvik::jsonutil
