/*
 * Shares a child's input descriptor through a shared_ptr, so writers and a closer never hold the
 * same lock across a write. A writer first takes write_order_, which keeps whole writes from
 * interleaving, and then borrows a reference under mutex_. close only swaps the pointer out; the
 * descriptor is closed when the last borrowed reference goes.
 */
#include "plugins/shared_write_end.hpp"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ombrel::plugins {

SharedWriteEnd::SharedWriteEnd(int fd, WriteMode mode) {
  // A negative fd leaves the end closed from the start: is_open is false and writes answer
  // nullopt.
  if (fd < 0) return;
  fd_ = std::make_shared<UniqueFd>(fd);
  if (mode == WriteMode::kNonBlocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    // If either fcntl fails, the end stays blocking and write_now always answers EAGAIN.
    non_blocking_ = flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  }
}

std::shared_ptr<UniqueFd> SharedWriteEnd::borrow() {
  std::lock_guard lock(mutex_);
  return fd_;
}

bool SharedWriteEnd::is_open() {
  std::lock_guard lock(mutex_);
  return fd_ != nullptr;
}

void SharedWriteEnd::close() {
  // dropped is declared before the lock, so it is destroyed after the lock is released. Any
  // closing of the descriptor therefore happens outside mutex_.
  std::shared_ptr<UniqueFd> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(fd_);
}

std::optional<int> SharedWriteEnd::write_whole(std::string_view bytes) {
  std::lock_guard order(write_order_);
  const std::shared_ptr<UniqueFd> fd = borrow();
  if (!fd) return std::nullopt;
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd->get(), bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // A non-blocking end waits here for room; a reader that went away wakes it too.
        pollfd room{fd->get(), POLLOUT, 0};
        // poll is repeated only when interrupted. Its result is not examined, because the next
        // write shows whether there is room.
        while (::poll(&room, 1, -1) < 0 && errno == EINTR) {
        }
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

std::optional<int> SharedWriteEnd::write_now(std::string_view bytes) {
  // Writes larger than PIPE_BUF are not atomic on a pipe, so they are left to write_whole.
  if (!non_blocking_ || bytes.size() > PIPE_BUF) return EAGAIN;
  std::unique_lock order(write_order_, std::try_to_lock);
  if (!order.owns_lock()) return EAGAIN;
  const std::shared_ptr<UniqueFd> fd = borrow();
  if (!fd) return std::nullopt;
  for (;;) {
    // At most PIPE_BUF bytes to a pipe: written whole or not at all.
    const ssize_t put = ::write(fd->get(), bytes.data(), bytes.size());
    if (put >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace ombrel::plugins
