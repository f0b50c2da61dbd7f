/*
 * Tracks one program that a plugin started, and holds the process-wide registry of such programs.
 * The child handle is guarded by a mutex and dropped once the child is reaped. killed_ records
 * whether the end came from kill, so kill and exit_report give the same outcome whichever of them
 * runs first. kill_plugin_process removes the entry before it closes standard input and kills, so
 * later lookups by that id find nothing.
 */
#include "plugins/plugin_process_registry.hpp"

namespace ombrel::plugins {
namespace {

Json exit_json(Json code, Json error) {
  Json report = Json::object();
  report["code"] = std::move(code);
  report["error"] = std::move(error);
  return report;
}

}  // namespace

bool PluginProcess::has_ended() {
  std::lock_guard lock(mutex_);
  return !child_ || peek_exit(*child_) == ExitState::kExited;
}

bool PluginProcess::killed() {
  std::lock_guard lock(mutex_);
  return killed_;
}

void PluginProcess::kill() {
  std::lock_guard lock(mutex_);
  // Already reaped by the waiter, or ended on its own: the report tells the real outcome.
  if (!child_ || peek_exit(*child_) == ExitState::kExited) return;
  killed_ = true;
  kill_and_reap(*child_);
  child_.reset();
}

std::optional<Json> PluginProcess::exit_report() {
  std::lock_guard lock(mutex_);
  // This is chosen before child_ is examined. When the child is gone or its state cannot be read,
  // the error is "killed" if kill ran and "process handle lost" otherwise.
  const Json lost = killed_ ? "killed" : "process handle lost";
  if (!child_) return exit_json(nullptr, lost);
  switch (peek_exit(*child_)) {
    case ExitState::kRunning:
      return std::nullopt;
    case ExitState::kUnknown:
      child_.reset();
      return exit_json(nullptr, lost);
    case ExitState::kExited:
      break;
  }
  const std::optional<siginfo_t> info = reap(*child_);
  child_.reset();
  if (!info) return exit_json(nullptr, lost);
  if (killed_) return exit_json(nullptr, "killed");
  // Only a normal exit carries a code, which is then si_status; a death by signal reports a null
  // code.
  if (info->si_code == CLD_EXITED) return exit_json(info->si_status, nullptr);
  return exit_json(nullptr, "terminated by signal");
}

UniqueFd PluginProcess::exit_watch() {
  std::lock_guard lock(mutex_);
  return child_ ? exit_watch_of(*child_) : UniqueFd();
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
  // Each id goes through kill_plugin_process, whose null check skips an id that was already
  // removed between listing and killing.
  for (const std::string& id : plugin_process_registry().ids()) kill_plugin_process(id);
}

}  // namespace ombrel::plugins
