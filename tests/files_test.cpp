// Writing a file so that an older version survives any failure.
#include "base/files.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

// A write that fails half-way (here: the file size limit) must leave the
// existing backup as it was.
TEST_F(AtomicWrite, AFailedWriteLeavesTheOldFileUntouched) {
  const auto file = dir_ / "backup.json";
  std::ofstream(file) << "the only copy of the old backup";
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto written = sorvik::files::write_file_atomically(file.string(), std::string(4096, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(written, std::unexpected(std::string("File too large")));
  EXPECT_EQ(content(file), "the only copy of the old backup");
  EXPECT_EQ(entries(), 1U);
}

}  // namespace
