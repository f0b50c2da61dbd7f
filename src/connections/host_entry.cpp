/*
 * Builds a HostEntry's starting state and keeps its set of open host-key prompt keys. A fresh
 * demand wants the file transport only for ids without the quick prefix. The published snapshot
 * starts with both transports offline, and the generation watch starts at 0.
 */
#include "connections/host_entry.hpp"

namespace ombrel::connections {

// Case-sensitive prefix test; the bare id "quick-" counts as quick.
bool is_quick_host(std::string_view host_id) { return host_id.starts_with(kQuickHostPrefix); }

HostDemand::HostDemand(HostProfile given)
    : profile(std::move(given)), file_wanted(!is_quick_host(profile.id)) {}

ConnectionSnapshot initial_connection_snapshot(const std::string& host_id) {
  ConnectionSnapshot snapshot;
  snapshot.hostId = host_id;
  snapshot.terminal = new_session_state(std::nullopt);
  snapshot.file = new_session_state(std::nullopt);
  return snapshot;
}

SessionState new_session_state(const std::optional<std::string>& session_id) {
  if (!session_id) return SessionState{"", "offline", std::nullopt};
  return SessionState{*session_id, "online", std::nullopt};
}

HostEntry::HostEntry(HostProfile profile)
    : demand(profile),
      generation_watch(std::make_shared<ValueWatch<std::uint64_t>>(0)),
      snapshot_watch(std::make_shared<ValueWatch<ConnectionSnapshot>>(
          initial_connection_snapshot(profile.id))),
      wake(std::make_shared<ChangeSignal>()),
      host_id_(profile.id) {}

HostEntry::~HostEntry() {
  // The watches are shared pointers that may outlive the entry, so they are closed here
  // explicitly.
  generation_watch->close();
  snapshot_watch->close();
}

void HostEntry::add_open_prompt(const std::string& key) {
  std::lock_guard lock(prompts_mutex_);
  open_prompts_.insert(key);
}

void HostEntry::remove_open_prompt(const std::string& key) {
  std::lock_guard lock(prompts_mutex_);
  open_prompts_.erase(key);
}

// Copying and clearing happen under one lock, so a key added at the same time lands in this batch
// or stays for the next.
std::vector<std::string> HostEntry::take_open_prompts() {
  std::lock_guard lock(prompts_mutex_);
  std::vector<std::string> keys(open_prompts_.begin(), open_prompts_.end());
  open_prompts_.clear();
  return keys;
}

}  // namespace ombrel::connections
