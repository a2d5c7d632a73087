// Reading a picked file within bounds, and writing one so that an older
// version survives any failure and no planted link redirects it.
#include "base/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace {

class AtomicWrite : public testing::Test {
 protected:
  std::string content(const std::filesystem::path& file) const {
    std::ifstream in(file, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
  }

  sorvik::test::TempDir temp_{"sorvik-atomic"};
  const std::filesystem::path dir_ = temp_.path();
};

TEST_F(AtomicWrite, ANewFileIsForItsOwnerOnlyAReplacedOneKeepsItsMode) {
  const auto mode_of = [](const std::filesystem::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return info.st_mode & 07777;
  };
  const std::pair<std::optional<mode_t>, mode_t> cases[] = {
      {std::nullopt, 0600},
      {0644, 0644},
      {0664, 0664},  // the umask does not narrow what the file had
      {0400, 0400},
  };
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE(before ? std::to_string(*before) : "neu");
    const auto file = dir_ / "backup.json";
    std::filesystem::remove(file);
    if (before) {
      std::ofstream(file) << "alt";
      ::chmod(file.c_str(), *before);
    }
    ASSERT_TRUE(sorvik::files::write_file_atomically(file.string(), "neu"));
    EXPECT_EQ(content(file), "neu");
    EXPECT_EQ(mode_of(file), after);
  }
}

TEST_F(AtomicWrite, ReplacesTheWholeFileAndKeepsItsPermissions) {
  const auto file = dir_ / "backup.json";
  std::ofstream(file) << "an older and much longer backup text";
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(sorvik::files::write_file_atomically(file.string(), "neu"));
  EXPECT_EQ(content(file), "neu");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
  EXPECT_EQ(entries(), 1U);  // no temporary file left behind
}

TEST_F(AtomicWrite, WritesThroughASymlinkAndKeepsTheLink) {
  const auto real = dir_ / "real.json";
  const auto link = dir_ / "link.json";
  std::ofstream(real) << "alt";
  std::filesystem::create_symlink(real, link);
  ASSERT_TRUE(sorvik::files::write_file_atomically(link.string(), "neu"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(content(real), "neu");
}

// A link in a world-writable sticky folder such as /tmp is followed only
// when the user or the folder's owner made it, as the kernel would; anyone
// could have planted another. Outside such folders links are followed.
TEST_F(AtomicWrite, AForeignLinkInASharedStickyFolderIsNotFollowed) {
  constexpr uid_t kOther = 65534;
  struct Case {
    const char* what;
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t link_owner;
    bool followed;
  };
  const uid_t me = ::geteuid();
  const Case cases[] = {
      {"foreign link, shared sticky folder", 01777, me, kOther, false},
      {"own link, shared sticky folder", 01777, me, me, true},
      {"link of the folder's owner", 01777, kOther, kOther, true},
      {"foreign link, sticky folder not world-writable", 01775, me, kOther, true},
      {"foreign link, world-writable folder without sticky bit", 0777, me, kOther, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto victim = dir_ / "victim";
    std::ofstream(victim) << "fremd";
    const auto shared = dir_ / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
    const auto link = shared / "backup.json";
    std::filesystem::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), c.link_owner, static_cast<gid_t>(-1)), 0);

    const auto written = sorvik::files::write_file_atomically(link.string(), "neu");
    if (c.followed) {
      EXPECT_TRUE(written) << written.error();
      EXPECT_EQ(content(victim), "neu");
    } else {
      EXPECT_EQ(written, std::unexpected(std::string(sorvik::files::kForeignLink)));
      EXPECT_EQ(content(victim), "fremd");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    std::filesystem::remove_all(shared);
  }
}

// Every link of a chain is judged in its own folder.
TEST_F(AtomicWrite, AForeignLinkFurtherDownAChainIsNotFollowed) {
  const auto victim = dir_ / "victim";
  std::ofstream(victim) << "fremd";
  const auto shared = dir_ / "shared";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  std::filesystem::create_symlink(victim, shared / "planted");
  ASSERT_EQ(::lchown((shared / "planted").c_str(), 65534, static_cast<gid_t>(-1)), 0);
  std::filesystem::create_symlink("shared/planted", dir_ / "backup.json");

  EXPECT_EQ(sorvik::files::write_file_atomically((dir_ / "backup.json").string(), "neu"),
            std::unexpected(std::string(sorvik::files::kForeignLink)));
  EXPECT_EQ(content(victim), "fremd");
}

// A write that fails half-way (here: the file size limit) must leave the
// existing backup as it was.
TEST_F(AtomicWrite, AFailedWriteLeavesTheOldFileUntouched) {
  const auto file = dir_ / "backup.json";
  std::ofstream(file) << "the only copy of the old backup";
  const auto written = [&] {
    const sorvik::test::FileSizeLimit limit(8);
    return sorvik::files::write_file_atomically(file.string(), std::string(4096, 'x'));
  }();

  EXPECT_EQ(written, std::unexpected(std::string("File too large")));
  EXPECT_EQ(content(file), "the only copy of the old backup");
  EXPECT_EQ(entries(), 1U);
}

// Only regular files are read, and only up to a bound: a device would
// never end and a named pipe would wait for a writer for ever.
TEST(ReadWholeFile, ReadsRegularFilesWithinTheBoundOnly) {
  sorvik::test::TempDir temp("sorvik-read");
  const auto dir = temp.path();
  std::ofstream(dir / "konten.csv", std::ios::binary) << "Bank;anna;b4nk\n";
  const auto pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto sparse = [&](const char* name, std::uintmax_t size) {  // large without taking space
    std::ofstream(dir / name).close();
    std::filesystem::resize_file(dir / name, size);
  };
  sparse("limit", sorvik::files::kMaxReadSize);
  sparse("over", sorvik::files::kMaxReadSize + 1);
  const std::string not_regular(sorvik::files::kNotRegular);
  const std::string too_large(sorvik::files::kTooLarge);
  const std::pair<std::filesystem::path, std::expected<std::string, std::string>> cases[] = {
      {dir / "konten.csv", "Bank;anna;b4nk\n"},   {dir / "fehlt", std::unexpected("No such file or directory")},
      {dir, std::unexpected("Is a directory")},   {"/dev/zero", std::unexpected(not_regular)},
      {pipe, std::unexpected(not_regular)},  // at once, without a writer
      {dir / "over", std::unexpected(too_large)},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(sorvik::files::read_whole_file(path.string()), expected);
  }
  const auto at_limit = sorvik::files::read_whole_file((dir / "limit").string());
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(at_limit->size(), sorvik::files::kMaxReadSize);
}

}  // namespace
