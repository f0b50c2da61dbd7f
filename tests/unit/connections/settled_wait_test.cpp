/*
 * Checks wait_settled_snapshot, which answers a wait only when the entry's snapshot watch holds a
 * settled snapshot of the awaited generation whose request is not older than the awaited one. It
 * fails with "ssh.connection_superseded" once the generation moves on or the entry is dropped. The
 * fixture runs each wait as a detached coroutine on the app runtime. The coroutine holds only the
 * entry's two watches and hands its Result back through a promise. publish() feeds snapshots
 * through publish_connection_snapshot, so every outcome arrives by the same route as in the app. A
 * last case checks owner_session_of.
 */
#include "connections/settled_wait.hpp"

#include <future>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>

#include "connections/snapshot_publication.hpp"
#include "tests/unit/connections/connection_test_support.hpp"

namespace ombrel::connections {
namespace {

using test_support::profile;
using test_support::TestApp;

// Shares one HostEntry among all waits and publications of a case; manager_ is needed only for
// bump_connection_generation.
class SettledWaitTest : public testing::Test {
 protected:
  // Starts a wait for (generation, request) on the runtime; its outcome comes as a future.
  std::future<Result<ConnectionSnapshot>> start_wait(std::uint64_t generation,
                                                     std::uint64_t request) {
    // The promise is shared so the detached coroutine keeps it alive after start_wait has returned
    // the future.
    auto promise = std::make_shared<std::promise<Result<ConnectionSnapshot>>>();
    auto future = promise->get_future();
    // The wait holds the entry's watches, not the entry, as a command's wait does.
    auto waiting = [](std::shared_ptr<ValueWatch<std::uint64_t>> generations,
                      std::shared_ptr<ValueWatch<ConnectionSnapshot>> snapshots, std::uint64_t g,
                      std::uint64_t r,
                      std::shared_ptr<std::promise<Result<ConnectionSnapshot>>> done)
        -> asio::awaitable<void> {
      // Exactly one value is set, either the matching snapshot or the error, so the future becomes
      // ready once.
      done->set_value(co_await wait_settled_snapshot(generations, snapshots, g, r));
    };
    // The coroutine is detached, so the returned future is the only way its outcome is observed.
    asio::co_spawn(
        app_.runtime.io(),
        waiting(entry_->generation_watch, entry_->snapshot_watch, generation, request, promise),
        asio::detached);
    return future;
  }
  void publish(std::uint64_t generation, std::uint64_t request, bool settled) {
    // Starts from the initial snapshot of "web1" so only generation, request and settled differ
    // between publications.
    ConnectionSnapshot snapshot = initial_connection_snapshot("web1");
    snapshot.generation = generation;
    snapshot.request = request;
    snapshot.settled = settled;
    // Passes no app handle, so these publications are seen only through the entry's watches and
    // the waits on them.
    publish_connection_snapshot(*entry_, nullptr, generation, snapshot);
  }
  static bool pending(std::future<Result<ConnectionSnapshot>>& future) {
    // Timing based: true means no answer arrived within 50 ms, not that none ever will.
    return future.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
  }

  TestApp app_;
  ConnectionManager manager_;
  // Held by shared_ptr so a case can drop the entry while a wait still holds its watches.
  std::shared_ptr<HostEntry> entry_ = std::make_shared<HostEntry>(profile("web1"));
};

TEST_F(SettledWaitTest, OnlyASettledSnapshotOfTheGenerationWithTheRequestAnswers) {
  // Trace: the wait is for generation 0 and request 3. An unsettled (0,3) and a settled older
  // (0,2) leave it pending. The settled (0,4) answers it, with request 4.
  auto wait = start_wait(0, 3);
  publish(0, 3, false);  // "connecting"
  EXPECT_TRUE(pending(wait));
  publish(0, 2, true);  // an older request
  EXPECT_TRUE(pending(wait));
  publish(0, 4, true);
  auto answer = wait.get();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->request, 4u);
}

TEST_F(SettledWaitTest, AGenerationBumpSupersedesTheWaitEvenWithASettledSnapshotAhead) {
  auto wait = start_wait(0, 1);
  {
    // bump_connection_generation works on entry_->demand, so the demand mutex is held around the
    // call.
    std::lock_guard lock(entry_->demand_mutex);
    bump_connection_generation(manager_, *entry_, entry_->demand);
  }
  // The wait for generation 0 ends with an error as soon as the generation is bumped; nothing
  // needs to be published.
  auto answer = wait.get();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "ssh.connection_superseded");

  // A wait that starts after the bump for the old generation fails at once, even though
  // a settled snapshot for it is what is published.
  publish(0, 1, true);
  // The generation watch has already moved past 0, so this wait is refused without waiting for any
  // snapshot.
  auto late = start_wait(0, 1);
  EXPECT_EQ(late.get().error(), "ssh.connection_superseded");
}

TEST_F(SettledWaitTest, TheEntryGoingAwaySupersedesTheWait) {
  auto wait = start_wait(0, 1);
  EXPECT_TRUE(pending(wait));
  // Only the fixture's reference to the entry is dropped; the coroutine still holds the watches,
  // yet the wait must end as superseded.
  entry_.reset();
  EXPECT_EQ(wait.get().error(), "ssh.connection_superseded");
}

// Expected order for owner_session_of: the owner's session id if there is one, else the error
// recorded in its state, else "ssh.connect_failed_or_timeout".
TEST(OwnerSessionTest, TheSessionElseTheRecordedErrorElseConnectFailed) {
  ConnectionSnapshot snapshot = initial_connection_snapshot("h");
  snapshot.terminal = new_session_state(std::string("s1"));
  // The file owner has an empty session and a recorded host-key error, so its lookup yields that
  // error text.
  snapshot.file = SessionState{"", "offline", parse_app_error("ssh.host_key_rejected: changed")};
  EXPECT_EQ(owner_session_of(snapshot, SessionOwner::kTerminal).value(), "s1");
  EXPECT_EQ(owner_session_of(snapshot, SessionOwner::kFile).error(),
            "ssh.host_key_rejected: changed");
  // Without a session and without a recorded error, the terminal lookup falls back to the generic
  // connect failure.
  snapshot.terminal = new_session_state(std::nullopt);
  EXPECT_EQ(owner_session_of(snapshot, SessionOwner::kTerminal).error(),
            "ssh.connect_failed_or_timeout");
}

}  // namespace
}  // namespace ombrel::connections
