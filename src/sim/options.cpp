/*
 * Supplies the simulated stick's starting values, from a JSON file or a built-in list of sample
 * accounts. Loading reads the whole file, parses it and applies the members it finds on top of the
 * options passed in. Read failures are reported with the system's text, and content errors with
 * the parser's or the loader's own.
 */
#include "sim/options.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <utility>

namespace sorvik::sim {
namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace

std::expected<void, std::string> load_options_json(const std::string& path, SimOptions& options) {
  std::string text;
  {
    std::error_code dir_ec;
    // On Linux a directory can be opened for reading and fails only at the read, so it is caught
    // here with a clear error. A missing path gives false and fails at the open below.
    if (std::filesystem::is_directory(path, dir_ec)) {
      return std::unexpected("Konnte " + path + " nicht lesen: " + errno_text(EISDIR));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("Konnte " + path + " nicht lesen: " + errno_text(errno));
    std::ostringstream ss;
    // An empty file leaves text empty; the parser throws on that, and the catch below reports it.
    ss << in.rdbuf();
    if (in.bad()) return std::unexpected("Konnte " + path + " nicht lesen: " + errno_text(errno));
    text = ss.str();
  }
  try {
    const auto j = nlohmann::json::parse(text);
    if (!j.is_object()) return std::unexpected("Ungültige Simulator-Datei " + path + ": kein JSON-Objekt");
    // Fill a copy so that a bad file leaves the caller's options untouched.
    SimOptions loaded = options;
    if (j.contains("accounts")) {
      const auto& list = j.at("accounts");
      if (!list.is_array()) return std::unexpected("Ungültige Simulator-Datei " + path + ": accounts ist keine Liste");
      // A list in the file replaces the accounts already there, so "accounts": [] leaves the stick
      // with none.
      loaded.accounts.clear();
      for (const auto& a : list) {
        SimAccount acc;
        // A missing member takes the default given here, but one of the wrong type throws and
        // rejects the whole file.
        acc.name = a.value("name", std::string());
        acc.username = a.value("username", std::string());
        acc.password = a.value("password", std::string());
        acc.auto_type = a.value("auto_type", false);
        loaded.accounts.push_back(std::move(acc));
      }
    }
    if (j.contains("layout")) loaded.layout = j.at("layout").get<std::string>();
    if (j.contains("wipe_limit")) loaded.wipe_limit = j.at("wipe_limit").get<int>();
    // get<bool> takes only true or false: "set_up": 1 throws and ends in the catch.
    if (j.contains("set_up")) loaded.set_up = j.at("set_up").get<bool>();
    if (j.contains("conf")) loaded.knows_conf = j.at("conf").get<bool>();
    // Reached only when no member has thrown, so the caller gets all changes or none.
    options = std::move(loaded);
    return {};
  } catch (const std::exception& e) {
    return std::unexpected("Ungültige Simulator-Datei " + path + ": " + e.what());
  }
}

std::vector<SimAccount> demo_accounts() {
  return {
      {"Bank", "k.wagner1987", "T7#qLm!9vRz2@pXe", false},
      {"E-Mail", "katrin.wagner@example.de", "Hx4$Nw8!cQe2&Lr7", true},
      {"Forum", "kwagner_", "fR3!mZ8#tW1qYb", false},
      {"GitHub", "kwagner-dev", "gH9@vB2#xN6!pL4s", true},
      {"Müller Bäckerei", "bestellung@mueller-baeckerei.example", "Br0t&Br5tchen!24", false},
      {"Router", "admin", "R8u#T3r!wL5k-Qz", false},
  };
}

}  // namespace sorvik::sim
