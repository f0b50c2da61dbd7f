#pragma once

// The process-wide registry of processes that plugins started, and the operation that
// kills one. The process commands and the application's exit share them.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "base/json.hpp"
#include "base/registry.hpp"
#include "base/unique_fd.hpp"
#include "plugins/child_slot.hpp"
#include "plugins/shared_write_end.hpp"

namespace ombrel::plugins {

class PluginProcess {
 public:
  PluginProcess(std::string plugin_id, pid_t pid, int stdin_fd)
      : plugin_id_(std::move(plugin_id)), child_(own_child(pid)), stdin_(stdin_fd) {}
  PluginProcess(const PluginProcess&) = delete;
  PluginProcess& operator=(const PluginProcess&) = delete;

  const std::string& plugin_id() const { return plugin_id_; }
  SharedWriteEnd& stdin_pipe() { return stdin_; }
  void close_stdin() { stdin_.close(); }

  // Whether the program has ended, asked without blocking or reaping; false when the
  // question cannot be answered.
  bool has_ended();

  // Whether the process was ended by a kill; its exit report then says "killed".
  bool killed();

  // Unless the program has already ended, marks it killed, kills its process group and
  // reaps it.
  void kill();

  // The waiter's question, asked once the output has ended: nullopt while the program still
  // runs; else the exit report {code, error}, reaping the program if nobody did.
  std::optional<Json> exit_report();

  // Readable once the program ends (see ChildSlot::exit_watch).
  UniqueFd exit_watch();

 private:
  std::string plugin_id_;
  std::mutex mutex_;
  std::optional<OwnedChild> child_;
  bool killed_ = false;
  SharedWriteEnd stdin_;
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
