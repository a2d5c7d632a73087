// Flashing end to end against the simulated stick: the boot-loader command
// goes over the pseudo-terminal, the simulator presents its RP2350 drive
// under a temporary folder and takes the copied file as flashed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "cli/cli.hpp"
#include "firmware/firmware.hpp"
#include "platform/scripted_platform.hpp"
#include "serial/settings.hpp"
#include "sim/simulated_stick.hpp"
#include "support/stick.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sorvik::sim::SimulatedStick;

using sorvik::test::TempDir;

class Flash : public testing::Test {
 protected:
  void SetUp() override {
    sorvik::sim::SimOptions options;
    options.drive_root = (drives_.path()).string();
    stick_ = sorvik::test::start_stick(std::move(options));
    ASSERT_NE(stick_, nullptr);
    firmware_ = files_.path() / "stick-0.3.uf2";
    std::ofstream(firmware_, std::ios::binary) << std::string(4096, 'U');
  }

  // Only the simulator's drive folder is searched, never the machine's.
  sorvik::firmware::FlashOptions options() const {
    sorvik::firmware::FlashOptions o;
    o.search.front = {drives_.path()};
    o.search.listed.clear();
    o.search.fixed.clear();
    o.times = {5s, 50ms, 20ms};
    o.exchange.read_timeout = 300ms;  // the restarting stick does not answer
    return o;
  }

  // What the simulated boot loader took as flashed, once it has.
  nlohmann::json flashed() const {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (stick_->in_bootloader() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    return stick_->state_json()["flashed"];
  }

  TempDir drives_;
  TempDir files_;
  fs::path firmware_;
  std::unique_ptr<SimulatedStick> stick_;
  sorvik::platform::ScriptedPlatform platform_;
};

TEST_F(Flash, RestartsTheStickAndCopiesTheFileOntoItsDrive) {
  platform_.queue_dialog_answer(firmware_.string());
  EXPECT_EQ(sorvik::firmware::flash_firmware(platform_, stick_->port_path(), options()),
            std::string("Firmware aufgespielt (stick-0.3.uf2). Der Stick startet neu."));
  EXPECT_EQ(stick_->command_log(), std::vector<std::string>{"UPDATE"});
  EXPECT_EQ(flashed(), nlohmann::json::parse(R"([{"file":"stick-0.3.uf2","size":4096}])"));
}

// A run that ended after the restart leaves the stick in its boot loader;
// the next run goes straight on, its silent exchange counting as done.
TEST_F(Flash, AStickAlreadyInItsBootLoaderIsFlashedStraightAway) {
  ASSERT_TRUE(sorvik::serial::reboot_to_bootloader(stick_->port_path(), options().exchange));
  ASSERT_TRUE(stick_->in_bootloader());
  platform_.queue_dialog_answer(firmware_.string());
  EXPECT_EQ(sorvik::firmware::flash_firmware(platform_, stick_->port_path(), options()),
            std::string("Firmware aufgespielt (stick-0.3.uf2). Der Stick startet neu."));
  EXPECT_EQ(flashed().size(), 1u);
}

TEST_F(Flash, CancelAndRefusalStopTheRunBeforeTheDriveWait) {
  EXPECT_EQ(sorvik::firmware::flash_firmware(platform_, stick_->port_path(), options()),
            std::unexpected(std::string("Abgebrochen.")));
  EXPECT_TRUE(stick_->command_log().empty());

  sorvik::sim::FaultSpec refuse;
  refuse.mode = sorvik::sim::Fault::refuse;
  refuse.on_prefix = "UPDATE";
  refuse.text = "Nicht im APP-Modus";
  stick_->set_fault(refuse);
  platform_.queue_dialog_answer(firmware_.string());
  EXPECT_EQ(sorvik::firmware::flash_firmware(platform_, stick_->port_path(), options()),
            std::unexpected(std::string("Nicht im APP-Modus")));
  EXPECT_FALSE(stick_->in_bootloader());
}

// A file that is gone by the time the dialog answers must not leave the
// stick waiting in its boot loader.
TEST_F(Flash, AMissingFileStopsTheRunBeforeTheRestart) {
  platform_.queue_dialog_answer((files_.path() / "fehlt.uf2").string());
  EXPECT_EQ(sorvik::firmware::flash_firmware(platform_, stick_->port_path(), options()),
            std::unexpected(std::string("Die gewählte Datei ist nicht lesbar: No such file or directory")));
  EXPECT_TRUE(stick_->command_log().empty());
  EXPECT_FALSE(stick_->in_bootloader());
}

// sorvik-cli with its own demo stick: the demo's drive is searched first.
TEST(FlashCli, DemoStickIsFlashedAndACancelledDialogEndsTheRun) {
  TempDir files;
  const auto firmware = files.path() / "stick-0.3.uf2";
  std::ofstream(firmware, std::ios::binary) << "UF2";
  const auto run = [](std::vector<std::string> args) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    const int status = sorvik::cli::cli_main(args, in, out, err);
    return std::tuple{status, out.str(), err.str()};
  };
  const auto [status, out, err] = run({"--demo", "flash", firmware.string()});
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(out, "Firmware aufgespielt (stick-0.3.uf2). Der Stick startet neu.\n");

  const auto [cancel_status, cancel_out, cancel_err] = run({"--demo", "--cancel", "call", "flash_firmware"});
  EXPECT_EQ(cancel_status, 1);
  EXPECT_EQ(cancel_out, "");
  EXPECT_EQ(cancel_err, "Abgebrochen.\n");
}

}  // namespace
