/*
 * Decides which folder-sync and transfer scopes may be registered together, and keeps the
 * registered ones in an id-keyed map under one mutex. build_transfer_scope normalises both roots
 * so that scope_paths_overlap can compare them as plain strings. acquire tests a new scope against
 * every registered one and inserts it only when none conflicts. The two waiting coroutines retry
 * acquire after each clock sleep until it succeeds or their stop test fires, and the returned id
 * stays registered until it is passed to release.
 */
#include "transfers/sync_scope.hpp"

#include <vector>

#include "base/uuid.hpp"

namespace ombrel::transfers {
namespace {

bool conflicts(const SyncScope& requested, bool requested_exclusive, const SyncScope& registered,
               bool registered_exclusive) {
  // Two shared scopes never conflict; only a pair with at least one exclusive side reaches the
  // path tests.
  if (!requested_exclusive && !registered_exclusive) return false;
  if (scope_paths_overlap(requested.local_root, registered.local_root)) return true;
  // Remote roots matter only on one endpoint: the same session, or host ids that are both present
  // and equal.
  const bool same_endpoint =
      requested.session_id == registered.session_id ||
      (requested.host_id && registered.host_id && *requested.host_id == *registered.host_id);
  return same_endpoint && scope_paths_overlap(requested.remote_root, registered.remote_root);
}

}  // namespace

std::string normalize_slash_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    std::string_view part = path.substr(start, end - start);
    // `..` drops the last kept part and is ignored at the top; empty parts and `.` vanish, so
    // "a//./b/" gives "a/b".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += '/';
    out += parts[i];
  }
  return out;
}

bool scope_paths_overlap(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty() || a == b) return true;
  auto inside = [](std::string_view inner, std::string_view outer) {
    // The character after the prefix must be a slash, so "a/bc" is not inside "a/b" while "a/b/c"
    // is.
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
  };
  return inside(a, b) || inside(b, a);
}

SyncScope build_transfer_scope(std::optional<std::string> host_id, std::string session_id,
                               std::string_view local_path, std::string_view remote_path) {
  return SyncScope{std::move(session_id), normalize_slash_path(local_path),
                   normalize_slash_path(remote_path), std::move(host_id)};
}

// The test and the insert happen under one lock, so two callers never both register conflicting
// scopes.
std::optional<ScopeGuard> ScopeGate::acquire(const SyncScope& scope, bool exclusive) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, registered] : scopes_) {
    if (conflicts(scope, exclusive, registered.scope, registered.exclusive)) return std::nullopt;
  }
  std::string id = uuid_v4();
  scopes_.emplace(id, Registered{scope, exclusive});
  return id;
}

void ScopeGate::release(const ScopeGuard& guard) {
  std::lock_guard lock(mutex_);
  scopes_.erase(guard);
}

std::size_t ScopeGate::registered() const {
  std::lock_guard lock(mutex_);
  return scopes_.size();
}

asio::awaitable<Result<ScopeGuard>> ScopeGate::wait_for_transfer_scope(SyncScope scope,
                                                                       const TransferEntry& entry) {
  while (true) {
    if (auto stopped = check_transfer_flags(entry)) co_return unexpected(std::move(*stopped));
    if (auto guard = acquire(scope, false)) co_return std::move(*guard);
    co_await clock_->sleep_for(poll_);
  }
}

asio::awaitable<Result<ScopeGuard>> ScopeGate::check_sync_scope(
    SyncScope scope, std::shared_ptr<std::atomic<bool>> cancel) {
  while (true) {
    if (cancel && cancel->load()) co_return unexpected(std::string("sftp.sync_cancelled"));
    if (auto guard = acquire(scope, true)) co_return std::move(*guard);
    co_await clock_->sleep_for(poll_);
  }
}

}  // namespace ombrel::transfers
