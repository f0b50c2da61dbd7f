/*
 * Checks publish_connection_snapshot with a real app handle. It must not republish or re-announce
 * an unchanged snapshot. It must mark a snapshot as removed and raise its revision once the
 * profile is removed from demand. It must drop snapshots of a generation older than
 * demand.generation. It must record running forward ids under their spec key in demand.forward_ids
 * and announce forward changes. The fixture builds a runtime, main-thread queue and recording
 * event sink, and events_ captures every event the handle emits.
 */
#include "connections/snapshot_publication.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/queue_main_thread.hpp"
#include "tests/support/command_harness.hpp"

namespace ombrel::connections {
namespace {

using testing::ElementsAre;

// The id must be "web1" to match the snapshots that settled() builds from
// initial_connection_snapshot("web1").
HostProfile publication_profile(const std::string& id) {
  HostProfile p;
  p.id = id;
  p.host = "h";
  p.port = 22;
  p.username = "u";
  p.auth = Json{{"type", "agent"}};
  return p;
}

// Builds the ForwardInfo a running forward of spec reports: session "s1", the target port as text
// and the bind port repeated. Publication rebuilds the forward's key from these fields.
ForwardInfo running(const std::string& id, const ForwardSpec& spec) {
  return ForwardInfo{id,
                     "s1",
                     spec.kind,
                     spec.bindHost,
                     spec.bindPort,
                     spec.targetHost,
                     std::to_string(spec.targetPort),
                     spec.bindPort,
                     true};
}

class PublicationTest : public testing::Test {
 protected:
  // Members are built in declaration order, so runtime_, main_thread_ and events_ already exist
  // when app_ takes them.
  PublicationTest()
      : runtime_(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1}),
        app_(runtime_, main_thread_, events_, AppDirectories{}),
        entry_(publication_profile("web1")) {}

  // Generation stays at the initial value, which matches demand.generation unless a case raises
  // it.
  ConnectionSnapshot settled(std::uint64_t request) {
    ConnectionSnapshot snapshot = initial_connection_snapshot("web1");
    snapshot.request = request;
    snapshot.settled = true;
    return snapshot;
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& [name, payload] : events_.events()) names.push_back(name);
    return names;
  }

  Runtime runtime_;
  QueueMainThread main_thread_;
  test::RecordingEventSink events_;
  AppHandle app_;
  HostEntry entry_;
};

TEST_F(PublicationTest, AnUnchangedSnapshotIsNotPublishedAgainAndRemovedAloneIs) {
  publish_connection_snapshot(entry_, &app_, 0, settled(1));
  publish_connection_snapshot(entry_, &app_, 0, settled(1));
  EXPECT_EQ(entry_.snapshot_watch->get().revision, 1u);
  EXPECT_THAT(event_names(), ElementsAre("connections://changed"));

  {
    std::lock_guard lock(entry_.demand_mutex);
    entry_.demand.profile_removed = true;
  }
  publish_connection_snapshot(entry_, &app_, 0, settled(1));
  const ConnectionSnapshot published = entry_.snapshot_watch->get();
  EXPECT_TRUE(published.removed);
  EXPECT_EQ(published.revision, 2u);
  EXPECT_EQ(events_.events().back().second, to_json(published));
}

// With demand at generation 2, a snapshot for generation 1 is stale: the watch keeps the initial
// snapshot and no event is sent.
TEST_F(PublicationTest, ASnapshotOfAnOlderGenerationIsDropped) {
  {
    std::lock_guard lock(entry_.demand_mutex);
    entry_.demand.generation = 2;
  }
  ConnectionSnapshot old = settled(1);
  old.generation = 1;
  publish_connection_snapshot(entry_, &app_, 1, old);
  EXPECT_EQ(entry_.snapshot_watch->get(), initial_connection_snapshot("web1"));
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(PublicationTest, ForwardIdsKeepTheFirstAndTheTwoNewestAndAForwardChangeIsAnnounced) {
  const ForwardSpec spec{ForwardKind::kLocal, "127.0.0.1", 8080, "db", 5432};
  // write_forward_spec gives the key used by both wanted_forwards and forward_ids.
  const std::string key = write_forward_spec(spec);
  {
    std::lock_guard lock(entry_.demand_mutex);
    // Only a forward found in wanted_forwards gets its id recorded.
    entry_.demand.wanted_forwards.emplace(key, spec);
  }
  for (const char* id : {"f1", "f2", "f3", "f4"}) {
    ConnectionSnapshot snapshot = settled(1);
    snapshot.terminal = new_session_state(std::string("s1"));
    snapshot.forwards = {running(id, spec)};
    publish_connection_snapshot(entry_, &app_, 0, snapshot);
  }
  {
    std::lock_guard lock(entry_.demand_mutex);
    EXPECT_THAT(entry_.demand.forward_ids[key], ElementsAre("f1", "f3", "f4"));
  }
  const auto events = events_.events();
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[0].first, "forward://changed");
  EXPECT_EQ(events[0].second, (Json{{"hostId", "web1"}, {"sessionId", "s1"}}));

  // A target port that is not a number is keyed as 0; a forward nobody wants is not recorded.
  ForwardSpec port_zero = spec;
  port_zero.targetPort = 0;
  {
    std::lock_guard lock(entry_.demand_mutex);
    entry_.demand.wanted_forwards.emplace(write_forward_spec(port_zero), port_zero);
  }
  // "x" is not a number, so g1 is keyed as the same forward with target port 0 and lands under
  // port_zero's key.
  ForwardInfo odd = running("g1", spec);
  odd.targetPort = "x";
  // A bind port of 9 matches no wanted spec, so u1 is not recorded and forward_ids keeps just two
  // keys.
  ForwardSpec unwanted = spec;
  unwanted.bindPort = 9;
  ConnectionSnapshot snapshot = settled(2);
  snapshot.forwards = {odd, running("u1", unwanted)};
  publish_connection_snapshot(entry_, &app_, 0, snapshot);
  // Held to the end of the case, since forward_ids is read under the demand mutex.
  std::lock_guard lock(entry_.demand_mutex);
  EXPECT_THAT(entry_.demand.forward_ids[write_forward_spec(port_zero)], ElementsAre("g1"));
  EXPECT_EQ(entry_.demand.forward_ids.size(), 2u);
}

}  // namespace
}  // namespace ombrel::connections
