#pragma once

// For a task on a strand that waits on several sources at once (its command queue, its
// channel's messages, the answers of the session's thread): one remembered wake-up. Every
// source is looked at again after a wake-up, so a signal that arrives while the task is
// already on its way back loses nothing.

#include <chrono>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "base/app_error.hpp"
#include "ssh/actor/completion.hpp"
#include "ssh/actor/session_io.hpp"

namespace ombrel::ssh {

using TaskStrand = asio::strand<asio::any_io_executor>;

class StrandWakeup : public std::enable_shared_from_this<StrandWakeup> {
 public:
  explicit StrandWakeup(TaskStrand strand) : strand_(std::move(strand)), timer_(strand_) {}

  // For any thread; harmless once the task has gone.
  std::function<void()> waker() {
    std::weak_ptr<StrandWakeup> weak = weak_from_this();
    return [weak] {
      if (auto self = weak.lock()) self->wake();
    };
  }

  // On the strand: returns at once when a wake-up came since the last wait.
  asio::awaitable<void> wait() {
    if (std::exchange(signalled_, false)) co_return;
    waiting_ = true;
    timer_.expires_at(std::chrono::steady_clock::time_point::max());
    std::error_code ignored;
    co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    waiting_ = false;
  }

 private:
  void wake() {
    asio::post(strand_, [self = shared_from_this()] {
      if (self->waiting_) {
        self->timer_.cancel();
      } else {
        self->signalled_ = true;
      }
    });
  }

  TaskStrand strand_;
  asio::steady_timer timer_;
  bool waiting_ = false;    // strand only
  bool signalled_ = false;  // strand only
};

// A completion for the session's thread whose answer runs `handler` on `strand`; one dropped
// unanswered (the session gone) answers "ssh transport closed".
template <class Handler>
CompletionPtr<Result<void>> answer_on_strand(TaskStrand& strand, Handler handler) {
  auto done = std::make_shared<Completion<Result<void>>>(unexpected(std::string(kTransportClosed)));
  done->arm(asio::bind_executor(strand, std::move(handler)));
  return done;
}

}  // namespace ombrel::ssh
