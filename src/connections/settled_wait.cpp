/*
 * Waits until a host's supervisor has answered a given demand. wait_settled_snapshot wakes on
 * either the generation watch or the snapshot watch through one shared signal. It returns the
 * first settled snapshot for the given generation whose request is at least the given one, or
 * "ssh.connection_superseded" once the generation moves or a watch closes. wait_owner_session
 * reads the host's current demand, waits on it, and maps the snapshot to the owner's session id
 * through owner_session_of.
 */
#include "connections/settled_wait.hpp"

namespace ombrel::connections {
namespace {

constexpr std::string_view kSuperseded = "ssh.connection_superseded";

}  // namespace

asio::awaitable<Result<ConnectionSnapshot>> wait_settled_snapshot(
    std::shared_ptr<ValueWatch<std::uint64_t>> generation_watch,
    std::shared_ptr<ValueWatch<ConnectionSnapshot>> snapshot_watch, std::uint64_t generation,
    std::uint64_t request) {
  // One signal for both watches: whichever changes first wakes the wait.
  auto signal = std::make_shared<ChangeSignal>();
  WatchReceiver<std::uint64_t> generations(std::move(generation_watch), signal);
  WatchReceiver<ConnectionSnapshot> snapshots(std::move(snapshot_watch), signal);
  for (;;) {
    // The generation first: a settled snapshot of an older generation must not answer a
    // wait that a bump has already superseded.
    if (generations.borrow_and_mark_seen() != generation)
      co_return unexpected(std::string(kSuperseded));
    // Once the snapshot watch reports closed, the wait ends as superseded rather than waiting on a
    // signal.
    if (snapshots.closed()) co_return unexpected(std::string(kSuperseded));
    ConnectionSnapshot snapshot = snapshots.borrow_and_mark_seen();
    // Example: waiting for generation 4 and request 7, a settled snapshot of generation 4 with
    // request 9 answers; one with request 6, or one not yet settled, does not.
    if (snapshot.generation == generation && snapshot.request >= request && snapshot.settled)
      co_return snapshot;
    // If either watch changed since the reads above, the loop reads again at once instead of
    // waiting on the signal.
    if (generations.has_changed() || snapshots.has_changed()) continue;
    if (co_await signal->wait() == ChangeSignal::Outcome::kClosed)
      co_return unexpected(std::string(kSuperseded));
  }
}

asio::awaitable<Result<ConnectionSnapshot>> wait_settled_snapshot(const HostEntry& entry,
                                                                  std::uint64_t generation,
                                                                  std::uint64_t request) {
  return wait_settled_snapshot(entry.generation_watch, entry.snapshot_watch, generation, request);
}

Result<std::string> owner_session_of(const ConnectionSnapshot& snapshot, SessionOwner owner) {
  const SessionState& state = owner == SessionOwner::kTerminal ? snapshot.terminal : snapshot.file;
  if (!state.sessionId.empty()) return state.sessionId;
  if (state.error) return unexpected(format_app_error(*state.error));
  return unexpected(std::string("ssh.connect_failed_or_timeout"));
}

asio::awaitable<Result<std::string>> wait_owner_session(ConnectionManager& manager,
                                                        std::string host_id, SessionOwner owner) {
  auto entry = get_connection_entry(manager, host_id);
  if (!entry) co_return unexpected(std::move(entry).error());
  std::uint64_t generation = 0;
  std::uint64_t request = 0;
  {
    // Generation and request are read together under the demand lock, so they describe one demand.
    // The block closes before the wait, so the lock is not held while the coroutine is suspended.
    std::lock_guard lock((*entry)->demand_mutex);
    if (!(*entry)->demand.wanted(owner))
      co_return unexpected(std::string("ssh.connect_failed_or_timeout"));
    generation = (*entry)->demand.generation;
    request = (*entry)->demand.request;
  }
  auto settled = co_await wait_settled_snapshot(**entry, generation, request);
  if (!settled) co_return unexpected(std::move(settled).error());
  co_return owner_session_of(*settled, owner);
}

}  // namespace ombrel::connections
