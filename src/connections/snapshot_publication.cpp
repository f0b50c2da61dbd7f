/*
 * Stores a host's new snapshot in its snapshot watch and announces it, all under the host's demand
 * lock. A snapshot for a stale generation is dropped, and the forward ids it reports are recorded
 * against the wanted forward keys. It is then compared as JSON with the published one, so only a
 * real change bumps the revision and emits events.
 */
#include "connections/snapshot_publication.hpp"

#include <algorithm>

namespace ombrel::connections {
namespace {

// Remembers which forward ids served each wanted key, for the forward commands.
void record_forward_ids(HostDemand& demand, const std::vector<ForwardInfo>& forwards) {
  for (const ForwardInfo& info : forwards) {
    const ForwardSpec spec{info.kind, info.bindHost, info.bindPort, info.targetHost,
                           forward_target_port(info)};
    const std::string key = write_forward_spec(spec);
    if (!demand.wanted_forwards.contains(key)) continue;
    std::vector<std::string>& ids = demand.forward_ids[key];
    if (std::find(ids.begin(), ids.end(), info.id) != ids.end()) continue;
    ids.push_back(info.id);
    // Erasing index 1 keeps the first id and the newest two: ids a, b, c followed by d give a, c,
    // d.
    if (ids.size() > kForwardIdsKept) ids.erase(ids.begin() + 1);
  }
}

}  // namespace

void publish_connection_snapshot(HostEntry& entry, AppHandle* app, std::uint64_t generation,
                                 ConnectionSnapshot snapshot) {
  std::lock_guard lock(entry.demand_mutex);
  HostDemand& demand = entry.demand;
  if (demand.generation != generation) return;
  record_forward_ids(demand, snapshot.forwards);

  const ConnectionSnapshot published = entry.snapshot_watch->get();
  snapshot.removed = demand.profile_removed || demand.quick_host_removed;
  // Copying the published revision makes the JSON comparison ignore the revision, so a snapshot
  // that differs in nothing else is not republished.
  snapshot.revision = published.revision;
  const Json before = to_json(published);
  const Json after = to_json(snapshot);
  if (after == before) return;
  const bool forwards_changed = after.at("forwards") != before.at("forwards");
  snapshot.revision = published.revision + 1;
  const Json payload = to_json(snapshot);
  // Host id and terminal session are copied out because the snapshot is moved into the watch
  // before the events are emitted.
  const std::string host_id = snapshot.hostId;
  const std::string terminal_session = snapshot.terminal.sessionId;
  entry.snapshot_watch->send(std::move(snapshot));
  if (app == nullptr) return;
  if (forwards_changed) {
    static_cast<void>(app->emit(kForwardChangedEvent,
                                Json{{"hostId", host_id}, {"sessionId", terminal_session}}));
  }
  static_cast<void>(app->emit(kConnectionsChangedEvent, payload));
}

}  // namespace ombrel::connections
