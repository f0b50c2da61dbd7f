#include "plugins/plugin_process_registry.hpp"

#include "plugins/child_slot.hpp"

namespace ombrel::plugins {

void PluginProcess::close_stdin() { close_fd(stdin_fd_.exchange(-1)); }

std::optional<pid_t> PluginProcess::take_child() {
  std::lock_guard lock(mutex_);
  std::optional<pid_t> pid = pid_;
  pid_.reset();
  return pid;
}

bool PluginProcess::killed() {
  std::lock_guard lock(mutex_);
  return killed_;
}

void PluginProcess::kill() {
  std::lock_guard lock(mutex_);
  if (!pid_) {
    killed_ = true;
    return;
  }
  const ExitState state = poll_exit(*pid_);
  if (state == ExitState::kExited) {
    pid_.reset();
    return;
  }
  killed_ = true;
  signal_and_reap(*pid_);
  pid_.reset();
}

PluginProcessRegistry& plugin_process_registry() {
  static PluginProcessRegistry registry;
  return registry;
}

void kill_plugin_process(const std::string& proc_id) {
  std::shared_ptr<PluginProcess> process = plugin_process_registry().remove(proc_id);
  if (!process) return;
  process->close_stdin();
  process->kill();
}

void kill_all_plugin_processes() {
  for (const std::string& id : plugin_process_registry().ids()) kill_plugin_process(id);
}

}  // namespace ombrel::plugins
