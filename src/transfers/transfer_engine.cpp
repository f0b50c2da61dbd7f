/*
 * Builds the engine's parts and turns live registry entries into a journal record. The scheduler
 * and the scope gate are given the clock, and the scheduler also gets the session-to-host lookup.
 * The journal gets a callback into capture_journal so that it can snapshot live state whenever it
 * writes. transfer_engine wires the process engine to the connection manager through four lambdas.
 */
#include "transfers/transfer_engine.hpp"

#include "connections/connection_manager.hpp"
#include "connections/settled_wait.hpp"

namespace ombrel::transfers {

// Members are initialised in declaration order, so sessions and clock are filled before scheduler
// and scopes read them; reordering the fields would hand those two empty values.
TransferEngine::TransferEngine(SessionDirectory sessions_in,
                               std::shared_ptr<TransferClock> clock_in, EngineTiming timing)
    : sessions(std::move(sessions_in)),
      clock(std::move(clock_in)),
      scheduler(clock, sessions.host_of_session, timing.scheduler),
      scopes(clock, timing.scope_poll),
      journal([this](const std::vector<std::string>* named) { return capture_journal(named); }) {}

Journal TransferEngine::capture_journal(const std::vector<std::string>* named) {
  Journal journal;
  journal.limits = scheduler.limits();
  // With a name list, only those ids are captured; an id absent from the registry, or an entry
  // without a spec, is left out without an error.
  if (named) {
    for (const std::string& id : *named) {
      TransferHandle entry = board.registry.find(id);
      if (!entry) continue;
      if (auto task = task_of_entry(id, *entry)) journal.tasks.push_back(std::move(*task));
    }
    return journal;
  }
  const std::vector<TransferPair> pairs = board.registry.clone_all();
  journal.tasks.reserve(pairs.size());
  // Works on the returned vector, so task_of_entry takes its entry locks outside the registry
  // call.
  for (const auto& [id, entry] : pairs) {
    if (auto task = task_of_entry(id, *entry)) journal.tasks.push_back(std::move(*task));
  }
  return journal;
}

TransferEngine& transfer_engine() {
  // The engine is allocated once and never deleted, so it stays usable while other statics are
  // destroyed at exit.
  static TransferEngine* engine = new TransferEngine(SessionDirectory{
      [](const std::string& session_id) -> std::optional<HostRef> {
        auto host =
            connections::find_host_of_session(connections::connection_manager(), session_id);
        if (!host) return std::nullopt;
        return HostRef{host->id, host->name};
      },
      [](const std::string& session_id) { return connections::ssh_session_registered(session_id); },
      [](const std::string& host_id) -> std::optional<std::string> {
        auto session = connections::online_session_of_host(
            connections::connection_manager(), host_id, connections::SessionOwner::kFile);
        // A session is offered only while the SSH registry still holds it as well.
        if (!session || !connections::ssh_session_registered(*session)) return std::nullopt;
        return session;
      },
      [](const std::string& host_id) {
        return connections::wait_owner_session(connections::connection_manager(), host_id,
                                               connections::SessionOwner::kFile);
      }});
  return *engine;
}

}  // namespace ombrel::transfers
