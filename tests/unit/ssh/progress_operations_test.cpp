#include "ssh/progress/progress_operations.hpp"

#include <array>

#include <gtest/gtest.h>

#include "ssh/progress/fs_progress.hpp"

namespace ombrel::ssh {
namespace {

TEST(ProgressOperationRegistry, CancelReachesOnlyTheFlagRegisteredNow) {
  ProgressOperationRegistry registry;
  // One array rather than three locals: g++ 12 can take a lone stop_source, which hands
  // itself to its state's constructor, for an object read before it is made.
  std::array<CancelFlag, 3> flags;
  auto& [first, second, other] = flags;
  registry.register_operation("op", first);
  registry.register_operation("other", other);
  registry.cancel("unknown");
  EXPECT_FALSE(first.stop_requested());
  EXPECT_FALSE(other.stop_requested());

  // A second operation under the same id takes it over; the first is out of reach.
  registry.register_operation("op", second);
  registry.cancel("op");
  EXPECT_FALSE(first.stop_requested());
  EXPECT_TRUE(second.stop_requested());
  EXPECT_FALSE(other.stop_requested());
}

TEST(ProgressOperationRegistry, TheFirstOperationsUnregisterRemovesTheLaterRegistration) {
  ProgressOperationRegistry registry;
  CancelFlag first;
  CancelFlag second;
  registry.register_operation("op", first);
  registry.register_operation("op", second);
  registry.unregister("op");  // the first operation ends
  registry.cancel("op");
  EXPECT_FALSE(second.stop_requested());
  registry.unregister("op");  // nothing left: no effect
  registry.register_operation("op", first);
  registry.cancel("op");
  EXPECT_TRUE(first.stop_requested());
}

TEST(ProgressOperationRegistry, FsopCancelUsesTheProcessWideRegistry) {
  CancelFlag flag;
  progress_operation_registry().register_operation("fsop-test-1", flag);
  EXPECT_TRUE(fsop_cancel("fsop-test-2").has_value());
  EXPECT_FALSE(flag.stop_requested());
  EXPECT_TRUE(fsop_cancel("fsop-test-1").has_value());
  EXPECT_TRUE(flag.stop_requested());
  progress_operation_registry().unregister("fsop-test-1");
}

TEST(FsProgressJson, KeysInOrderAndUnsetOnesLeftOut) {
  struct Case {
    FsProgress progress;
    const char* json;
  };
  const Case cases[] = {
      {{0, 0, "ls -l", "working", {}, {}, {}},
       R"({"completed":0,"total":0,"currentPath":"ls -l","stage":"working"})"},
      {{5, 7, "/a/b", "finalizing", true, true, {}},
       R"({"completed":5,"total":7,"currentPath":"/a/b","stage":"finalizing","done":true,"cancelled":true})"},
      {{0, 0, "x", "finalizing", true, {}, "error.fallback: exit code 2"},
       R"({"completed":0,"total":0,"currentPath":"x","stage":"finalizing","done":true,"error":"error.fallback: exit code 2"})"},
      {{UINT64_MAX, 1, "", "scanning", false, {}, ""},
       R"({"completed":18446744073709551615,"total":1,"currentPath":"","stage":"scanning","done":false,"error":""})"},
  };
  for (const Case& c : cases) EXPECT_EQ(fs_progress_json(c.progress).dump(), c.json);
}

}  // namespace
}  // namespace ombrel::ssh
