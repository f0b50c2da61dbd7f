#pragma once

// Keeps folder sync and transfers apart. Folder sync registers exclusive scopes over its
// roots; a transfer registers a shared scope over its own paths while its job runs. An
// exclusive scope excludes every overlapping one; shared scopes never exclude each other.
// Paths are compared lexically after normalisation, the one place where paths are.
//
// Waiters poll: there is no queue, so an exclusive waiter can be overtaken by shared
// scopes registered between its polls. The mutex is held for one test-and-insert or one
// removal only.

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "transfers/transfer_clock.hpp"
#include "transfers/transfer_entry.hpp"

namespace ombrel::transfers {

struct SyncScope {
  std::string session_id;
  std::string local_root;   // normalised
  std::string remote_root;  // normalised
  std::optional<std::string> host_id;
};

// The scope id of a registered scope.
using ScopeGuard = std::string;

// "/home/u/./a/../b/" → "home/u/b"; "/" → ""; "/../x" → "x".
std::string normalize_slash_path(std::string_view path);
// Both normalised: equal, one inside the other, or either the root.
bool scope_paths_overlap(std::string_view a, std::string_view b);

SyncScope build_transfer_scope(std::optional<std::string> host_id, std::string session_id,
                               std::string_view local_path, std::string_view remote_path);

class ScopeGate {
 public:
  explicit ScopeGate(std::shared_ptr<TransferClock> clock,
                     std::chrono::milliseconds poll = std::chrono::milliseconds(40))
      : clock_(std::move(clock)), poll_(poll) {}

  // Never waits but for the mutex; nothing when a registered scope conflicts.
  std::optional<ScopeGuard> acquire(const SyncScope& scope, bool exclusive);
  // An id that is not registered changes nothing.
  void release(const ScopeGuard& guard);

  // A shared scope for a transfer; "cancelled" or "paused" (tested in that order before
  // every attempt) when the entry stops while it waits.
  asio::awaitable<Result<ScopeGuard>> wait_for_transfer_scope(SyncScope scope,
                                                              const TransferEntry& entry);
  // An exclusive scope for a folder-sync operation; sftp.sync_cancelled when its cancel
  // flag is set.
  asio::awaitable<Result<ScopeGuard>> check_sync_scope(SyncScope scope,
                                                       std::shared_ptr<std::atomic<bool>> cancel);

  std::size_t registered() const;

 private:
  struct Registered {
    SyncScope scope;
    bool exclusive = false;
  };

  std::shared_ptr<TransferClock> clock_;
  std::chrono::milliseconds poll_;
  mutable std::mutex mutex_;
  std::map<std::string, Registered> scopes_;
};

}  // namespace ombrel::transfers
