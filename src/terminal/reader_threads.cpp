#include "terminal/reader_threads.hpp"

namespace ombrel::terminal {

void ReaderThreads::start(std::function<void()> reader) {
  std::lock_guard lock(mutex_);
  join_finished();
  auto entry = readers_.emplace(readers_.end());
  // The thread marks its own entry under the lock it is created under, so the entry has
  // its thread handle by then.
  entry->thread = std::thread([this, entry, reader = std::move(reader)] {
    reader();
    std::lock_guard finished_lock(mutex_);
    entry->finished = true;
    finished_.notify_all();
  });
}

bool ReaderThreads::wait_all(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  const bool all_ended = finished_.wait_for(lock, limit, [&] {
    for (const Reader& reader : readers_) {
      if (!reader.finished) return false;
    }
    return true;
  });
  join_finished();
  return all_ended;
}

std::size_t ReaderThreads::running() const {
  std::lock_guard lock(mutex_);
  std::size_t running = 0;
  for (const Reader& reader : readers_) running += reader.finished ? 0 : 1;
  return running;
}

void ReaderThreads::join_finished() {
  for (auto it = readers_.begin(); it != readers_.end();) {
    if (!it->finished) {
      ++it;
      continue;
    }
    it->thread.join();
    it = readers_.erase(it);
  }
}

}  // namespace ombrel::terminal
