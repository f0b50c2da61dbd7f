#pragma once

// The time source of every wait in the transfer engine: slot and scope polls and pacing
// sleeps. Tests hand in a clock whose sleeps move its time forward at once.

#include <chrono>
#include <memory>

#include <asio/awaitable.hpp>

namespace ombrel::transfers {

class TransferClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~TransferClock() = default;
  virtual time_point now() = 0;
  // Suspends the calling coroutine for about `duration`.
  virtual asio::awaitable<void> sleep_for(std::chrono::nanoseconds duration) = 0;
};

// The monotonic clock and a timer on the coroutine's own executor.
std::shared_ptr<TransferClock> steady_transfer_clock();

}  // namespace ombrel::transfers
