#include "base/file_read.hpp"

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.hpp"

namespace ombrel {
namespace {

TEST(ReadRegularFile, ReadsUpToTheLimitAndRefusesWhatIsNoFile) {
  test::TempDir dir;
  std::ofstream(dir.path() / "four") << "1234";
  std::filesystem::create_directory(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  const std::error_code not_regular = FileRefusal::kNotRegularFile;
  const std::error_code too_large = FileRefusal::kTooLarge;
  struct Case {
    std::filesystem::path path;
    std::uint64_t limit;
    std::optional<std::string> content;
    std::error_code error;
  };
  const Case cases[] = {
      {dir.path() / "four", 4, "1234", {}},
      {dir.path() / "four", 3, std::nullopt, too_large},
      {dir.path() / "missing", 4, std::nullopt,
       std::make_error_code(std::errc::no_such_file_or_directory)},
      {dir.path() / "folder", 4, std::nullopt, not_regular},
      {dir.path() / "fifo", 4, std::nullopt, not_regular},  // opened without waiting for a writer
      {"/dev/zero", 4, std::nullopt, not_regular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string() + " limit " + std::to_string(c.limit));
    auto read = read_regular_file(c.path, c.limit);
    ASSERT_EQ(read.has_value(), c.content.has_value());
    if (read) {
      EXPECT_EQ(*read, *c.content);
      continue;
    }
    EXPECT_EQ(read.error().error, c.error);
    EXPECT_FALSE(read.error().while_reading);
  }
  auto large = read_regular_file(dir.path() / "four", 3);
  EXPECT_EQ(large.error().size, 4u);
  EXPECT_EQ(large.error().error.message(), "file too large");
}

TEST(OpenRegularFile, CreatesWithTheModeAndRefusesOtherKinds) {
  test::TempDir dir;
  auto fd = open_regular_file(dir.path() / "new", O_WRONLY | O_CREAT, 0600);
  ASSERT_TRUE(fd);
  ::close(*fd);
  auto in_folder = open_regular_file(dir.path(), O_RDONLY);
  ASSERT_FALSE(in_folder);
  EXPECT_EQ(in_folder.error(), FileRefusal::kNotRegularFile);
  EXPECT_EQ(in_folder.error().message(), "not a regular file");
}

class ReadRegularFileLimitedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("ombrel-file-read-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path file(const char* name, std::size_t size) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'k');
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(ReadRegularFileLimitedTest, TakesOnlyARegularFileWithinTheLimit) {
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::filesystem::path path;
    std::size_t limit;
    const char* error;  // nullptr: the whole file
  };
  const Case cases[] = {
      {file("key", 3000), 1 << 20, nullptr},
      {file("empty", 0), 16, nullptr},
      {file("at-limit", 16), 16, nullptr},
      {file("over-limit", 17), 16, "larger than 16 bytes"},
      {fifo, 16, "not a regular file"},  // no writer: a blocking open would never return
      {dir_, 16, "not a regular file"},
      {"/dev/zero", 16, "not a regular file"},  // endless, and its size says 0
      {dir_ / "missing", 16, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto read = read_regular_file_limited(c.path, c.limit);
    if (c.error == nullptr) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, std::string(std::filesystem::file_size(c.path), 'k'));
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

TEST_F(ReadRegularFileLimitedTest, AFileReportingNoSizeIsStillCutAtTheLimit) {
  // /proc files report size 0 and are read to their end; the limit stops the read.
  auto small = read_regular_file_limited("/proc/self/status", 1 << 20);
  ASSERT_TRUE(small) << small.error();
  EXPECT_NE(small->find("Name:"), std::string::npos);
  EXPECT_EQ(read_regular_file_limited("/proc/self/status", 8).error(), "larger than 8 bytes");
}

}  // namespace
}  // namespace ombrel
