// Finding the boot loader's drive and copying the firmware onto it, in
// temporary folders that stand in for /media, /run/media and /Volumes.
#include "firmware/firmware.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "base/messages.hpp"
#include "platform/scripted_platform.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"
#include "support/uf2.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sorvik::firmware::DriveSearch;

// Expected when the wait for the drive runs out, both from the wait itself and from a whole flash
// run. It is compared as a complete string, so a changed wording has to be changed here too.
constexpr std::string_view kDriveNotFound =
    "Das Laufwerk RP2350 ist nicht aufgetaucht. Ist der Stick noch angesteckt? Auf manchen Systemen muss ein solches "
    "Laufwerk von Hand eingehängt werden.";
// Just the tail of the message: the tests below put the copy error's opening in front. It is
// expected for a device and for a symlink at the target.
constexpr const char* kNotRegularTarget = "am Ziel auf dem Laufwerk liegt keine gewöhnliche Datei";
using sorvik::firmware::WaitTimes;

using sorvik::test::TempDir;

// The parent folders are created first because opening a stream for writing does not create them.
// An existing file is truncated, so the result holds exactly the given bytes.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The information file is what makes a folder count as the drive; the folder's name alone does
// not, as the search cases below show.
void make_drive(const fs::path& dir) { write_file(dir / "INFO_UF2.TXT", "UF2 Bootloader\n"); }

// The usual places, moved under a temporary root.
DriveSearch search_under(const fs::path& root) {
  // The front folders and the drive letters keep their defaults here; tests that need them set
  // them on the returned object.
  DriveSearch search;
  // For these folders the entries are tried, not the folders themselves: media/anna yields
  // media/anna/RP2350 and then media/anna.
  search.listed = {root / "media", root / "run/media"};
  // A fixed path is a candidate as it stands, with nothing appended.
  search.fixed = {root / "Volumes/RP2350"};
  return search;
}

const WaitTimes kQuick{2s, 20ms, 10ms};

// Builds the expected list by hand in search order: front, listed, fixed, drive letters. With
// these folders it has 2 + 4 + 2 + 1 + 23 = 32 entries. Candidates need not exist:
// media/anna/RP2350 is expected although only media/anna was created.
TEST(DriveCandidates, FollowTheSearchOrder) {
  TempDir root;
  for (const char* dir : {"media/anna", "media/RP2350", "run/media/ben"}) fs::create_directories(root.path() / dir);
  DriveSearch search = search_under(root.path());
  search.front = {root.path() / "demo"};
  search.drive_letters = true;

  std::vector<fs::path> expected = {root.path() / "demo/RP2350", root.path() / "demo"};
  // The order of a directory listing is unspecified, so it is read from the same folder instead of
  // being written down. The entry named RP2350 gets no special treatment and also yields
  // media/RP2350/RP2350.
  for (const auto& entry : fs::directory_iterator(root.path() / "media")) {  // in the listing's order
    expected.push_back(entry.path() / "RP2350");
    expected.push_back(entry.path());
  }
  expected.push_back(root.path() / "run/media/ben/RP2350");
  expected.push_back(root.path() / "run/media/ben");
  expected.push_back(root.path() / "Volumes/RP2350");
  // D to Z makes 23 roots; A, B and C are not candidates.
  for (char letter = 'D'; letter <= 'Z'; ++letter) expected.emplace_back(std::string{letter} + ":\\");
  EXPECT_EQ(sorvik::firmware::drive_candidates(search), expected);

  // Folders that cannot be listed contribute nothing.
  fs::remove_all(root.path() / "media");
  fs::remove_all(root.path() / "run");
  search.front.clear();
  search.drive_letters = false;
  // The fixed path is still returned although nothing was ever created there; whether a drive is
  // present is decided by the search, not by this list.
  EXPECT_EQ(sorvik::firmware::drive_candidates(search), std::vector<fs::path>{root.path() / "Volumes/RP2350"});
}

TEST(LaufwerkSuchen, TakesTheFirstCandidateWithTheInformationFile) {
  struct Case {
    const char* what;
    std::vector<const char*> drives;   // folders that get an INFO_UF2.TXT
    std::vector<const char*> folders;  // folders without one
    std::optional<const char*> found;
  };
  const std::vector<Case> cases = {
      {"Linux, drive under the user's folder", {"media/anna/RP2350"}, {}, "media/anna/RP2350"},
      {"drive straight in /media", {"media/RP2350"}, {}, "media/RP2350"},
      {"any entry of /media that shows the file", {"media/STICK"}, {}, "media/STICK"},
      {"/media before /run/media", {"run/media/anna/RP2350", "media/anna/RP2350"}, {}, "media/anna/RP2350"},
      {"/run/media", {"run/media/anna/RP2350"}, {"media/anna"}, "run/media/anna/RP2350"},
      {"macOS", {"Volumes/RP2350"}, {"media/anna/RP2350"}, "Volumes/RP2350"},
      {"a folder named RP2350 is not enough", {}, {"media/anna/RP2350", "Volumes/RP2350"}, std::nullopt},
      {"deeper folders are not searched", {"media/anna/usb/RP2350"}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    // Drives are made in the order the case names them. The case with both media and run/media
    // creates the run/media one first, so being created earlier cannot explain why media wins.
    for (const char* dir : c.drives) make_drive(root.path() / dir);
    for (const char* dir : c.folders) fs::create_directories(root.path() / dir);
    const auto found = sorvik::firmware::laufwerk_suchen(search_under(root.path()));
    if (c.found) {
      EXPECT_EQ(found, root.path() / *c.found);
    } else {
      EXPECT_EQ(found, std::nullopt);
    }
  }
}

// Both folders hold the information file, so only the search order can decide between them.
TEST(LaufwerkSuchen, FrontFoldersComeFirst) {
  TempDir root;
  make_drive(root.path() / "media/anna/RP2350");
  make_drive(root.path() / "demo/RP2350");
  DriveSearch search = search_under(root.path());
  search.front = {root.path() / "demo"};
  EXPECT_EQ(sorvik::firmware::laufwerk_suchen(search), root.path() / "demo/RP2350");
}

TEST(AufLaufwerkWarten, FindsADriveThatAppearsLaterAndGivesUpAtTheLimit) {
  TempDir root;
  // The drive is plugged in from a second thread, one second into a wait that may last ten, so the
  // first looks find nothing.
  std::thread plug([&] {
    std::this_thread::sleep_for(1s);
    // The folders come into being before the information file does. A look that falls in between
    // sees RP2350 without the file and must not give up.
    make_drive(root.path() / "media/anna/RP2350");
  });
  const auto found = sorvik::firmware::auf_laufwerk_warten(search_under(root.path()), {10s, 50ms, 10ms});
  // The thread uses root by reference and has to end before root does; destroying a thread that is
  // still joinable would also terminate the program.
  plug.join();
  EXPECT_EQ(found, root.path() / "media/anna/RP2350");

  TempDir empty;
  EXPECT_EQ(sorvik::firmware::auf_laufwerk_warten(search_under(empty.path()), {300ms, 50ms, 10ms}),
            std::unexpected(std::string(kDriveNotFound)));
}

TEST(DateiKopieren, CopiesByteForByteUnderTheFilesOwnName) {
  TempDir root;
  std::string image(200000, '\0');
  // Since 7 is odd, i * 7 modulo 256 runs through all 256 byte values before it repeats: 36 gives
  // 252, 37 gives 3. Zero bytes, line ends and 0xFF are thus all copied.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
  write_file(root.path() / "fw/stick-0.3.uf2", image);
  const fs::path drive = root.path() / "RP2350";
  // The old copy is 100000 bytes longer than the image, so overwriting without truncating would
  // leave a tail of x and fail the comparison.
  write_file(drive / "stick-0.3.uf2", std::string(300000, 'x'));  // an older copy is replaced
  ASSERT_TRUE(sorvik::firmware::datei_kopieren(root.path() / "fw/stick-0.3.uf2", drive));
  EXPECT_EQ(read_file(drive / "stick-0.3.uf2"), image);
}

// Tells the one missing path that means success, the vanished drive, from a missing firmware file,
// which has the same system error but must be reported.
TEST(DateiKopieren, NotFoundOnTheDriveCountsAsDoneOtherFailuresAreReported) {
  const std::string failed = "Die Firmware konnte nicht auf den Stick kopiert werden: ";
  struct Case {
    const char* what;
    std::string file;   // below the temporary root unless absolute
    std::string drive;  // likewise
    std::expected<void, std::string> result;
  };
  const std::vector<Case> cases = {
      // The drive goes away as the stick restarts.
      {"drive gone", "fw/a.uf2", "gone/RP2350", {}},
      {"path ending in ..", "fw/..", "RP2350", std::unexpected(std::string("Die gewählte Datei hat keinen Namen."))},
      // Nothing would reach the stick: that is no success.
      {"firmware file missing", "fw/missing.uf2", "RP2350", std::unexpected(failed + "No such file or directory")},
      {"target is a folder", "fw/a.uf2", "RP2350", std::unexpected(failed + "Is a directory")},
      {"drive is a file", "fw/a.uf2", "fw/a.uf2", std::unexpected(failed + "Not a directory")},
      // /dev/full would take the bytes and fail: a device is no file of the drive.
      {"target is a device", "fw/full", "/dev", std::unexpected(failed + kNotRegularTarget)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    write_file(root.path() / "fw/a.uf2", "UF2");
    // The copy takes the source's file name, so a source called full aimed at /dev ends up at
    // /dev/full.
    write_file(root.path() / "fw/full", "UF2");
    // One call serves several cases: it makes the drive folder RP2350 and, inside it, a folder
    // with the firmware file's name that blocks the copy.
    fs::create_directories(root.path() / "RP2350/a.uf2");
    // Joining a path with an absolute one yields the absolute one, so the drive "/dev" is not
    // moved below the temporary root.
    EXPECT_EQ(sorvik::firmware::datei_kopieren(root.path() / c.file, root.path() / c.drive), c.result);
  }
}

TEST(DateiKopieren, AFailedWriteIsReported) {
  TempDir root;
  // Written before the limit is set, because 4096 bytes would not fit under a limit of 8 either.
  write_file(root.path() / "fw/a.uf2", std::string(4096, 'U'));
  fs::create_directories(root.path() / "RP2350");
  // The lambda confines the limit object to the copy; the result is compared after the object is
  // gone.
  const auto copied = [&] {
    const sorvik::test::FileSizeLimit limit(8);
    return sorvik::firmware::datei_kopieren(root.path() / "fw/a.uf2", root.path() / "RP2350");
  }();
  EXPECT_EQ(copied,
            std::unexpected(std::string("Die Firmware konnte nicht auf den Stick kopiert werden: File too large")));
}

// A link named like the firmware file, planted on the drive, must not
// redirect the copy onto the file it points to, nor create one there.
TEST(DateiKopieren, ALinkOnTheDriveIsNotWrittenThrough) {
  TempDir root;
  write_file(root.path() / "fw/a.uf2", "UF2 image");
  write_file(root.path() / "victim", "wertvoll");
  for (const char* points_to : {"victim", "created-through-the-link"}) {
    SCOPED_TRACE(points_to);
    // The link has the same name in both rounds, and creating a symlink fails where one exists, so
    // each round gets a drive folder of its own.
    const fs::path drive = root.path() / "RP2350" / points_to;
    fs::create_directories(drive);
    fs::create_symlink(root.path() / points_to, drive / "a.uf2");
    EXPECT_EQ(
        sorvik::firmware::datei_kopieren(root.path() / "fw/a.uf2", drive),
        std::unexpected("Die Firmware konnte nicht auf den Stick kopiert werden: " + std::string(kNotRegularTarget)));
    // The link must not have been swapped for a regular file either; the refusal leaves the drive
    // as it was.
    EXPECT_TRUE(fs::is_symlink(drive / "a.uf2"));
  }
  EXPECT_EQ(read_file(root.path() / "victim"), "wertvoll");
  EXPECT_FALSE(fs::exists(root.path() / "created-through-the-link"));
}

// The run without a stick: a port that is not there counts as restarted.
class FlashWithoutStick : public testing::Test {
 protected:
  // Queues one dialog answer and runs the whole flash on it. No value means the dialog was
  // cancelled, while an empty string is a chosen path that is then refused.
  std::expected<std::string, std::string> flash(std::optional<std::string> answer) {
    platform_.queue_dialog_answer(std::move(answer));
    sorvik::firmware::FlashOptions options;
    options.search = search_under(root_.path());
    // Short times, because the runs that find no drive wait until the limit.
    options.times = {300ms, 20ms, 10ms};
    return sorvik::firmware::flash_firmware(platform_, "/dev/does-not-exist-sorvik", options);
  }
  TempDir root_;
  sorvik::platform::ScriptedPlatform platform_;
};

TEST_F(FlashWithoutStick, DialogAnswersAndMessages) {
  EXPECT_EQ(flash(std::nullopt), std::unexpected(std::string("Abgebrochen.")));
  const auto dialogs = platform_.dialogs_shown();
  ASSERT_EQ(dialogs.size(), 1u);
  const auto& dialog = dialogs[0];
  EXPECT_EQ(dialog.title, "");
  ASSERT_EQ(dialog.filters.size(), 1u);
  EXPECT_EQ(dialog.filters[0].name, "RP2350-Firmware");
  EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"uf2"});

  EXPECT_EQ(flash(""), std::unexpected(std::string("Die gewählte Datei ist nicht lesbar: kein gültiger Dateipfad")));
  write_file(root_.path() / "fw/stick-0.3.uf2", sorvik::test::valid_uf2());
  // A valid image passes the file checks, so this run gets as far as the drive wait and fails
  // there.
  EXPECT_EQ(flash((root_.path() / "fw/stick-0.3.uf2").string()), std::unexpected(std::string(kDriveNotFound)));
}

TEST_F(FlashWithoutStick, MessagesInEnglish) {
  // Holds until the end of the test; the tests without such a scope expect the German texts.
  const sorvik::msg::LanguageScope english(sorvik::msg::Lang::en);
  write_file(root_.path() / "fw/leer.uf2", "");
  EXPECT_EQ(flash(std::nullopt), std::unexpected(std::string("Cancelled.")));
  EXPECT_EQ(flash(""), std::unexpected(std::string("The chosen file cannot be read: not a valid file path")));
  EXPECT_EQ(flash((root_.path() / "fw/leer.uf2").string()),
            std::unexpected(std::string("The chosen file cannot be read: the file is empty")));
  EXPECT_EQ(flash("/dev/zero"), std::unexpected(std::string("The chosen file cannot be read: not a regular file")));
  write_file(root_.path() / "fw/stick-0.3.uf2", sorvik::test::valid_uf2());
  EXPECT_EQ(flash((root_.path() / "fw/stick-0.3.uf2").string()),
            std::unexpected(std::string("The RP2350 drive did not appear. Is the stick still plugged in? On some "
                                        "systems such a drive has to be mounted by hand.")));
  // Created only now: with the drive present earlier, the run above would have found it instead of
  // running into the limit.
  make_drive(root_.path() / "media/anna/RP2350");
  EXPECT_EQ(flash((root_.path() / "fw/stick-0.3.uf2").string()),
            std::string("Firmware installed (stick-0.3.uf2). The stick is restarting."));
}

// The stick is restarted only for a file that can be copied; the boot
// loader's drive is there, so an unchecked file would be "flashed".
TEST_F(FlashWithoutStick, AFileThatCannotBeCopiedIsRefusedFirst) {
  make_drive(root_.path() / "media/anna/RP2350");
  const fs::path fw = root_.path() / "fw";
  write_file(fw / "leer.uf2", "");
  const fs::path pipe = fw / "pipe.uf2";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string unreadable = "Die gewählte Datei ist nicht lesbar: ";
  const std::pair<fs::path, std::string> cases[] = {
      {fw / "fehlt.uf2", unreadable + "No such file or directory"},
      {fw / "leer.uf2", unreadable + "die Datei ist leer"},
      {fw, unreadable + "Is a directory"},
      {pipe, unreadable + "keine gewöhnliche Datei"},  // at once, without a writer
      {"/dev/zero", unreadable + "keine gewöhnliche Datei"},
  };
  for (const auto& [file, error] : cases) {
    SCOPED_TRACE(file);
    EXPECT_EQ(flash(file.string()), std::unexpected(error));
  }
  // The folder is counted after all refusals, so a copy made by any one of them would show as a
  // second entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_.path() / "media/anna/RP2350"), {}), 1);  // INFO_UF2.TXT alone
}

TEST_F(FlashWithoutStick, NameThatIsNotUtf8IsShownWithReplacementCharacter) {
  // The byte 0xFF occurs nowhere in valid UTF-8. The escape ends at the dot, which is no
  // hexadecimal digit.
  const std::string name = "stick-\xFF.uf2";
  const std::string image = sorvik::test::valid_uf2();
  write_file(root_.path() / "fw" / name, image);
  make_drive(root_.path() / "media/anna/RP2350");
  // The message carries U+FFFD, encoded as EF BF BD, in place of the one invalid byte; the rest of
  // the name is unchanged.
  EXPECT_EQ(flash((root_.path() / "fw" / name).string()),
            std::string("Firmware aufgespielt (stick-\xEF\xBF\xBD.uf2). Der Stick startet neu."));
  EXPECT_EQ(read_file(root_.path() / "media/anna/RP2350" / name), image);  // the copy keeps the raw name
}

}  // namespace
