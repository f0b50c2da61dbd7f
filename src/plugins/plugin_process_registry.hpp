#pragma once

// The process-wide registry of processes that plugins started, and the operation that
// kills one. The process commands and the application's exit share them.

#include <sys/types.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/registry.hpp"

namespace ombrel::plugins {

class PluginProcess {
 public:
  PluginProcess(std::string plugin_id, pid_t pid, int stdin_fd)
      : plugin_id_(std::move(plugin_id)), pid_(pid), stdin_fd_(stdin_fd) {}
  ~PluginProcess() { close_stdin(); }
  PluginProcess(const PluginProcess&) = delete;
  PluginProcess& operator=(const PluginProcess&) = delete;

  const std::string& plugin_id() const { return plugin_id_; }
  void close_stdin();

  // The waiter thread takes the child to reap it when it ends on its own.
  std::optional<pid_t> take_child();
  // Whether the process was ended by a kill; its exit report then says "killed".
  bool killed();

  // Kills the child unless it has already exited, and reaps it; marks the process killed
  // when its child was already taken, still running, or could not be polled.
  void kill();

 private:
  std::string plugin_id_;
  std::mutex mutex_;
  std::optional<pid_t> pid_;
  bool killed_ = false;
  std::atomic<int> stdin_fd_;
};

using PluginProcessRegistry = Registry<PluginProcess>;

// The one registry of the process, created on first use.
PluginProcessRegistry& plugin_process_registry();

// Removes the entry, closes the process's standard input and kills and reaps its child.
// Never fails; an unknown id changes nothing.
void kill_plugin_process(const std::string& proc_id);

// Kills every plugin process registered when called, one after another.
void kill_all_plugin_processes();

}  // namespace ombrel::plugins
