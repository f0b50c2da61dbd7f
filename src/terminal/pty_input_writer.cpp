/*
 * Implements the queued terminal input. Write appends to a deque in Shared under its mutex and
 * wakes a detached thread, which writes each string in order to its own duplicate descriptor. Both
 * sides hold Shared, so the thread can outlive the writer. The destructor only sets stopping and
 * empties the queue.
 */
#include "terminal/pty_input_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace ombrel::terminal {

PtyInputWriter::PtyInputWriter(int fd, std::size_t max_pending)
    : shared_(std::make_shared<Shared>()), max_pending_(max_pending) {
  // F_DUPFD_CLOEXEC gives a duplicate that is closed on exec. If duplicating fails, no thread
  // starts and every write reports that failure.
  const int own_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own_fd < 0) {
    shared_->failure = std::strerror(errno);
    return;
  }
  std::thread(run, own_fd, shared_).detach();
}

PtyInputWriter::~PtyInputWriter() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->queue.clear();
  }
  shared_->wake.notify_one();
}

Result<void> PtyInputWriter::write(std::string bytes) {
  if (bytes.empty()) return {};
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->failure) return unexpected("pty write failed: " + *shared_->failure);
    // One write larger than the limit is still taken when nothing is waiting (a big paste):
    // the request's own size limit bounds it, and it does not pile up behind other input.
    if (shared_->pending > 0 && shared_->pending + bytes.size() > max_pending_) {
      return unexpected("pty write failed: the terminal is not reading its input (" +
                        std::to_string(shared_->pending) + " bytes waiting)");
    }
    shared_->pending += bytes.size();
    shared_->queue.push_back(std::move(bytes));
  }
  shared_->wake.notify_one();
  return {};
}

void PtyInputWriter::run(int fd, std::shared_ptr<Shared> shared) {
  for (;;) {
    std::string bytes;
    {
      std::unique_lock lock(shared->mutex);
      shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
      if (shared->stopping) break;
      bytes = std::move(shared->queue.front());
      shared->queue.pop_front();
    }
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t wrote = ::write(fd, rest.data(), rest.size());
      // Any error but EINTR ends the thread for good. The failure is stored for later writes, and
      // queued bytes are dropped.
      if (wrote < 0) {
        if (errno == EINTR) continue;
        std::lock_guard lock(shared->mutex);
        shared->failure = std::strerror(errno);
        shared->queue.clear();
        shared->pending = 0;
        ::close(fd);
        return;
      }
      rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    std::lock_guard lock(shared->mutex);
    shared->pending -= bytes.size();
  }
  ::close(fd);
}

}  // namespace ombrel::terminal
