#pragma once
// The simulator's state as JSON, for the owner and for scripts that watch the
// state file: accounts, layout, wipe limit, command log, boot-loader state.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/bootloader_drive.hpp"
#include "sim/stick_model.hpp"

namespace sorvik::sim {

[[nodiscard]] nlohmann::json state_json(const StickModel& model, bool vanished,
                                        const std::vector<std::string>& commands,
                                        const std::vector<FlashedFile>& flashed);

class StateFile {
 public:
  // Nothing is written when `path` is empty.
  explicit StateFile(std::string path) : path_(std::move(path)) {}
  [[nodiscard]] bool enabled() const { return !path_.empty(); }
  // Replaces the file so that a reader never sees half of it; a new file is
  // readable by its owner only (it holds the passwords). Failures are
  // ignored: the file is a convenience for observers, the stick goes on.
  void write(const nlohmann::json& state) const;

 private:
  std::string path_;
};

}  // namespace sorvik::sim
