#pragma once

// The transfer engine's process-wide state, owned here and reached through the engine:
// the registry with its publish lock, the scheduler, the sync scope gate and the journal,
// with what they need to know of the connection manager's sessions. Tests build engines of
// their own with fake sessions and clocks.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "transfers/scheduler.hpp"
#include "transfers/sync_guard.hpp"
#include "transfers/sync_scope.hpp"
#include "transfers/transfer_clock.hpp"
#include "transfers/transfer_journal.hpp"
#include "transfers/transfer_publication.hpp"

namespace ombrel::transfers {

struct SessionDirectory {
  HostOfSession host_of_session;
  // Whether the SSH session registry still holds the id.
  std::function<bool(const std::string& session_id)> session_registered;
  // The two below are defaulted, so that a directory given only the two above stays valid.
  // The host's registered "file" session when its connection is online.
  std::function<std::optional<std::string>(const std::string& host_id)> online_session_of_host =
      nullptr;
  // The host's "file" session once its connection has settled, or the connection's error.
  std::function<asio::awaitable<Result<std::string>>(const std::string& host_id)>
      wait_file_session = nullptr;
};

struct EngineTiming {
  SchedulerTiming scheduler;
  std::chrono::milliseconds scope_poll{40};
};

class TransferEngine {
 public:
  explicit TransferEngine(SessionDirectory sessions,
                          std::shared_ptr<TransferClock> clock = steady_transfer_clock(),
                          EngineTiming timing = {});
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  TransferBoard board;
  SessionDirectory sessions;
  std::shared_ptr<TransferClock> clock;
  Scheduler scheduler;
  ScopeGate scopes;
  TransferJournal journal;
  // Folder sync replaces it when it registers its rules.
  std::shared_ptr<SyncGuard> sync_guard = make_ruleless_sync_guard();

  // The journal record of the live state: every entry with a spec (or only the named ones),
  // and the limits.
  Journal capture_journal(const std::vector<std::string>* named = nullptr);
};

// The process's engine, whose sessions are the connection manager's.
TransferEngine& transfer_engine();

}  // namespace ombrel::transfers
