#include "ssh/ssh_session.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "base/uuid.hpp"
#include "ssh/forwards/forward_start.hpp"
#include "ssh/shell/shell_channel.hpp"

namespace ombrel::ssh {
namespace {

void emit_status(AppHandle& app, const std::string& id, const char* status) {
  static_cast<void>(app.emit("ssh://" + id + "/status", Json(status)));
}

asio::awaitable<void> run_session_disconnect(std::shared_ptr<SshSession> session) {
  // Shell channels record -1 first, so a view attaching now sees them ended; their pumps
  // end on the close request or when the actor's end reaches their channels.
  end_session_shell_channels(session->id);
  co_await stop_session_forwards(*session);
  // Channels the server opens from now on are refused, and the record no longer keeps
  // itself alive through its connection.
  if (session->handler_slot) session->handler_slot->take();
  // Every channel of the session ends with the actor: their readers see the end. The target
  // goes first, while the hops still carry its disconnect; then the hops, last one first.
  co_await session->handle->disconnect();
  std::vector<std::unique_ptr<SessionActor>> hops = std::move(session->hops);
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) co_await (*hop)->disconnect();
  emit_status(*session->app, session->id, "offline");
  session->closed_watch.set();
}

// Runs on the runtime, handed on by the actor's end.
asio::awaitable<void> close_lost_session(std::weak_ptr<SshSession> watched) {
  std::shared_ptr<SshSession> session = watched.lock();
  if (!session || session->closed.load()) co_return;  // someone else is closing it
  co_await mark_session_closed(std::move(session));
}

// The stoppers of a shut-down and how many have not finished.
class StopWaits {
 public:
  explicit StopWaits(std::size_t count) : left_(count) {}
  void one_done() {
    std::lock_guard lock(mutex_);
    --left_;
    changed_.notify_all();
  }
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return left_ == 0; });
  }
  std::size_t left() {
    std::lock_guard lock(mutex_);
    return left_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t left_;
};

// Stoppers still waiting for an actor when a shut-down gave up; never destroyed, since a
// joinable thread must not be.
std::vector<std::thread>& stalled_stoppers() {
  static auto* stoppers = new std::vector<std::thread>();
  return *stoppers;
}

}  // namespace

void SshSessionRegistry::insert(std::shared_ptr<SshSession> session) {
  std::lock_guard lock(mutex_);
  sessions_[session->id] = std::move(session);
}

std::shared_ptr<SshSession> SshSessionRegistry::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(id);
  return found == sessions_.end() ? nullptr : found->second;
}

void SshSessionRegistry::remove(const std::string& id) {
  std::shared_ptr<SshSession> removed;
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return;
  removed = std::move(found->second);  // released after the lock, below
  sessions_.erase(found);
}

std::vector<std::shared_ptr<SshSession>> SshSessionRegistry::take_all() {
  std::vector<std::shared_ptr<SshSession>> all;
  std::lock_guard lock(mutex_);
  for (auto& [id, session] : sessions_) all.push_back(std::move(session));
  sessions_.clear();
  return all;
}

bool SshSessionRegistry::is_open(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return false;
  const SshSession& session = *found->second;
  return !session.closed.load() && !session.handle->transport_closed();
}

SshSessionRegistry& ssh_session_registry() {
  static SshSessionRegistry registry;
  return registry;
}

Result<std::shared_ptr<SshSession>> lookup_ssh_session(const std::string& id) {
  auto session = ssh_session_registry().find(id);
  if (!session) return unexpected("ssh session not found: " + id);
  return session;
}

bool is_ssh_session_open(const std::string& id) { return ssh_session_registry().is_open(id); }

std::string register_ssh_session(AppHandle& app, SessionRegistration registration) {
  auto session = std::make_shared<SshSession>();
  session->id = uuid_v4();
  session->app = &app;
  session->handle = std::move(registration.target);
  session->hops = std::move(registration.hops);
  session->handler_slot = session->handle->handler_slot();
  if (registration.agent_forwarding) session->agent_watch = std::make_shared<AgentForwardWatch>();
  session->channel_permits = PermitPool::create(kInitialChannelLimit);
  const std::string id = session->id;
  session->handler_slot->fill(session);
  ssh_session_registry().insert(session);
  emit_status(app, id, "online");
  // Weak: the record owns this callback. A transport already gone runs it here and now.
  std::function<void()> on_end = [app = &app, watched = std::weak_ptr<SshSession>(session)] {
    app->runtime().spawn(close_lost_session(watched));
  };
  session->transport_watch.emplace(session->handle->transport_token(), std::move(on_end));
  return id;
}

std::string register_ssh_session(AppHandle& app, std::unique_ptr<SessionActor> actor) {
  SessionRegistration registration;
  registration.target = std::move(actor);
  return register_ssh_session(app, std::move(registration));
}

asio::awaitable<bool> mark_session_closed(std::shared_ptr<SshSession> session) {
  bool expected = false;
  if (!session->closed.compare_exchange_strong(expected, true)) co_return false;
  ssh_session_registry().remove(session->id);
  session->channel_permits->close();
  session->app->runtime().spawn(run_session_disconnect(session));
  co_await session->closed_watch.wait();
  co_return true;
}

asio::awaitable<void> on_transport_closed(std::shared_ptr<SshSession> session) {
  if (session->app == nullptr) co_return;
  co_await mark_session_closed(std::move(session));
}

asio::awaitable<void> close_if_transport_dead(std::shared_ptr<SshSession> session) {
  if (session->closed.load() || !session->handle->transport_closed()) co_return;
  co_await on_transport_closed(std::move(session));
}

bool shutdown_ssh_sessions(std::chrono::milliseconds limit) {
  std::vector<std::shared_ptr<SshSession>> sessions = ssh_session_registry().take_all();
  for (const auto& session : sessions) {
    session->closed.store(true);
    request_session_forwards_stop(session->id);
    session->channel_permits->close();
    if (session->handler_slot) session->handler_slot->take();
    session->handle->request_stop();
  }
  // Every session was asked to stop above, so their actors end side by side; what is left is
  // joining each session's target, then its hops last one first. A few stopper threads
  // share that, so the wait is one limit for all sessions however many there are.
  constexpr std::size_t kStoppers = 4;
  auto waits = std::make_shared<StopWaits>(sessions.size());
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  auto shared_sessions =
      std::make_shared<std::vector<std::shared_ptr<SshSession>>>(std::move(sessions));
  std::vector<std::thread> stoppers;
  for (std::size_t i = 0; i < std::min(kStoppers, shared_sessions->size()); ++i) {
    stoppers.emplace_back([shared_sessions, next, waits] {
      for (std::size_t at = (*next)++; at < shared_sessions->size(); at = (*next)++) {
        const auto& session = (*shared_sessions)[at];
        session->handle->stop();
        for (auto hop = session->hops.rbegin(); hop != session->hops.rend(); ++hop) (*hop)->stop();
        waits->one_done();
      }
    });
  }
  if (waits->wait(limit)) {
    for (auto& stopper : stoppers) stopper.join();
    return true;
  }
  std::fprintf(stderr, "ombrel: %zu SSH session(s) still stopping after %lld ms\n", waits->left(),
               static_cast<long long>(limit.count()));
  // Kept, not detached: a stopper holds no application state, and the process is ending.
  auto& stalled = stalled_stoppers();
  for (auto& stopper : stoppers) stalled.push_back(std::move(stopper));
  return false;
}

void set_channel_limit(SshSession& session, std::size_t limit) {
  session.channel_permits->set_limit(limit);
}

}  // namespace ombrel::ssh
