/*
 * Runs one reconcile pass for a host against the runtime its supervisor owns, mutating that
 * runtime in place and building the host's snapshot as it goes. `connect_ssh_host` wraps the
 * connect chain with the host's scripts and records the new session in the runtime.
 * `run_connection_attempt` clears dead and idle sessions, connects missing transports (terminal
 * first), then reconciles panes and forwards, which depend on the terminal session. Only a pass
 * that reaches the end returns a snapshot marked settled.
 */
#include "connections/connection_runner.hpp"

#include <algorithm>
#include <chrono>

#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "connections/config_cache.hpp"
#include "connections/connect_chain.hpp"
#include "connections/connect_scripts.hpp"
#include "connections/pane_step.hpp"
#include "connections/quick_secrets.hpp"
#include "connections/retry_rules.hpp"
#include "connections/session_teardown.hpp"
#include "connections/snapshot_publication.hpp"
#include "ssh/shell/shell_channel.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::connections {
namespace {

using Clock = std::chrono::steady_clock;

// The error text returned when a stop is requested after the pre-connect script; it is turned into
// an AppError like any other chain error.
constexpr std::string_view kCancelled = "connection cancelled";

std::string_view owner_text(SessionOwner owner) {
  return owner == SessionOwner::kTerminal ? "terminal" : "file";
}

// A script made only of Unicode white space counts as none and is not run.
bool has_script(const std::string& script) { return !trim_unicode_white_space(script).empty(); }

TeardownContext teardown_context(const AttemptContext& context) {
  return TeardownContext{context.app, context.hooks, context.limits};
}

// A jump host's profile as its entry holds it.
RegistryProfileLookup registry_profiles(ConnectionManager& manager) {
  // The lambda keeps a reference to the manager, so the manager must outlive the chain request.
  // Each call looks the entry up again and copies its profile under the demand lock; it gives
  // nullopt for an id with no entry.
  return [&manager](const std::string& id) -> std::optional<HostProfile> {
    auto entry = get_connection_entry(manager, id);
    if (!entry) return std::nullopt;
    std::lock_guard lock((*entry)->demand_mutex);
    return (*entry)->demand.profile;
  };
}

// The host-key prompts the chain opens under this key end with a generation bump.
class OpenPromptKey {
 public:
  // The key is registered for the object's lifetime, and the destructor removes it on every exit
  // path, including the early error returns of `connect_ssh_host`.
  OpenPromptKey(HostEntry& entry, std::string key) : entry_(entry), key_(std::move(key)) {
    entry_.add_open_prompt(key_);
  }
  ~OpenPromptKey() { entry_.remove_open_prompt(key_); }
  OpenPromptKey(const OpenPromptKey&) = delete;
  OpenPromptKey& operator=(const OpenPromptKey&) = delete;

 private:
  HostEntry& entry_;
  std::string key_;
};

ConnectScriptLimits script_limits(const ConnectionLimits& limits) {
  return ConnectScriptLimits{limits.pre_connect_script, limits.script_poll,
                             limits.post_connect_script};
}

// Terminal sessions also join the pool, with the learned channel limit when there is one, else the
// configured one; file sessions are never pooled. An extra pool session stops before the slot
// assignment, so it never replaces the held terminal or file session.
void register_in_runtime(ConnectionRuntime& runtime,
                         const std::shared_ptr<ssh::SshSession>& session, const SshPoolConfig& pool,
                         SessionOwner owner, bool extra_pool_session) {
  ssh::set_channel_limit(*session, pool.channelsPerConnection);
  runtime.sessions[session->id] = session;
  if (owner == SessionOwner::kTerminal) {
    runtime.pool.push_back(
        PoolEntry{session->id, std::nullopt,
                  runtime.learned_channel_limit.value_or(pool.channelsPerConnection)});
  }
  if (extra_pool_session) return;
  (owner == SessionOwner::kTerminal ? runtime.terminal_session : runtime.file_session) =
      session->id;
}

// A session missing from the runtime counts as 0 channels in use.
std::uint64_t in_use_of(const ConnectionRuntime& runtime, const std::string& session_id) {
  auto found = runtime.sessions.find(session_id);
  return found == runtime.sessions.end() ? 0 : channels_in_use(*found->second);
}

// With no primary terminal session, the least busy pooled session with room takes its place.
void promote_primary(ConnectionRuntime& runtime) {
  // An existing primary is kept. Example: pool A (4 of 4 in use), B (1 of 4), C (2 of 4): A is
  // skipped as full and B wins; on a tie the earlier entry stays, because the test is strict. With
  // no candidate the slot stays empty and step 6 connects a new session.
  if (runtime.terminal_session) return;
  const PoolEntry* best = nullptr;
  std::uint64_t best_in_use = 0;
  for (const PoolEntry& entry : runtime.pool) {
    if (!runtime.sessions.contains(entry.session_id)) continue;
    const std::uint64_t in_use = in_use_of(runtime, entry.session_id);
    if (in_use >= entry.channel_limit) continue;
    if (best == nullptr || in_use < best_in_use) best = &entry, best_in_use = in_use;
  }
  if (best != nullptr) runtime.terminal_session = best->session_id;
}

// Each pool entry has three states. A busy or primary session clears its stamp. The first idle
// pass only stamps the time. A later pass lists the session once idleTimeoutSeconds have elapsed.
// Example: with 60 s, stamped at t=0, not listed at t=30, listed at t=60. The stamps persist in
// the runtime between passes.
std::vector<std::string> idle_sessions(ConnectionRuntime& runtime, const SshPoolConfig& pool) {
  const auto now = Clock::now();
  const auto idle_limit = std::chrono::seconds(pool.idleTimeoutSeconds);
  std::vector<std::string> idle;
  for (PoolEntry& entry : runtime.pool) {
    if (in_use_of(runtime, entry.session_id) > 0 || runtime.terminal_session == entry.session_id) {
      entry.idle_since.reset();
    } else if (!entry.idle_since) {
      entry.idle_since = now;
    } else if (now - *entry.idle_since >= idle_limit) {
      idle.push_back(entry.session_id);
    }
  }
  return idle;
}

// Any session the SSH registry no longer holds counts as dead. The ids are collected first, so the
// map is not walked while `teardown_session`, which takes the runtime, may change it.
std::vector<std::string> dead_sessions(const ConnectionRuntime& runtime) {
  std::vector<std::string> dead;
  for (const auto& [id, session] : runtime.sessions)
    if (!ssh::is_ssh_session_open(id)) dead.push_back(id);
  return dead;
}

// The next transport would meet the same failure at once: a permanent one, or the host-key
// question the user left unanswered, which it would put again.
bool ends_the_transports(const AppError& error) {
  return is_permanent_failure(error) || error.code == ErrorCode::kSshHostKeyConfirmationTimeout;
}

// Reports the file transport offline with the terminal's error without trying it. When the file
// transport was the one that failed, this writes the same state again.
void fail_as_permanent(SessionState& state, const AppError& error) {
  state = SessionState{"", "offline", error};
}

}  // namespace

// The uuid makes every key unique, so two attempts for the same host, owner and generation never
// share progress events or prompts.
std::string managed_request_key(const std::string& host_id, SessionOwner owner,
                                std::uint64_t generation) {
  return "managed-" + host_id + "-" + std::string(owner_text(owner)) + "-" +
         std::to_string(generation) + "-" + uuid_v4();
}

asio::awaitable<Result<std::string>> connect_ssh_host(AttemptContext context,
                                                      const HostDemand& demand,
                                                      ConnectionRuntime& runtime,
                                                      SessionOwner owner, bool extra_pool_session) {
  const HostProfile& profile = demand.profile;
  // Scripts run only for a transport connect, never for an extra pool session.
  if (!extra_pool_session && has_script(profile.preConnectScript)) {
    co_await run_pre_connect_script(context.app, profile.preConnectScript,
                                    script_limits(context.limits));
  }
  // Checked after the script, so a stop during the script ends the connect before the chain
  // starts.
  if (context.stop.stop_requested()) co_return unexpected(std::string(kCancelled));

  ChainRequest request;
  request.target = profile;
  request.config = connection_config_cache().snapshot();
  request.request_key = managed_request_key(profile.id, owner, demand.generation);
  request.registry_profile = registry_profiles(context.manager);
  request.secrets = quick_secret_sources();
  request.system_proxy = context.manager.system_proxy();
  request.limits = context.limits.chain;
  request.cancel = context.stop;
  // This lives until the coroutine returns, covering the chain and the post-connect script; a
  // generation bump closes the prompts opened under this key.
  const OpenPromptKey prompt_key(*context.entry, *request.request_key);
  auto connected = co_await connect_chain(context.app, std::move(request));
  if (!connected) co_return unexpected(std::move(connected).error());

  // The chain yields a session id; if the session closed in the meantime, the lookup's error is
  // returned and nothing is registered.
  auto session = ssh::lookup_ssh_session(*connected);
  if (!session) co_return unexpected(std::move(session).error());
  register_in_runtime(runtime, *session, clamp_pool_config(profile.sshPool), owner,
                      extra_pool_session);

  if (!extra_pool_session && has_script(profile.postConnectScript)) {
    co_await run_post_connect_script(*connected, profile.postConnectScript,
                                     script_limits(context.limits));
  }
  co_return *connected;
}

asio::awaitable<ConnectionSnapshot> run_connection_attempt(AttemptContext context,
                                                           const HostDemand& demand,
                                                           ConnectionRuntime& runtime) {
  // Remembered ports of forwards that are no longer wanted are dropped, so a forward added again
  // later does not reuse an old port.
  const TeardownContext teardown = teardown_context(context);
  // 1. Ports are remembered only for forwards still wanted.
  std::erase_if(runtime.remembered_ports,
                [&](const auto& item) { return !demand.wanted_forwards.contains(item.first); });
  const SshPoolConfig pool = clamp_pool_config(demand.profile.sshPool);

  // 2. Dead sessions out.
  for (std::string& id : dead_sessions(runtime)) {
    co_await teardown_session(teardown, runtime, std::move(id));
    // A lost session marks the pass as automatic; the supervisor clears the flag after a pass with
    // no failures or on a generation change.
    runtime.automatic = true;
  }
  // 3, 4. A new primary when it is gone; idle pooled sessions out.
  promote_primary(runtime);
  for (std::string& id : idle_sessions(runtime, pool))
    co_await teardown_session(teardown, runtime, std::move(id));

  // 5. The snapshot under construction.
  ConnectionSnapshot snapshot;
  snapshot.hostId = demand.profile.id;
  snapshot.generation = demand.generation;
  snapshot.request = demand.request;
  snapshot.automatic = runtime.automatic;
  ReconnectResult& result = snapshot.result;
  // Counts wanted panes not known to have exited; wanted panes not yet in the runtime count too.
  // Example: 3 wanted, 1 exited, 1 not yet created gives 2.
  result.terminalRequested = static_cast<std::uint64_t>(
      std::count_if(demand.panes.begin(), demand.panes.end(), [&](const auto& item) {
        auto pane = runtime.panes.find(item.first);
        return pane == runtime.panes.end() || pane->second.status != "exited";
      }));
  result.sftpRequested = demand.file_wanted ? 1 : 0;
  result.tunnelsRequested = demand.wanted_forwards.size();
  result.transfersInterrupted = runtime.interrupted_transfers;
  snapshot.terminal = new_session_state(runtime.terminal_session);
  snapshot.file = new_session_state(runtime.file_session);

  // 6. Transports, terminal first.
  for (const SessionOwner owner : {SessionOwner::kTerminal, SessionOwner::kFile}) {
    const bool terminal = owner == SessionOwner::kTerminal;
    SessionState& state = terminal ? snapshot.terminal : snapshot.file;
    const std::optional<std::string>& held =
        terminal ? runtime.terminal_session : runtime.file_session;
    // An unwanted transport is reported without a session, even if the runtime still holds one.
    if (!(terminal ? demand.terminal_wanted : demand.file_wanted)) {
      state = new_session_state(std::nullopt);
      continue;
    }
    if (held) {
      state = new_session_state(held);
      continue;
    }
    // The progress snapshot is built from the runtime as it stands, so a terminal connected
    // earlier in this loop shows its id while the file shows "connecting". It is published before
    // the awaited connect.
    ConnectionSnapshot connecting = snapshot;
    connecting.terminal = new_session_state(runtime.terminal_session);
    connecting.file = new_session_state(runtime.file_session);
    (terminal ? connecting.terminal : connecting.file).status = "connecting";
    publish_connection_snapshot(*context.entry, &context.app, demand.generation,
                                std::move(connecting));
    auto connected = co_await connect_ssh_host(context, demand, runtime, owner, false);
    if (connected) {
      state = new_session_state(*connected);
      continue;
    }
    const AppError error = parse_app_error(connected.error());
    result.failures.push_back(Failure{terminal ? "terminal" : "sftp", demand.profile.name, error});
    state = SessionState{"", "offline", error};
    // When the terminal failure ends the transports, the break skips the file connect; when the
    // file failed, the loop was ending anyway.
    if (ends_the_transports(error)) {
      fail_as_permanent(snapshot.file, error);
      break;
    }
  }
  // The snapshot returned here is not settled, and the supervisor drops any attempt whose stop was
  // requested.
  if (context.stop.stop_requested()) co_return snapshot;

  // 7, 8. Panes no longer wanted out, then the wanted ones.
  for (auto pane = runtime.panes.begin(); pane != runtime.panes.end();) {
    if (demand.panes.contains(pane->first)) {
      ++pane;
      continue;
    }
    // A pane leaving the demand has its channel closed, if it has one; `erase` returns the next
    // iterator, so the walk continues.
    if (pane->second.backendId) ssh::close_ssh_channel(*pane->second.backendId);
    pane = runtime.panes.erase(pane);
  }
  snapshot.panes = co_await reconcile_panes(context, demand, runtime, snapshot.terminal, result);

  // 9, 10. Forwards no longer wanted out, then the wanted ones.
  std::shared_ptr<ForwardControl> forwards = context.hooks.forwards;
  // Empty when there is no terminal session; forwards are stopped and started under this id.
  const std::string terminal_session = runtime.terminal_session.value_or("");
  for (auto active = runtime.active_forwards.begin(); active != runtime.active_forwards.end();) {
    if (demand.wanted_forwards.contains(active->first)) {
      ++active;
      continue;
    }
    const std::string forward_id = active->second;
    // Erased before the awaited stop, so the runtime forgets the forward whatever the stop
    // returns.
    active = runtime.active_forwards.erase(active);
    if (forwards) co_await forwards->stop_port_forward(context.app, terminal_session, forward_id);
  }
  for (const auto& [key, wanted] : demand.wanted_forwards) {
    if (runtime.active_forwards.contains(key)) continue;
    const std::string name = forward_failure_name(wanted);
    // Without a terminal session, each missing forward is recorded with the terminal's error, or a
    // connect-failure code when that has none.
    if (!runtime.terminal_session) {
      result.failures.push_back(Failure{
          "tunnel", name,
          snapshot.terminal.error.value_or(AppError{ErrorCode::kSshConnectFailedOrTimeout, {}})});
      continue;
    }
    // Without forward hooks, wanted forwards are neither started nor counted as failures.
    if (!forwards) continue;
    // A forward on any port comes back on the port it had, yet stays listed as asked: its
    // key, and so the ids the interface stops it by, must not change with a reconnect.
    std::uint16_t preferred_port = 0;
    // Only a forward asked on port 0 reuses its last port. Example: asked 0, got 40123 before, so
    // it now prefers 40123.
    if (auto remembered = runtime.remembered_ports.find(key);
        wanted.bindPort == 0 && remembered != runtime.remembered_ports.end())
      preferred_port = remembered->second;
    auto started = co_await forwards->start_port_forward(context.app, terminal_session, wanted,
                                                         preferred_port);
    if (!started) {
      result.failures.push_back(Failure{"tunnel", name, parse_app_error(started.error())});
      continue;
    }
    // The actual port is read back from the forward listing, matched by the id just started.
    for (const ForwardInfo& info : forwards->list_port_forwards(terminal_session))
      if (info.id == *started) runtime.remembered_ports[key] = info.actualPort;
    runtime.active_forwards[key] = *started;
  }

  // 11. Finish.
  if (forwards && runtime.terminal_session) {
    // Only forwards that the runtime tracks and the demand still wants are reported; other
    // forwards on the session are left out.
    for (ForwardInfo& info : forwards->list_port_forwards(*runtime.terminal_session)) {
      const bool kept = std::any_of(
          runtime.active_forwards.begin(), runtime.active_forwards.end(), [&](const auto& active) {
            return active.second == info.id && demand.wanted_forwards.contains(active.first);
          });
      if (kept) snapshot.forwards.push_back(std::move(info));
    }
  }
  result.tunnelsRestored = snapshot.forwards.size();
  // Pool entries whose session has gone are left out; the primary is flagged.
  for (const PoolEntry& entry : runtime.pool) {
    if (!runtime.sessions.contains(entry.session_id)) continue;
    snapshot.terminalPool.push_back(
        PoolSessionState{entry.session_id, in_use_of(runtime, entry.session_id),
                         entry.channel_limit, runtime.terminal_session == entry.session_id});
  }
  result.sftpRestored = runtime.file_session ? 1 : 0;
  // Reached only when the pass ran every step.
  snapshot.settled = true;
  co_return snapshot;
}

}  // namespace ombrel::connections
