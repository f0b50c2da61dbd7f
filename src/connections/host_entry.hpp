#pragma once

// One SSH host the interface has mentioned: what is wanted of it (the demand, behind its
// lock), what is live (the published snapshot), and the two counters that drive its
// supervisor: the generation (tear down and rebuild) and the request (look again).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "connections/change_signal.hpp"
#include "connections/host_profile.hpp"
#include "connections/published_state.hpp"
#include "connections/value_watch.hpp"

namespace ombrel::connections {

inline constexpr std::string_view kQuickHostPrefix = "quick-";
bool is_quick_host(std::string_view host_id);

struct HostDemand {
  HostProfile profile;
  std::map<std::string, PaneSpec> panes;                        // pane id -> spec
  std::map<std::string, ForwardSpec> wanted_forwards;           // forward key -> spec
  std::map<std::string, std::string> forward_rules;             // forward key -> rule id
  std::map<std::string, std::vector<std::string>> forward_ids;  // forward key -> ids
  std::uint64_t generation = 0;
  std::uint64_t request = 1;
  bool terminal_wanted = true;
  bool file_wanted = true;
  bool profile_removed = false;
  bool quick_host_removed = false;

  explicit HostDemand(HostProfile given);
  bool& wanted(SessionOwner owner) {
    return owner == SessionOwner::kTerminal ? terminal_wanted : file_wanted;
  }
};

// `hostId` = the id, counters 0, both transports offline, nothing else.
ConnectionSnapshot initial_connection_snapshot(const std::string& host_id);
// Online with the id, or offline with the empty id; no error either way.
SessionState new_session_state(const std::optional<std::string>& session_id);

class HostEntry {
 public:
  explicit HostEntry(HostProfile profile);
  // Receivers of both watches learn that the entry is gone.
  ~HostEntry();
  HostEntry(const HostEntry&) = delete;
  HostEntry& operator=(const HostEntry&) = delete;

  const std::string& host_id() const { return host_id_; }

  std::mutex demand_mutex;
  HostDemand demand;  // guarded by demand_mutex

  const std::shared_ptr<ValueWatch<std::uint64_t>> generation_watch;
  const std::shared_ptr<ValueWatch<ConnectionSnapshot>> snapshot_watch;
  // The supervisor's wake-up; a wake given while it is busy is kept.
  const std::shared_ptr<ChangeSignal> wake;

  // Request keys of the host-key prompts this host's connects have open.
  void add_open_prompt(const std::string& key);
  void remove_open_prompt(const std::string& key);
  std::vector<std::string> take_open_prompts();

  // Set once the supervisor and monitor run; an entry made before the application handle
  // was stored has neither until the handle comes.
  std::atomic<bool> tasks_started{false};

 private:
  const std::string host_id_;
  std::mutex prompts_mutex_;
  std::set<std::string> open_prompts_;
};

}  // namespace ombrel::connections
