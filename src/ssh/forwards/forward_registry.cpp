/*
 * Keeps running forwards in a process-wide registry keyed by id and defines the standard forward
 * limits. A listing by session filters a copy of all entries, so callers may remove entries while
 * walking the result.
 */
#include "ssh/forwards/forward_registry.hpp"

#include "base/time_limits.hpp"
#include "ssh/forwards/forward_limits.hpp"

namespace ombrel::ssh {

ForwardLimits ForwardLimits::standard() {
  ForwardLimits limits;
  // Only the three network waits are scaled. The accept pause and the stop polling keep their
  // fixed values.
  for (auto* limit : {&limits.remote_request, &limits.channel_open, &limits.socks_step}) {
    *limit = scaled_limit(*limit);
  }
  return limits;
}

void ForwardRegistry::insert(std::shared_ptr<ForwardEntry> entry) {
  const std::string id = entry->id;
  // Inserting an id that is already present hands back the replaced entry, which is then dropped
  // unused.
  std::shared_ptr<ForwardEntry> replaced = entries_.insert(id, std::move(entry));
}

std::shared_ptr<ForwardEntry> ForwardRegistry::remove(const std::string& id) {
  return entries_.remove(id);
}

std::shared_ptr<ForwardEntry> ForwardRegistry::find(const std::string& id) const {
  return entries_.find(id);
}

std::vector<std::shared_ptr<ForwardEntry>> ForwardRegistry::list(
    const std::optional<std::string>& session_id) const {
  std::vector<std::shared_ptr<ForwardEntry>> found = entries_.all();
  if (session_id) {
    std::erase_if(found, [&](const auto& entry) { return entry->session_id != *session_id; });
  }
  return found;
}

ForwardRegistry& forward_registry() {
  static ForwardRegistry registry;
  return registry;
}

}  // namespace ombrel::ssh
