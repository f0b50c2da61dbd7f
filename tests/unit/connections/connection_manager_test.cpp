/*
 * Tests ConnectionManager entries and their supervisors, using a TestApp runtime and loopback
 * profiles. The fixture shortens recheck and retry timings (20 ms base, 100 ms cap) so failing
 * attempts settle fast. The tests call set_app before they expect any supervisor to run; an entry
 * ensured before it fails and starts nothing. The destructor stops the supervisors and waits up to
 * 10 s, so no supervisor outlives the members it uses.
 */
#include "connections/connection_manager.hpp"

#include <gtest/gtest.h>

#include "connections/settled_wait.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/unit/connections/connection_test_support.hpp"

namespace ombrel::connections {
namespace {

using test_support::profile;
using test_support::TestApp;

class ConnectionManagerTest : public testing::Test {
 protected:
  ConnectionManagerTest() {
    ConnectionLimits limits;
    limits.recheck = std::chrono::milliseconds(20);
    limits.retry_base = std::chrono::milliseconds(20);
    limits.retry_cap = std::chrono::milliseconds(100);
    manager_.set_limits(limits);
  }
  // Runs before manager_ and app_ are destroyed, so supervisors stop while both still exist.
  ~ConnectionManagerTest() override {
    manager_.stop_supervisors();
    EXPECT_TRUE(manager_.wait_supervisors(std::chrono::seconds(10)));
  }

  TestApp app_;
  ConnectionManager manager_;
};

TEST_F(ConnectionManagerTest, NewEntriesStartWithTheirTransportsAndCounters) {
  manager_.set_app(app_.app);
  auto saved = ensure_connection_entry(manager_, profile("web1"));
  // The test expects this entry to want a terminal but not a file session, unlike web1, which
  // wants both.
  auto quick = ensure_connection_entry(manager_, profile("quick-9"));
  ASSERT_TRUE(saved && quick);
  // A repeated ensure keeps the entry's profile.
  auto again = ensure_connection_entry(manager_, profile("web1", 2022));
  ASSERT_EQ(again->get(), saved->get());
  // The two entries are distinct objects, so these are two different mutexes, always taken in the
  // same order.
  std::lock_guard a((*saved)->demand_mutex);
  std::lock_guard b((*quick)->demand_mutex);
  EXPECT_EQ((*saved)->demand.profile.port, 22);
  EXPECT_TRUE((*saved)->demand.terminal_wanted && (*saved)->demand.file_wanted);
  EXPECT_TRUE((*quick)->demand.terminal_wanted);
  EXPECT_FALSE((*quick)->demand.file_wanted);
  // After three ensures, request is still 1: the repeated ensure for web1 changed neither the
  // request count nor the stored port (22, not 2022).
  EXPECT_EQ((*saved)->demand.generation, 0u);
  EXPECT_EQ((*saved)->demand.request, 1u);
}

TEST_F(ConnectionManagerTest, StoringTheHandleStartsTheTasksOfEntriesMadeBeforeIt) {
  // A port nobody listens on: the attempt fails at once, and the failure is the answer.
  auto early = ensure_connection_entry(manager_, profile("web1", 1));
  // Without an app handle the ensure itself fails and no supervisor is running.
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "ssh.host_config_missing");
  EXPECT_EQ(manager_.running_supervisors(), 0u);

  manager_.set_app(app_.app);
  // After set_app, waiting on the terminal owner starts one supervisor; its attempt on port 1
  // fails, but not as superseded.
  auto session =
      test::run_sync(app_.runtime, wait_owner_session(manager_, "web1", SessionOwner::kTerminal));
  ASSERT_FALSE(session);
  EXPECT_NE(session.error(), "ssh.connection_superseded");
  EXPECT_EQ(manager_.running_supervisors(), 1u);
  const ConnectionSnapshot published =
      snapshot_of_entry(*get_connection_entry(manager_, "web1").value());
  // One failed attempt is enough for the snapshot to count as settled.
  EXPECT_TRUE(published.settled);
  EXPECT_EQ(published.attempt, 1u);
  EXPECT_EQ(published.result.failures.size(), 2u);  // terminal and sftp, each transient
}

TEST_F(ConnectionManagerTest, FindsTheHostOfAPublishedSession) {
  manager_.set_app(app_.app);
  auto entry = ensure_connection_entry(manager_, profile("web1", 1)).value();
  manager_.stop_supervisors();  // nothing may publish over the hand-made snapshot
  ASSERT_TRUE(manager_.wait_supervisors(std::chrono::seconds(10)));
  ConnectionSnapshot snapshot = initial_connection_snapshot("web1");
  snapshot.file = new_session_state(std::string("f-1"));
  // Publishes a snapshot whose file session id is "f-1", the id the lookups below search for.
  entry->snapshot_watch->send(snapshot);
  // The test profile sets both its id and its name to web1, so both parts of the HostName read
  // web1.
  EXPECT_EQ(find_host_of_session(manager_, "f-1"), (HostName{"web1", "web1"}));
  // No id, an empty id and an id that no snapshot holds all find no host.
  EXPECT_EQ(find_host_of_optional_session(manager_, std::nullopt), std::nullopt);
  EXPECT_EQ(find_host_of_session(manager_, ""), std::nullopt);
  EXPECT_EQ(find_host_of_session(manager_, "other"), std::nullopt);
}

}  // namespace
}  // namespace ombrel::connections
