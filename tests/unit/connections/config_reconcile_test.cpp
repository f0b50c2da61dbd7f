/*
 * Checks how the connection manager's per-host demand follows the saved settings.
 * reconcile_connection_config reads hosts.hosts from the document, apply_host_profiles takes
 * profiles directly, and reconcile_tunnel_rules takes the tunnel rule array. Each test registers
 * entries with add, calls one of these, then copies an entry's HostDemand under its demand_mutex
 * to check generation, which counts rebuilds, and request, which counts forward changes.
 * hosts_document builds the settings shape, with tunnel rules under
 * settings.pluginSettings.ombrel-tunnels.tunnels when given.
 */
#include "connections/config_reconcile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/unit/connections/connection_test_support.hpp"

namespace ombrel::connections {
namespace {

using test_support::profile;

// Entries registered without an application handle: no tasks, only the demand to look at.
class ReconcileTest : public testing::Test {
 protected:
  std::shared_ptr<HostEntry> add(const HostProfile& p) {
    // The ensure result is dropped; the entry is fetched by id instead, and value() throws if none
    // was registered.
    static_cast<void>(ensure_connection_entry(manager_, p));
    return get_connection_entry(manager_, p.id).value();
  }
  static HostDemand demand_of(HostEntry& entry) {
    // Returns a copy taken under the lock, so checks read a consistent demand.
    std::lock_guard lock(entry.demand_mutex);
    return entry.demand;
  }
  static Json hosts_document(const std::vector<HostProfile>& profiles, Json rules = Json()) {
    Json hosts = Json::array();
    for (const HostProfile& p : profiles) hosts.push_back(p.to_json());
    Json document{{"hosts", {{"hosts", hosts}}}};
    if (!rules.is_null())
      document["settings"] = {{"pluginSettings", {{"ombrel-tunnels", {{"tunnels", rules}}}}}};
    return document;
  }

  ConnectionManager manager_;
};

TEST_F(ReconcileTest, AHostLeftOutIsRemovedEveryTimeAndRevivedWithBothTransportsWhenListedAgain) {
  auto kept = add(profile("a"));
  auto gone = add(profile("b"));
  auto quick = add(profile("quick-1"));
  const Json without_b = hosts_document({profile("a")});

  // b is left out: it is marked removed, both transports are unwanted, and generation goes from 0
  // to 1. Listed and quick hosts stay at 0.
  reconcile_connection_config(manager_, without_b);
  HostDemand b = demand_of(*gone);
  EXPECT_TRUE(b.profile_removed);
  EXPECT_FALSE(b.terminal_wanted || b.file_wanted);
  EXPECT_EQ(b.generation, 1u);
  EXPECT_EQ(demand_of(*kept).generation, 0u);
  EXPECT_EQ(demand_of(*quick).generation, 0u);  // quick hosts are not in the saved list

  reconcile_connection_config(manager_, without_b);
  // Removal bumps the generation on every call, even for a host already removed.
  EXPECT_EQ(demand_of(*gone).generation, 2u);  // bumped again while already removed

  HostProfile changed = profile("b", 2222);
  // Relisting b with port 2222 revives it with both transports wanted, stores the new profile and
  // bumps generation to 3.
  reconcile_connection_config(manager_, hosts_document({profile("a"), changed}));
  b = demand_of(*gone);
  EXPECT_FALSE(b.profile_removed);
  EXPECT_TRUE(b.terminal_wanted && b.file_wanted);
  EXPECT_EQ(b.profile.port, 2222);
  EXPECT_EQ(b.generation, 3u);

  // No host list at all: every saved host is removed, the quick one stays.
  reconcile_connection_config(manager_, Json::object());
  EXPECT_TRUE(demand_of(*kept).profile_removed);
  EXPECT_FALSE(demand_of(*quick).profile_removed);
}

TEST_F(ReconcileTest, AChangedProfileRebuildsAHostThatIsNotOnlineOnly) {
  auto offline = add(profile("a"));
  auto online = add(profile("b"));
  // Marking b online: a snapshot whose terminal holds a session.
  ConnectionSnapshot live = initial_connection_snapshot("b");
  live.terminal = new_session_state(std::string("s1"));
  online->snapshot_watch->send(live);

  // Both profiles change port. Only the offline host is rebuilt; the online one just stores the
  // profile.
  apply_host_profiles(manager_, {profile("a", 2200), profile("b", 2200)});
  EXPECT_EQ(demand_of(*offline).generation, 1u);
  EXPECT_EQ(demand_of(*online).generation, 0u);
  EXPECT_EQ(demand_of(*online).profile.port, 2200);  // for its next connect

  // The same profile again changes nothing; an unknown host gets an entry.
  apply_host_profiles(manager_, {profile("a", 2200), profile("c")});
  // The identical profile leaves generation at 1.
  EXPECT_EQ(demand_of(*offline).generation, 1u);
  EXPECT_TRUE(get_connection_entry(manager_, "c").has_value());
}

TEST_F(ReconcileTest, ForwardsOfRulesThatAreGoneOrChangedAreDroppedWithARequestBump) {
  auto entry = add(profile("a"));
  const ForwardSpec spec{ForwardKind::kLocal, "127.0.0.1", 8080, "db", 5432};
  const ForwardSpec manual{ForwardKind::kDynamic, "127.0.0.1", 1080, "", 0};
  const std::string key = write_forward_spec(spec);
  {
    std::lock_guard lock(entry->demand_mutex);
    entry->demand.wanted_forwards.emplace(key, spec);
    entry->demand.forward_rules.emplace(key, "r1");
    entry->demand.forward_ids[key] = {"f1"};
    // A dynamic forward with no rule entry, which must survive every rule change below.
    entry->demand.wanted_forwards.emplace(write_forward_spec(manual), manual);  // no rule
  }
  Json rule{
      {"id", "r1"},       {"name", "db"},       {"kind", "local"},   {"bindHost", "127.0.0.1"},
      {"bindPort", 8080}, {"targetHost", "db"}, {"targetPort", 5432}};
  Json unreadable{{"id", "r1"}, {"kind", "Local"}};

  // The rule sharing id r1 but with an unreadable kind does not drop the r1 forward. Request
  // becomes 1 and both forwards remain.
  reconcile_tunnel_rules(manager_, Json::array({unreadable, rule}));
  EXPECT_EQ(demand_of(*entry).request, 1u);
  EXPECT_EQ(demand_of(*entry).wanted_forwards.size(), 2u);

  // A new bind port gives a different forward key, so the r1 forward and its rule and id records
  // are dropped. Request becomes 2, generation stays 0, and only the manual forward remains.
  rule["bindPort"] = 8081;  // another forward key
  reconcile_tunnel_rules(manager_, Json::array({rule}));
  const HostDemand demand = demand_of(*entry);
  EXPECT_EQ(demand.request, 2u);
  EXPECT_EQ(demand.generation, 0u);
  EXPECT_THAT(demand.wanted_forwards, testing::SizeIs(1));
  EXPECT_TRUE(demand.forward_rules.empty());
  EXPECT_TRUE(demand.forward_ids.empty());
}

}  // namespace
}  // namespace ombrel::connections
