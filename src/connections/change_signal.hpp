#pragma once

// A wake-up that keeps one permit: a notify given while nobody waits is kept and consumed by
// the next wait, and notifies given before that wait merge into the one permit. One task
// waits on a signal (a host's supervisor, one command's wait); any number of notifiers give
// it. Built on the bounded queue with room for one item, so that waiting honours a deadline
// and a stop token like every other wait of the core.

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

#include <asio/awaitable.hpp>

#include "ssh/actor/bounded_queue.hpp"

namespace ombrel::connections {

class ChangeSignal {
 public:
  enum class Outcome { kSignalled, kClosed, kTimedOut, kStopped };

  ChangeSignal() : permits_(std::make_shared<ssh::BoundedQueue<Permit>>(1)) {}

  void notify() {
    Permit permit;
    static_cast<void>(permits_->try_push(permit));  // full: a permit is already kept
  }
  // What owns the signal's source went away: the kept permit is still handed out, then every
  // wait answers kClosed at once.
  void close() { permits_->finish(); }
  // Drops a kept permit, for a waiter that has just looked at everything itself.
  void clear() { static_cast<void>(permits_->take_all()); }

  asio::awaitable<Outcome> wait(
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
      std::stop_token stop = {}) {
    auto popped = co_await permits_->pop(deadline, std::move(stop));
    switch (popped.status) {
      case ssh::Popped<Permit>::Status::kItem:
        co_return Outcome::kSignalled;
      case ssh::Popped<Permit>::Status::kEnded:
        co_return Outcome::kClosed;
      case ssh::Popped<Permit>::Status::kTimedOut:
        co_return Outcome::kTimedOut;
      case ssh::Popped<Permit>::Status::kStopped:
        co_return Outcome::kStopped;
    }
    co_return Outcome::kClosed;
  }

 private:
  struct Permit {};
  std::shared_ptr<ssh::BoundedQueue<Permit>> permits_;
};

}  // namespace ombrel::connections
