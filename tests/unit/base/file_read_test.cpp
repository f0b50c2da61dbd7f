#include "base/file_read.hpp"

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

}  // namespace
}  // namespace ombrel
