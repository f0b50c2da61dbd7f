#pragma once

// The process-wide registry of running plugin sidecars (one per plugin id) and the
// operation that stops one. The sidecar commands and the application's exit share them.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/registry.hpp"
#include "plugins/child_slot.hpp"
#include "plugins/reply_slot.hpp"
#include "plugins/shared_write_end.hpp"

namespace ombrel::plugins {

// The calls waiting for replies, by request id; shared with the sidecar's reader thread.
class PendingReplies {
 public:
  void add(std::uint64_t id, std::shared_ptr<ReplySlot> slot);
  // Removes and returns the waiting call of `id`, if any.
  std::shared_ptr<ReplySlot> take(std::uint64_t id);
  // Closes every waiting call's channel: each one ends as interrupted.
  void fail_all();

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<ReplySlot>> pending_;
};

class SidecarHandle : public std::enable_shared_from_this<SidecarHandle> {
 public:
  SidecarHandle(pid_t pid, int stdin_fd)
      : child_(std::make_shared<ChildSlot>(pid)), stdin_(stdin_fd, WriteMode::kNonBlocking) {}
  SidecarHandle(const SidecarHandle&) = delete;
  SidecarHandle& operator=(const SidecarHandle&) = delete;

  // Shared with the reader thread, which reaps the child when its output ends first.
  const std::shared_ptr<ChildSlot>& child() const { return child_; }

  const std::shared_ptr<PendingReplies>& pending() const { return pending_; }
  void add_pending(std::uint64_t id, std::shared_ptr<ReplySlot> slot) {
    pending_->add(id, std::move(slot));
  }
  void fail_pending() { pending_->fail_all(); }

  SharedWriteEnd& stdin_pipe() { return stdin_; }
  void close_stdin() { stdin_.close(); }

  // The id of the next request; only under the registry lock.
  std::uint64_t take_request_id() { return next_request_id_++; }

 private:
  std::shared_ptr<ChildSlot> child_;
  std::shared_ptr<PendingReplies> pending_ = std::make_shared<PendingReplies>();
  SharedWriteEnd stdin_;
  std::uint64_t next_request_id_ = 1;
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
