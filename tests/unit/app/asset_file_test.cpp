/*
 * Checks open_asset_file and open_regular_file_without_links against a temporary tree that SetUp
 * builds: a font under fonts/sub, a secret under home, links from fonts that point inside and
 * outside, a link to the home folder and a FIFO, with only fonts admitted to the scope. Each
 * served file is read back whole through the returned descriptor, which must also be
 * close-on-exec.
 */
#include "app/asset_file.hpp"

#include <fstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.hpp"

namespace ombrel::app {
namespace {

namespace fs = std::filesystem;

// The file's whole content through its descriptor.
std::string read_content(const OpenedAssetFile& file) {
  // The buffer is sized from file.size and filled with pread at offset 0, so the descriptor's own
  // position is not moved.
  std::string content(file.size, '\0');
  const ssize_t got = ::pread(file.fd.get(), content.data(), content.size(), 0);
  EXPECT_EQ(fcntl(file.fd.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(got, static_cast<ssize_t>(file.size));
  return content;
}

class AssetFileTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "fonts" / "sub");
    fs::create_directories(root_ / "home");
    std::ofstream(root_ / "fonts/sub/a.woff2") << "font bytes";
    std::ofstream(root_ / "home/secret") << "secret";
    fs::create_symlink(root_ / "home/secret", root_ / "fonts/link-out");
    fs::create_symlink(root_ / "fonts/sub/a.woff2", root_ / "fonts/link-in");
    fs::create_symlink(root_ / "home", root_ / "fonts/dir-out");
    ASSERT_EQ(::mkfifo((root_ / "fonts/pipe").c_str(), 0600), 0);
    scope_.allow_directory(root_ / "fonts");
  }

  test::TempDir temp_;
  const fs::path root_ = fs::canonical(temp_.path());
  AssetScope scope_;
};

TEST_F(AssetFileTest, ServesRegularFilesInScopeAndNothingElse) {
  auto served = open_asset_file(scope_, root_ / "fonts/sub/a.woff2");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(read_content(*served), "font bytes");
  // A link that stays inside is served as its target.
  served = open_asset_file(scope_, root_ / "fonts/link-in");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(read_content(*served), "font bytes");

  // Refused in turn: a link leaving the folder, a path through a linked folder, a file outside the
  // scope, a directory, a missing name and a FIFO, which is no regular file.
  for (const fs::path& refused :
       {root_ / "fonts/link-out", root_ / "fonts/dir-out/secret", root_ / "home/secret",
        root_ / "fonts/sub", root_ / "fonts/missing", root_ / "fonts/pipe"}) {
    EXPECT_FALSE(open_asset_file(scope_, refused).has_value()) << refused;
  }
}

TEST_F(AssetFileTest, ALinkSwappedInAfterTheCheckIsNotFollowed) {
  // What open_asset_file opens after resolving: were a link put in place of a folder or of
  // the file itself since, the open must fail rather than follow it.
  for (const fs::path& swapped :
       {root_ / "fonts/dir-out/secret", root_ / "fonts/link-out", root_ / "fonts/link-in"}) {
    EXPECT_FALSE(open_regular_file_without_links(swapped).has_value()) << swapped;
  }
  // Puts a link to the renamed folder where sub was, as a swap after the check would, so the same
  // path now crosses a link.
  fs::rename(root_ / "fonts/sub", root_ / "fonts/real-sub");
  fs::create_symlink(root_ / "fonts/real-sub", root_ / "fonts/sub");
  EXPECT_FALSE(open_regular_file_without_links(root_ / "fonts/sub/a.woff2").has_value());
  auto direct = open_regular_file_without_links(root_ / "fonts/real-sub/a.woff2");
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(read_content(*direct), "font bytes");
  // A relative path is refused too.
  EXPECT_FALSE(open_regular_file_without_links("fonts/real-sub/a.woff2").has_value());
}

}  // namespace
}  // namespace ombrel::app
