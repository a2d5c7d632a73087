#include "sim/state_file.hpp"

#include <string_view>
#include <utility>

#include "base/files.hpp"
#include "base/text.hpp"

namespace sorvik::sim {
namespace {

// JSON needs valid UTF-8; whatever a client sent is kept raw in the model
// and only cleaned up here.
std::string valid_utf8(std::string_view s) { return text::decode_utf8_lossy(s); }

}  // namespace

nlohmann::json state_json(const StickModel& model, bool vanished, const std::vector<std::string>& commands,
                          const std::vector<FlashedFile>& flashed) {
  nlohmann::json j;
  nlohmann::json list = nlohmann::json::array();
  const auto& accounts = model.accounts();
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const auto& a = accounts[i];
    list.push_back({{"index", i},
                    {"name", valid_utf8(a.name)},
                    {"username", valid_utf8(a.username)},
                    {"password", valid_utf8(a.password)},
                    {"auto_type", a.auto_type}});
  }
  j["accounts"] = std::move(list);
  j["layout"] = valid_utf8(model.layout());
  j["wipe_limit"] = model.wipe_limit();
  j["set_up"] = model.set_up();
  j["bootloader"] = model.in_bootloader();
  j["vanished"] = vanished;
  nlohmann::json cmds = nlohmann::json::array();
  for (const auto& c : commands) cmds.push_back(valid_utf8(c));
  j["commands"] = std::move(cmds);
  nlohmann::json files = nlohmann::json::array();
  for (const auto& f : flashed) files.push_back({{"file", valid_utf8(f.name)}, {"size", f.size}});
  j["flashed"] = std::move(files);
  return j;
}

void StateFile::write(const nlohmann::json& state) const {
  if (path_.empty()) return;
  try {
    std::string text = state.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    text.push_back('\n');
    // It holds every password: the backup's writer keeps it to its owner,
    // and its temporary file takes a fresh name, so no link planted beside
    // the file can redirect the write.
    [[maybe_unused]] const auto written = files::write_file_atomically(path_, text);
  } catch (const std::exception&) {
    // Not worth stopping the stick for.
  }
}

}  // namespace sorvik::sim
