/*
 * Keeps the process-wide table of pty sessions and registers each one as an output backend under
 * the same id, for the terminal_output_ commands. Add also starts the session's reader.
 */
#include "terminal/pty_registry.hpp"

#include "terminal/output_backends.hpp"
#include "terminal/pty_session.hpp"

namespace ombrel::terminal {

void PtyRegistry::add(std::shared_ptr<PtySession> session, std::function<void()> reader) {
  const std::string id = session->id();
  output_backends().add(id, session);
  sessions_.insert(id, std::move(session));
  readers_.start(std::move(reader));
}

std::shared_ptr<PtySession> PtyRegistry::find(std::string_view pty_id) const {
  return sessions_.find(pty_id);
}

std::shared_ptr<PtySession> PtyRegistry::remove(std::string_view pty_id) {
  auto removed = sessions_.remove(pty_id);
  if (removed) output_backends().remove(pty_id);
  return removed;
}

// Each subscription is reset under the backend lock, so a pump holding a batch for a full window
// is woken and may emit it. Then the child is killed, and the readers get up to limit to finish.
bool PtyRegistry::kill_all(std::chrono::milliseconds limit) {
  for (const auto& session : sessions_.all()) {
    {
      std::lock_guard lock(session->backend_mutex());
      session->backlog().subscription()->reset();
    }
    session->kill_child();
  }
  return readers_.wait_all(limit);
}

PtyRegistry& pty_sessions() {
  static PtyRegistry* registry = new PtyRegistry();
  return *registry;
}

}  // namespace ombrel::terminal
