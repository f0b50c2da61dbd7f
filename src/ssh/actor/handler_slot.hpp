#pragma once

// The session a connection belongs to, as the connection's own callbacks see it. Every hop's
// connection has a slot; only the target's is filled, at registration, and the closing path
// empties it again, so channels a server opens on a jump hop or on a closing session are
// refused.

#include <memory>
#include <mutex>

namespace ombrel::ssh {

struct SshSession;

class HandlerSlot {
 public:
  void fill(std::shared_ptr<SshSession> session) {
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
  }
  std::shared_ptr<SshSession> take() {
    std::lock_guard lock(mutex_);
    return std::move(session_);
  }
  std::shared_ptr<SshSession> get() const {
    std::lock_guard lock(mutex_);
    return session_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<SshSession> session_;
};

}  // namespace ombrel::ssh
