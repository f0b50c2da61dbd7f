#pragma once

// The single entry through which the interface reaches the core: admits the call, finds
// its command by exact name, and runs it inline or as a task so that exactly one reply
// goes back.

#include <atomic>
#include <vector>

#include "base/app_handle.hpp"
#include "commands/command_call.hpp"
#include "commands/command_entry.hpp"
#include "commands/managed_state.hpp"

namespace ombrel::commands {

inline constexpr std::string_view kWorkspaceAccessRequired = "workspace access required";
// The reply to a call that arrives once the core has begun to shut down.
inline constexpr std::string_view kShuttingDown = "application is shutting down";

// The text with which the bridge refuses a call that no command took.
std::string command_not_found_text(std::string_view name);

class Dispatcher {
 public:
  Dispatcher(AppHandle& app, std::vector<CommandEntry> table);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Returns whether the call was taken. Taken: its reply has been sent (inline) or is owed
  // by a task that now owns the call, or by the completion a deferred inline body kept. Not taken:
  // no command has that name; the call is released without a reply and the bridge answers with
  // command_not_found_text.
  bool dispatch(CommandCall call);

  // From now on every call is taken and answered with kShuttingDown; tasks already running
  // still reply.
  void stop_accepting() { accepting_ = false; }

  ManagedStates& states() { return states_; }
  const std::vector<CommandEntry>& table() const { return table_; }

 private:
  static bool admitted(const CommandCall& call);

  AppHandle& app_;
  std::atomic<bool> accepting_{true};
  ManagedStates states_;
  std::vector<CommandEntry> table_;
};

}  // namespace ombrel::commands
