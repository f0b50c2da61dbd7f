/*
 * Tests teardown_session, which clears what a ConnectionRuntime holds for one SSH session and asks
 * the SessionDropHook how many transfers the drop interrupted. FakeTransfers stands in for that
 * hook: it counts calls per session and returns a fixed count, or it blocks until released so the
 * test can check that teardown stops waiting after limits.session_drop_hook. The fixture installs
 * the hook in ConnectionHooks and runs each teardown to completion on the test app's runtime.
 */
#include "connections/session_teardown.hpp"

#include <future>
#include <map>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/run_sync.hpp"
#include "tests/unit/connections/connection_test_support.hpp"

namespace ombrel::connections {
namespace {

using test_support::TestApp;
using testing::ElementsAre;

// Counts the sessions it is told about; flags `flagged` transfers for each, or stalls until
// released.
class FakeTransfers final : public SessionDropHook {
 public:
  // released_ is a shared future, so any number of stalled calls can wait on the single promise.
  explicit FakeTransfers(std::uint64_t flagged, bool stall = false)
      : flagged_(flagged), stall_(stall), released_(release_.get_future().share()) {}
  // Releasing in the destructor unblocks any call still stalled in session_dropped if a test ends
  // without calling release.
  ~FakeTransfers() override { release(); }

  std::uint64_t session_dropped(AppHandle&, const std::string& session_id) override {
    {
      std::lock_guard lock(mutex_);
      // The count is taken under the mutex before any stall, so even a call that never returns is
      // recorded.
      ++calls_[session_id];
    }
    if (stall_) released_.wait();
    return flagged_;
  }
  // Always reports no waiting transfers.
  bool has_waiting_transfers(const std::string&) override { return false; }

  std::map<std::string, int> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void release() {
    // release can run from both the test and the destructor, and call_once keeps the promise from
    // being set twice, which would throw.
    std::call_once(released_once_, [this] { release_.set_value(); });
  }

 private:
  const std::uint64_t flagged_;
  const bool stall_;
  std::promise<void> release_;
  std::shared_future<void> released_;
  std::once_flag released_once_;
  // It is mutable so that the const calls() can lock it.
  mutable std::mutex mutex_;
  std::map<std::string, int> calls_;
};

PaneState pane(const std::string& id, const std::string& session, const std::string& status) {
  PaneState state;
  state.id = id;
  state.sshSessionId = session;
  state.status = status;
  // Only exited panes get an exit code.
  if (status == "exited") state.exitCode = 0;
  return state;
}

// Sessions already gone from the SSH registry: only the runtime's traces are left to clear.
ConnectionRuntime runtime_with_two_sessions() {
  ConnectionRuntime runtime;
  // Both pool sessions start with a channel limit of 8. s1 owns panes p1 and p2, and s2 owns p3.
  runtime.pool = {PoolEntry{"s1", std::nullopt, 8}, PoolEntry{"s2", std::nullopt, 8}};
  runtime.terminal_session = "s1";
  runtime.file_session = "s2";
  runtime.panes = {{"p1", pane("p1", "s1", "online")},
                   {"p2", pane("p2", "s1", "exited")},
                   {"p3", pane("p3", "s2", "online")}};
  runtime.active_forwards = {{"k", "f1"}};
  runtime.remembered_ports = {{"k", 4000}};
  return runtime;
}

class TeardownTest : public testing::Test {
 protected:
  void teardown(std::shared_ptr<SessionDropHook> hook, ConnectionRuntime& runtime,
                const std::string& session_id) {
    hooks_.session_drop = std::move(hook);
    // run_sync blocks until the teardown has finished on app_.runtime, so the checks that follow
    // see its final effects.
    test::run_sync(app_.runtime, teardown_session(TeardownContext{app_.app, hooks_, limits_},
                                                  runtime, session_id));
  }

  TestApp app_;
  ConnectionHooks hooks_;
  ConnectionLimits limits_;
};

TEST_F(TeardownTest, ASessionsTracesGoAndItsTransfersAreCounted) {
  auto transfers = std::make_shared<FakeTransfers>(2);
  ConnectionRuntime runtime = runtime_with_two_sessions();

  teardown(transfers, runtime, "s1");
  // The hook's answer of 2 is added to interrupted_transfers.
  EXPECT_EQ(runtime.interrupted_transfers, 2u);
  EXPECT_FALSE(runtime.terminal_session);
  EXPECT_EQ(runtime.file_session, "s2");
  EXPECT_TRUE(runtime.active_forwards.empty());
  EXPECT_EQ(runtime.remembered_ports.size(), 1u);  // a bind port 0 gets its port back later
  ASSERT_EQ(runtime.pool.size(), 1u);
  EXPECT_EQ(runtime.pool[0].session_id, "s2");
  // The exited pane keeps its state; the live one on s1 is gone.
  std::vector<std::string> panes;
  for (const auto& [id, state] : runtime.panes) panes.push_back(id);
  // This check relies on runtime.panes iterating in id order.
  EXPECT_THAT(panes, ElementsAre("p2", "p3"));

  teardown(transfers, runtime, "s2");
  // The second teardown adds another 2, making 4, and the hook is called exactly once per session.
  EXPECT_EQ(runtime.interrupted_transfers, 4u);
  EXPECT_EQ(transfers->calls(), (std::map<std::string, int>{{"s1", 1}, {"s2", 1}}));
}

TEST_F(TeardownTest, AStalledTransferHookDoesNotHoldTheTeardown) {
  // Teardown waits at most 50 ms for the hook's answer.
  limits_.session_drop_hook = std::chrono::milliseconds(50);
  auto transfers = std::make_shared<FakeTransfers>(5, /*stall=*/true);
  ConnectionRuntime runtime = runtime_with_two_sessions();

  teardown(transfers, runtime, "s1");
  EXPECT_EQ(transfers->calls(), (std::map<std::string, int>{{"s1", 1}}));
  EXPECT_EQ(runtime.interrupted_transfers, 0u);  // its answer never came in time
  // Teardown goes on clearing the session's traces even without the hook's answer.
  EXPECT_FALSE(runtime.terminal_session);
  // Releasing lets the stalled hook call return before the test's objects are destroyed.
  transfers->release();
}

}  // namespace
}  // namespace ombrel::connections
