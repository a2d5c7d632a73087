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
#include "lib/bridge.hpp"
#include "platform/scripted_platform.hpp"
#include "serial/settings.hpp"
#include "sim/simulated_stick.hpp"
#include "support/run_program.hpp"
#include "support/stick.hpp"
#include "support/temp_dir.hpp"
#include "support/uf2.hpp"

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
    std::ofstream(firmware_, std::ios::binary) << sorvik::test::valid_uf2(sorvik::firmware::kFamilyRp2350ArmSecure, 8);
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

// Whatever the boot loader would not take is refused before the stick
// hears of it: it would restart, ignore the file and stay in its boot
// loader without firmware.
TEST_F(Flash, OnlyAWholeUf2ImageForTheRp2350ReachesTheStick) {
  using sorvik::test::uf2_bytes;
  using sorvik::test::uf2_family;
  using sorvik::test::Uf2Block;
  namespace fw = sorvik::firmware;
  const auto with = [](std::vector<Uf2Block> blocks, std::size_t at, auto change) {
    change(blocks[at]);
    return uf2_bytes(blocks);
  };
  const auto arm = uf2_family(fw::kFamilyRp2350ArmSecure, 3);
  auto several = uf2_family(fw::kFamilyRp2350RiscV, 2);
  for (const auto& block : uf2_family(fw::kFamilyRp2350ArmSecure, 3)) several.push_back(block);
  for (const auto& block : uf2_family(fw::kFamilyData, 1)) several.push_back(block);
  const std::string bad = "Die UF2-Datei ist beschädigt: ";
  struct Case {
    const char* label;
    std::string content;
    std::expected<std::string, std::string> result;  // the family label, or the refusal
  };
  const Case cases[] = {
      {"RP2350 ARM secure", uf2_bytes(arm), "RP2350 (ARM, Secure)"},
      {"RP2350 RISC-V", uf2_bytes(uf2_family(fw::kFamilyRp2350RiscV, 2)), "RP2350 (RISC-V-Kerne)"},
      {"two families numbered apart, data blocks beside them", uf2_bytes(several),
       "RP2350 (RISC-V-Kerne), RP2350 (ARM, Secure)"},
      {"RP2040 image", uf2_bytes(uf2_family(fw::kFamilyRp2040, 2)),
       std::unexpected("Die Datei ist ein Abbild für den RP2040, nicht für den RP2350 des Sticks.")},
      {"another chip", uf2_bytes(uf2_family(0x1C5F21B0, 1)),
       std::unexpected("Die Datei ist ein Abbild für eine andere Chip-Familie (0x1C5F21B0), nicht für den RP2350 des "
                       "Sticks.")},
      {"text file renamed", std::string(1024, 'x'),
       std::unexpected("Die Datei ist keine UF2-Datei: Block 0 beginnt nicht mit der UF2-Kennung.")},
      {"short text file", "not firmware\n",
       std::unexpected("Die Datei ist keine UF2-Datei: ihre Größe (13 Bytes) ist kein Vielfaches von 512 Bytes.")},
      {"511 bytes", uf2_bytes(arm).substr(0, 511),
       std::unexpected("Die Datei ist keine UF2-Datei: ihre Größe (511 Bytes) ist kein Vielfaches von 512 Bytes.")},
      {"wrong end magic", with(arm, 2, [](Uf2Block& b) { b.magic_end = 0x0AB16F31; }),
       std::unexpected(bad + "Block 2 endet nicht mit der UF2-Kennung.")},
      {"wrong second start magic", with(arm, 1, [](Uf2Block& b) { b.magic1 = 0; }),
       std::unexpected("Die Datei ist keine UF2-Datei: Block 1 beginnt nicht mit der UF2-Kennung.")},
      {"payload over 476", with(arm, 1, [](Uf2Block& b) { b.payload = 477; }),
       std::unexpected(bad + "Block 1 trägt 477 Bytes, höchstens 476 sind erlaubt.")},
      {"no family", with(arm, 0, [](Uf2Block& b) { b.flags = 0; }),
       std::unexpected("Die UF2-Datei nennt in Block 0 keine Chip-Familie; der Stick braucht ein Abbild für den "
                       "RP2350.")},
      {"gap in the numbers", with(arm, 1, [](Uf2Block& b) { b.number = 2; }),
       std::unexpected(bad + "Block Nummer 2 der Familie RP2350 (ARM, Secure) kommt zweimal vor.")},
      {"a block missing", uf2_bytes({arm[0], arm[2]}),
       std::unexpected("Die UF2-Datei ist unvollständig: die Familie RP2350 (ARM, Secure) zählt 3 Blöcke, die Datei "
                       "hat nur 2.")},
      {"last block missing beside another family",
       [&] {
         auto blocks = uf2_family(fw::kFamilyRp2350ArmSecure, 2);
         blocks.pop_back();
         for (const auto& b : uf2_family(fw::kFamilyData, 2)) blocks.push_back(b);
         return uf2_bytes(blocks);
       }(),
       std::unexpected("Die UF2-Datei ist unvollständig: der Familie RP2350 (ARM, Secure) fehlt Block Nummer 1 von "
                       "2.")},
      {"mismatched block count", with(arm, 2, [](Uf2Block& b) { b.count = 4; }),
       std::unexpected(bad + "Block 2 zählt 4 Blöcke der Familie RP2350 (ARM, Secure), die Blöcke davor 3.")},
      {"number beyond the count", with(arm, 0, [](Uf2Block& b) { b.number = 3; }),
       std::unexpected(bad + "Block 0 trägt die Nummer 3, die Familie RP2350 (ARM, Secure) hat aber nur 3 Blöcke.")},
      {"only data blocks", uf2_bytes(uf2_family(fw::kFamilyData, 2)),
       std::unexpected("Die UF2-Datei enthält keinen Block, den der RP2350 des Sticks ausführt.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path file = files_.path() / "case.uf2";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    platform_.queue_dialog_answer(file.string());
    auto chosen = sorvik::firmware::choose_firmware(platform_);
    if (!c.result) {
      EXPECT_EQ(chosen.error(), c.result.error());
      platform_.queue_dialog_answer(file.string());
      EXPECT_EQ(sorvik::firmware::flash_firmware(platform_, stick_->port_path(), options()),
                std::unexpected(c.result.error()));
      EXPECT_TRUE(stick_->command_log().empty());
      EXPECT_FALSE(stick_->in_bootloader());
      continue;
    }
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(sorvik::firmware::image_label(chosen->image()), *c.result);
    EXPECT_EQ(chosen->size(), c.content.size());
  }
}

// The chosen file is what is copied, checked again at the flash: a file
// rewritten in between with something the boot loader would not take is
// refused then.
TEST_F(Flash, AChosenFileIsCheckedAgainBeforeTheRestart) {
  platform_.queue_dialog_answer(firmware_.string());
  auto chosen = sorvik::firmware::choose_firmware(platform_);
  ASSERT_TRUE(chosen) << chosen.error();
  std::ofstream(firmware_, std::ios::binary | std::ios::in) << "garbage";  // same file, first bytes spoilt
  EXPECT_EQ(sorvik::firmware::flash_file(*chosen, stick_->port_path(), options()),
            std::unexpected(std::string("Die Datei ist keine UF2-Datei: Block 0 beginnt nicht mit der UF2-Kennung.")));
  EXPECT_TRUE(stick_->command_log().empty());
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

// Through the bridge: the file is chosen and checked first, the handle
// flashes it once, and the names read before the restart are compared with
// the next list, on whichever port the stick comes back.
TEST(FlashBridge, ChosenFileFlashesOnceAndLostAccountsAreNamedAtTheNextList) {
  TempDir drives;
  TempDir files;
  sorvik::sim::SimOptions sim;
  sim.drive_root = drives.path().string();
  sim.accounts = {{"Bank", "anna", "b4nk!", true}, {"Mail", "anna", "m4il", false}, {"Shop", "a", "s", false}};
  auto stick = sorvik::test::start_stick(std::move(sim));
  ASSERT_NE(stick, nullptr);
  // The same stick after an update that kept one account of three.
  auto after = sorvik::test::start_stick({{"Mail", "anna", "m4il", false}});
  ASSERT_NE(after, nullptr);
  const fs::path firmware = files.path() / "stick-0.4.uf2";
  std::ofstream(firmware, std::ios::binary) << sorvik::test::valid_uf2(sorvik::firmware::kFamilyRp2350RiscV, 3);

  sorvik::platform::ScriptedPlatform platform;
  sorvik::bridge::Context context{&platform};
  context.drive_roots = {drives.path().string()};
  using sorvik::bridge::dispatch;
  using Json = sorvik::bridge::Json;

  platform.queue_dialog_answer(firmware.string());
  const auto chosen = dispatch(context, "choose_firmware", Json::object());
  ASSERT_TRUE(chosen) << chosen.error().message;
  EXPECT_EQ((*chosen)["file_name"], "stick-0.4.uf2");
  EXPECT_EQ((*chosen)["size"], 1536);
  EXPECT_EQ((*chosen)["family"], "RP2350 (RISC-V-Kerne)");
  EXPECT_TRUE(stick->command_log().empty());
  // Nothing to report before an update.
  EXPECT_EQ(dispatch(context, "take_update_report", Json::object()), Json(nullptr));

  const Json args{{"port", stick->port_path()}, {"handle", (*chosen)["handle"]}};
  const auto flashed = dispatch(context, "flash_firmware", args);
  ASSERT_TRUE(flashed) << flashed.error().message;
  EXPECT_EQ(*flashed, "Firmware aufgespielt (stick-0.4.uf2). Der Stick startet neu.");
  EXPECT_EQ(stick->command_log(), (std::vector<std::string>{"LIST", "UPDATE"}));
  EXPECT_EQ(platform.dialogs_shown().size(), 1U);  // the choice; the handle needs no dialog

  const auto again = dispatch(context, "flash_firmware", args);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().id, sorvik::msg::Id::firmware_handle_gone);

  ASSERT_TRUE(dispatch(context, "list_accounts", Json{{"port", after->port_path()}}));
  const auto report = dispatch(context, "take_update_report", Json::object(), {.lang = sorvik::msg::Lang::en});
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["missing"], Json::parse(R"(["Bank", "Shop"])"));
  EXPECT_EQ((*report)["message"],
            "After the firmware update 2 accounts that were on the stick before are missing: “Bank”, “Shop”. Please "
            "restore them from a backup.");
  // Told once; a later list compares nothing.
  EXPECT_EQ(dispatch(context, "take_update_report", Json::object()), Json(nullptr));
  ASSERT_TRUE(dispatch(context, "list_accounts", Json{{"port", after->port_path()}}));
  EXPECT_EQ(dispatch(context, "take_update_report", Json::object()), Json(nullptr));
}

// sorvik-cli with its own demo stick: the demo's drive is searched first.
TEST(FlashCli, DemoStickIsFlashedAndACancelledDialogEndsTheRun) {
  TempDir files;
  const auto firmware = files.path() / "stick-0.3.uf2";
  std::ofstream(firmware, std::ios::binary) << sorvik::test::valid_uf2();
  const auto run = [](std::vector<std::string> args) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    const int status = sorvik::cli::cli_main(args, in, out, err);
    return std::tuple{status, out.str(), err.str()};
  };
  // Without a terminal nobody can confirm: refused before anything happens.
  const auto [asked_status, asked_out, asked_err] = run({"--demo", "flash", firmware.string()});
  EXPECT_EQ(asked_status, 2);
  EXPECT_EQ(asked_err, "flash braucht --yes, wenn keine Rückfrage möglich ist.\n");

  const auto [status, out, err] = run({"--demo", "flash", firmware.string(), "--yes"});
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(out, "Firmware aufgespielt (stick-0.3.uf2). Der Stick startet neu.\n");

  const auto [cancel_status, cancel_out, cancel_err] = run({"--demo", "--cancel", "call", "flash_firmware"});
  EXPECT_EQ(cancel_status, 1);
  EXPECT_EQ(cancel_out, "");
  EXPECT_EQ(cancel_err, "Abgebrochen.\n");
}

// On a terminal flash asks, naming the file and its chip, and goes on
// only on a yes in the language it asked in.
TEST(FlashCli, OnATerminalItAsksNamingTheFileAndItsChip) {
  TempDir files;
  const auto firmware = files.path() / "stick-0.3.uf2";
  std::ofstream(firmware, std::ios::binary) << sorvik::test::valid_uf2();
  struct Case {
    const char* lang;
    const char* typed;
    int status;
    std::string question;
    std::string outcome;  // at the end of stdout (flashed) or stderr (declined)
  };
  const Case cases[] = {
      {"de", "n\n", 1, "Firmware „stick-0.3.uf2“ (RP2350 (ARM, Secure), 2048 Bytes) auf den Stick spielen? [j/N]",
       "Abgebrochen.\n"},
      {"de", "y\n", 1, "[j/N]", "Abgebrochen.\n"},  // "y" is no German yes
      {"en", "y\n", 0, "Flash firmware “stick-0.3.uf2” (RP2350 (ARM, secure), 2048 bytes) onto the stick? [y/N]",
       "Firmware installed (stick-0.3.uf2). The stick is restarting.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.typed);
    const auto ran = sorvik::test::run_program(SORVIK_CLI, {"--lang", c.lang, "--demo", "flash", firmware.string()},
                                               c.typed, 80, std::nullopt, true);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_NE(ran.err.find(c.question), std::string::npos) << ran.err;
    EXPECT_TRUE((c.status == 0 ? ran.out : ran.err).ends_with(c.outcome)) << ran.out << ran.err;
    // Declined: the stick never heard of it.
    EXPECT_EQ(ran.err.find(c.lang == std::string("de") ? "Bootloader" : "boot loader") != std::string::npos,
              c.status == 0);
  }
}

}  // namespace
