#pragma once

// The process-wide registry of running plugin sidecars (one per plugin id) and the
// operation that stops one. The sidecar commands and the application's exit share them.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

#include "base/registry.hpp"
#include "plugins/child_slot.hpp"
#include "plugins/reply_slot.hpp"
#include "plugins/shared_write_end.hpp"

namespace ombrel::plugins {

// The calls waiting for replies, by request id, each with its deadline; shared with the
// sidecar's reader. One timer per sidecar, set for the earliest deadline, expires the calls
// whose time is up: a reply costs no timer of its own.
class PendingReplies : public std::enable_shared_from_this<PendingReplies> {
 public:
  using Clock = std::chrono::steady_clock;

  // `executor` runs the deadline timer; every call of one sidecar passes the same one.
  void add(std::uint64_t id, std::shared_ptr<ReplySlot> slot, Clock::time_point deadline,
           const asio::any_io_executor& executor);
  // Removes and returns the waiting call of `id`, if any.
  std::shared_ptr<ReplySlot> take(std::uint64_t id);
  // Closes every waiting call's slot: each one ends as interrupted.
  void fail_all();

 private:
  struct Entry {
    std::shared_ptr<ReplySlot> slot;
    Clock::time_point deadline;
  };
  // Under the lock: the timer fires at `deadline` unless it is already set earlier.
  void arm(Clock::time_point deadline);
  void sweep();

  std::mutex mutex_;
  std::map<std::uint64_t, Entry> pending_;
  std::optional<asio::steady_timer> timer_;
  std::optional<Clock::time_point> armed_for_;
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
