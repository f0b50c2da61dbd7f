#include "app/asset_scope.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace ombrel::app {
namespace {

namespace fs = std::filesystem;

TEST(AssetScope, ServesOnlyAdmittedFoldersAndFiles) {
  test::TempDir temp;
  const fs::path root = temp.path();
  fs::create_directories(root / "fonts" / "abc");
  fs::create_directories(root / "fonts-evil");
  fs::create_directories(root / "home");
  for (const fs::path& file : {root / "fonts/abc/a.woff2", root / "fonts-evil/b.woff2", root / "home/secret",
                               root / "home/picked.png", root / "home/other.png"}) {
    std::ofstream(file) << "x";
  }
  fs::create_symlink(root / "home/secret", root / "fonts/link-out");

  AssetScope scope;
  scope.allow_directory(root / "fonts");
  scope.allow_file(root / "home/picked.png");

  const std::pair<fs::path, bool> cases[] = {
      {root / "fonts/abc/a.woff2", true},
      {root / "fonts/not-yet-downloaded.woff2", true},
      {root / "home/picked.png", true},
      {root / "fonts", false},                      // the folder itself is no file
      {root / "fonts-evil/b.woff2", false},         // a name that only starts like the folder
      {root / "fonts/../home/secret", false},       // ".." out of the folder
      {root / "fonts/link-out", false},             // a link out of the folder
      {root / "home/other.png", false},             // beside a picked file
      {root / "home/secret", false},
      {"/etc/passwd", false},
      {"fonts/abc/a.woff2", false},                 // relative
  };
  for (const auto& [path, allowed] : cases) EXPECT_EQ(scope.allows(path), allowed) << path;
}

}  // namespace
}  // namespace ombrel::app
