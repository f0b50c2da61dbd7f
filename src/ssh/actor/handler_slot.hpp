#pragma once

// The session a connection belongs to, as the connection's own callbacks see it. Every hop's
// connection has a slot; only the target's is filled, at registration, and the closing path
// empties it again, so channels a server opens on a jump hop or on a closing session are
// refused.
//
// The slot refers to its session weakly: the session owns its connection, which owns the
// slot, so a strong reference here would keep a dropped session alive through itself.

#include <memory>
#include <mutex>
#include <utility>

namespace ombrel::ssh {

struct SshSession;

class HandlerSlot {
 public:
  void fill(const std::shared_ptr<SshSession>& session) {
    std::lock_guard lock(mutex_);
    session_ = session;
  }
  // Empties the slot; the session, if it is still there.
  std::shared_ptr<SshSession> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(session_, {}).lock();
  }
  // Null when empty or when the session is gone.
  std::shared_ptr<SshSession> get() const {
    std::lock_guard lock(mutex_);
    return session_.lock();
  }

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<SshSession> session_;
};

}  // namespace ombrel::ssh
