#pragma once

// The registered SSH sessions: the record of one connected target host, the process-wide
// registry, the per-session watcher and the one path by which a session is closed.
//
// A session is open exactly while its id is in the registry. mark_session_closed is the
// only way out: it takes the id out, closes the channel permits, has the actor send the
// disconnect, and emits exactly one "ssh://<id>/status" "offline".

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "ssh/async_latch.hpp"
#include "ssh/permit_pool.hpp"
#include "ssh/session_actor.hpp"

namespace ombrel::ssh {

inline constexpr std::size_t kInitialChannelLimit = 8;

struct SshSession {
  std::string id;
  AppHandle* app = nullptr;  // the application that registered it, for the closing path
  std::unique_ptr<SessionActor> handle;
  std::shared_ptr<PermitPool> channel_permits;
  std::atomic<bool> closed{false};
  AsyncLatch closed_watch;  // set once the disconnect went out and "offline" was emitted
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

// Registers an authenticated session under a new id, emits "online" and starts its
// watcher, which looks at the transport every `watch_interval`.
std::string register_ssh_session(
    AppHandle& app, std::unique_ptr<SessionActor> actor,
    std::chrono::milliseconds watch_interval = std::chrono::seconds(1));

// True when this call closed the session, false when someone else already had.
asio::awaitable<bool> mark_session_closed(std::shared_ptr<SshSession> session);
// For any user that finds the transport dead.
asio::awaitable<void> on_transport_closed(std::shared_ptr<SshSession> session);

// At exit, before the runtime stops: every registered session leaves the registry and its
// thread ends, so that no session outlives the runtime its answers go to. No events.
void shutdown_ssh_sessions();

// The session's channel limit (the connection runner applies the host's setting).
void set_channel_limit(SshSession& session, std::size_t limit);

}  // namespace ombrel::ssh
