#pragma once

// The process-wide registry of running plugin sidecars (one per plugin id) and the
// operation that stops one. The sidecar commands and the application's exit share them.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/registry.hpp"
#include "plugins/child_slot.hpp"
#include "plugins/reply_slot.hpp"

namespace ombrel::plugins {

class SidecarHandle {
 public:
  SidecarHandle(pid_t pid, int stdin_fd) : child_(std::make_shared<ChildSlot>(pid)), stdin_fd_(stdin_fd) {}
  ~SidecarHandle() { close_stdin(); }
  SidecarHandle(const SidecarHandle&) = delete;
  SidecarHandle& operator=(const SidecarHandle&) = delete;

  // Shared with the reader thread, which reaps the child when its output ends first.
  const std::shared_ptr<ChildSlot>& child() const { return child_; }

  // Registers a call waiting for the reply with `id`.
  void add_pending(std::uint64_t id, std::shared_ptr<ReplySlot> slot);
  // Removes and returns the waiting call of `id`, if any.
  std::shared_ptr<ReplySlot> take_pending(std::uint64_t id);
  // Closes every waiting call's channel: each one ends as interrupted.
  void fail_pending();

  void close_stdin();

 private:
  std::shared_ptr<ChildSlot> child_;
  std::mutex pending_mutex_;
  std::map<std::uint64_t, std::shared_ptr<ReplySlot>> pending_;
  std::atomic<int> stdin_fd_;
};

using SidecarRegistry = Registry<SidecarHandle>;

// The one registry of the process, created on first use.
SidecarRegistry& sidecar_registry();

// Stops the plugin's sidecar: its entry is removed first, then its waiting calls fail, its
// standard input is closed and the child is killed (unless it already ended) and reaped.
// Never fails; an unknown id changes nothing.
void kill_sidecar(const std::string& plugin_id);

// Stops every sidecar registered when called, one after another.
void stop_all_sidecars();

}  // namespace ombrel::plugins
