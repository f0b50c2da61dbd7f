#include "terminal/pty_registry.hpp"

#include "terminal/output_backends.hpp"
#include "terminal/pty_session.hpp"

namespace ombrel::terminal {

void PtyRegistry::add(std::shared_ptr<PtySession> session, std::function<void()> reader) {
  const std::string id = session->id();
  output_backends().add(id, session);
  sessions_.insert(id, std::move(session));
  std::lock_guard lock(readers_mutex_);
  join_finished();
  auto entry = readers_.emplace(readers_.end());
  // The thread marks its own entry under the lock it is created under, so the entry has
  // its thread handle by then.
  entry->thread = std::thread([this, entry, reader = std::move(reader)] {
    reader();
    std::lock_guard finished_lock(readers_mutex_);
    entry->finished = true;
    reader_finished_.notify_all();
  });
}

std::shared_ptr<PtySession> PtyRegistry::find(std::string_view pty_id) const {
  return sessions_.find(pty_id);
}

std::shared_ptr<PtySession> PtyRegistry::remove(std::string_view pty_id) {
  auto removed = sessions_.remove(pty_id);
  if (removed) output_backends().remove(pty_id);
  return removed;
}

bool PtyRegistry::kill_all(std::chrono::milliseconds limit) {
  for (const auto& session : sessions_.all()) {
    {
      std::lock_guard lock(session->backend_mutex());
      session->backlog().subscription()->reset();
    }
    session->kill_child();
  }
  std::unique_lock lock(readers_mutex_);
  const bool all_ended = reader_finished_.wait_for(lock, limit, [&] {
    for (const Reader& reader : readers_) {
      if (!reader.finished) return false;
    }
    return true;
  });
  join_finished();
  return all_ended;
}

std::size_t PtyRegistry::running_readers() const {
  std::lock_guard lock(readers_mutex_);
  std::size_t running = 0;
  for (const Reader& reader : readers_) running += reader.finished ? 0 : 1;
  return running;
}

void PtyRegistry::join_finished() {
  for (auto it = readers_.begin(); it != readers_.end();) {
    if (!it->finished) {
      ++it;
      continue;
    }
    it->thread.join();
    it = readers_.erase(it);
  }
}

PtyRegistry& pty_sessions() {
  static PtyRegistry* registry = new PtyRegistry();
  return *registry;
}

}  // namespace ombrel::terminal
