#pragma once

// The registered SSH sessions: the record of one connected target host, the process-wide
// registry, the watch on its transport and the one path by which a session is closed.
//
// A session is open exactly while its id is in the registry. mark_session_closed is the
// only way out: it takes the id out, closes the channel permits, has the actor send the
// disconnect, and emits exactly one "ssh://<id>/status" "offline".

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "ssh/actor/async_latch.hpp"
#include "ssh/actor/handler_slot.hpp"
#include "ssh/actor/permit_pool.hpp"
#include "ssh/actor/session_actor.hpp"
#include "ssh/agent/agent_forwarding.hpp"
#include "ssh/forwards/remote_routes.hpp"

namespace ombrel::ssh {

inline constexpr std::size_t kInitialChannelLimit = 8;

struct SshSession {
  std::string id;
  AppHandle* app = nullptr;  // the application that registered it, for the closing path
  std::unique_ptr<SessionActor> handle;
  // The jump hosts the target is reached through, first hop first; empty for a direct or
  // proxied connection. Each carries the next one's transport.
  std::vector<std::unique_ptr<SessionActor>> hops;
  // The target connection's slot; holds this record from registration until the disconnect.
  std::shared_ptr<HandlerSlot> handler_slot;
  // Only when the host asks for agent forwarding.
  std::shared_ptr<AgentForwardWatch> agent_watch;
  std::shared_ptr<PermitPool> channel_permits;
  // Every forward started on the session; server-opened forwarded-tcpip channels are
  // matched against them.
  RemoteRoutes remote_routes;
  std::atomic<bool> closed{false};
  AsyncLatch closed_watch;  // set once the disconnect went out and "offline" was emitted
  // Closes the session when its transport ends. Last, so that it is gone before `handle`.
  std::optional<std::stop_callback<std::function<void()>>> transport_watch;
};

class SshSessionRegistry {
 public:
  void insert(std::shared_ptr<SshSession> session);
  std::shared_ptr<SshSession> find(const std::string& id) const;
  void remove(const std::string& id);
  std::vector<std::shared_ptr<SshSession>> take_all();
  // Under the registry lock: registered, not closed, transport up.
  bool is_open(const std::string& id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SshSession>> sessions_;
};

SshSessionRegistry& ssh_session_registry();

// "ssh session not found: <id>" when the id is not registered.
Result<std::shared_ptr<SshSession>> lookup_ssh_session(const std::string& id);
bool is_ssh_session_open(const std::string& id);

struct SessionRegistration {
  std::unique_ptr<SessionActor> target;
  std::vector<std::unique_ptr<SessionActor>> hops;  // first hop first, the target not among them
  bool agent_forwarding = false;
};

// Registers an authenticated session under a new id, puts it into its target connection's
// slot, emits "online" and watches its transport: the moment the target's actor ends, the
// session is marked closed.
std::string register_ssh_session(AppHandle& app, SessionRegistration registration);
std::string register_ssh_session(AppHandle& app, std::unique_ptr<SessionActor> actor);

// True when this call closed the session, false when someone else already had.
asio::awaitable<bool> mark_session_closed(std::shared_ptr<SshSession> session);
// For any user that finds the transport dead.
asio::awaitable<void> on_transport_closed(std::shared_ptr<SshSession> session);
// For a user that cannot tell: closes the session only when its transport is gone.
asio::awaitable<void> close_if_transport_dead(std::shared_ptr<SshSession> session);

// At exit, before the runtime stops: every registered session leaves the registry, all are
// asked to stop at once, and their threads are waited for up to `limit` in all, so that no
// session outlives the runtime its answers go to. No events. False when some session's
// thread was still running at the limit.
bool shutdown_ssh_sessions(std::chrono::milliseconds limit = std::chrono::seconds(5));

// The session's channel limit (the connection runner applies the host's setting).
void set_channel_limit(SshSession& session, std::size_t limit);

}  // namespace ombrel::ssh
