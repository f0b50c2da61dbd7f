/*
 * Runs posted tasks in order on the thread inside run(), and sleeps in poll on an eventfd, plus an
 * optional input descriptor, when none are queued. post and quit change shared state under the
 * mutex and then signal the eventfd. run pops one task under the lock and calls it outside the
 * lock, so a task may itself post or quit.
 */
#include "base/queue_main_thread.hpp"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>

namespace ombrel {

QueueMainThread::QueueMainThread() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_fd_) throw std::system_error(errno, std::generic_category(), "eventfd");
}

void QueueMainThread::wake() {
  const std::uint64_t one = 1;
  // Fails only when the counter is full, which wakes the thread as well.
  static_cast<void>(::write(wake_fd_.get(), &one, sizeof one));
}

void QueueMainThread::post(std::function<void()> task) {
  bool was_empty = false;
  {
    std::lock_guard lock(mutex_);
    was_empty = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  // Only the post that makes the queue non-empty writes to the eventfd. run drains every queued
  // task before it polls again, so later posts need no wake.
  if (was_empty) wake();
}

void QueueMainThread::quit() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  wake();
}

void QueueMainThread::run(int input_fd, const InputHandler& on_input) {
  bool watching_input = input_fd >= 0 && on_input;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      } else if (quitting_) {
        return;
      }
    }
    if (task) {
      task();
      continue;
    }
    pollfd waits[2] = {{wake_fd_.get(), POLLIN, 0}, {input_fd, POLLIN, 0}};
    if (::poll(waits, watching_input ? 2 : 1, -1) < 0) continue;  // EINTR
    if (waits[0].revents != 0) {
      std::uint64_t count = 0;
      // Reading resets the eventfd counter, so the next poll blocks until another wake.
      static_cast<void>(::read(wake_fd_.get(), &count, sizeof count));
    }
    if (watching_input && waits[1].revents != 0) watching_input = on_input();
  }
}

}  // namespace ombrel
