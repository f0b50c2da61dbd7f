#pragma once

// A counting semaphore for coroutines that can be closed and resized: a session's channel
// permits. Waiters are served first come, first served; closing fails every waiter and
// every later acquisition, while permits already held stay valid until returned.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/awaitable.hpp>

#include "ssh/actor/completion.hpp"

namespace ombrel::ssh {

class PermitPool;

// One permit, returned when destroyed.
class Permit {
 public:
  Permit() = default;
  explicit Permit(std::shared_ptr<PermitPool> pool) : pool_(std::move(pool)) {}
  Permit(Permit&& other) noexcept = default;
  Permit& operator=(Permit&& other) noexcept {
    if (this != &other) {
      release();
      pool_ = std::move(other.pool_);
    }
    return *this;
  }
  ~Permit() { release(); }
  explicit operator bool() const { return pool_ != nullptr; }
  void release();

 private:
  std::shared_ptr<PermitPool> pool_;
};

class PermitPool : public std::enable_shared_from_this<PermitPool> {
 public:
  static std::shared_ptr<PermitPool> create(std::size_t limit);

  // Waits as long as it takes; nothing when the pool is (or becomes) closed.
  asio::awaitable<std::optional<Permit>> acquire();
  std::optional<Permit> try_acquire();

  void close();
  bool closed() const;

  // A lower limit takes effect as permits come back: nobody new gets one while the number
  // in use is at or above it.
  void set_limit(std::size_t limit);
  std::size_t limit() const;
  std::size_t in_use() const;

 private:
  explicit PermitPool(std::size_t limit) : limit_(limit) {}
  friend class Permit;
  void give_back();
  void serve_waiters(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::size_t limit_;
  std::size_t in_use_ = 0;
  bool closed_ = false;
  std::deque<CompletionPtr<bool>> waiters_;
};

}  // namespace ombrel::ssh
