// A local scan that meets a folder it may not read fails with the permission code and the
// folder's full path (the root's as it is read, with its trailing "/"), whether the folder
// is the root or lies below it. As root, file modes
// are ignored, so the scans run as nobody.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/runtime.hpp"
#include "sync/root_scan.hpp"
#include "tests/support/effective_user.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::sync {
namespace {

namespace fs = std::filesystem;

TEST(RootScanPermissionTest, AnUnreadableFolderFailsTheScanWithItsPath) {
  test::TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "open");
  fs::create_directories(root / "closed");
  std::ofstream(root / "open" / "a.txt") << "a";
  std::ofstream(root / "closed" / "b.txt") << "b";
  for (const fs::path& path : {dir.path(), root, root / "open"}) ::chmod(path.c_str(), 0755);
  ::chmod((root / "open" / "a.txt").c_str(), 0644);

  Runtime runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 1}};
  struct Case {
    fs::path closed;
    fs::path expected;
  };
  for (const auto& [closed, expected] :
       {Case{root / "closed", root / "closed"}, Case{root, root.string() + "/"}}) {
    SCOPED_TRACE(closed.string());
    ::chmod(closed.c_str(), 0);
    ScanRequest request;
    request.root = root.string();
    Expected<ScanResult, AppError> scanned = unexpected(AppError{});
    {
      test::EffectiveUser nobody(test::kNobodyUid);
      scanned = test::run_sync(runtime, scan_with_exclusions({}, std::move(request)));
    }
    ::chmod(closed.c_str(), 0755);
    ASSERT_FALSE(scanned.has_value());
    EXPECT_EQ(scanned.error(), (AppError{ErrorCode::kSftpSyncPathPermission, expected.string()}));
  }
}

}  // namespace
}  // namespace ombrel::sync
