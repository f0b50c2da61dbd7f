/*
 * Brings the kept remote inventory up to date from a set of changed paths. IncrementalPass visits
 * the paths in set order and walks each one's prefixes from the top. An ancestor confirmed as a
 * folder, both by the kept inventory and by a stat on the server, goes into checked_. The first
 * prefix that cannot be trusted, or the path itself, is listed again, and that listing replaces
 * the prefix's subtree in the state's inventory and skipped entries. rescanned_ stops a later path
 * from listing a subtree again when it is already covered.
 */
#include "sync/remote_watch/incremental_pass.hpp"

#include <chrono>
#include <utility>

#include "sftp/shared_sftp_session.hpp"
#include "sync/entry_identity.hpp"
#include "sync/remote_watch/watch_pass_support.hpp"
#include "sync/root_scan.hpp"
#include "sync/scan_items.hpp"
#include "sync/sync_cancelled.hpp"

namespace ombrel::sync {
namespace {

// Progress is reported at most once per 100 ms.
constexpr std::chrono::milliseconds kProgressEvery{100};

// Removes `path` and everything below it.
template <class Map>
void erase_subtree(Map& map, const std::string& path) {
  map.erase(path);
  // Every path below sorts between "path/" and "path0" ('0' follows '/').
  map.erase(map.lower_bound(path + "/"), map.lower_bound(path + "0"));
}

class IncrementalPass {
 public:
  IncrementalPass(RemoteWatchState& state, const RemoteWatchPass& pass,
                  std::shared_ptr<const ExclusionMatcher> matcher,
                  std::shared_ptr<sftp::SftpClient> client)
      : state_(state), pass_(pass), matcher_(std::move(matcher)), client_(std::move(client)) {}

  asio::awaitable<Expected<void, AppError>> run(const std::set<std::string>& changed) {
    auto root = co_await stat_remote_entry(*client_, pass_.remote_root);
    if (!root) co_return unexpected(parse_app_error(root.error()));
    // A missing root, or a root that is not a folder, ends the pass before any path is visited.
    if (!*root || (*root)->kind != "dir")
      co_return unexpected(parse_app_error(kRootNotRealDirectory));

    const auto progress = progress_target(pass_);
    // Starting one second back makes the first path report at once.
    auto last_report = WatchClock::now() - std::chrono::seconds(1);
    std::uint64_t index = 0;
    for (const std::string& path : changed) {
      if (progress && WatchClock::now() - last_report >= kProgressEvery) {
        emit_scan_progress(*progress, "remote", index, path);
        last_report = WatchClock::now();
      }
      ++index;
      if (auto visited = co_await visit(path); !visited) co_return visited;
    }
    // The entry limit is checked once, after every listing has been merged.
    if (state_.inventory.size() > kMaxScanEntries)
      co_return unexpected(parse_app_error(kScanLimitExceeded));
    co_return Expected<void, AppError>();
  }

 private:
  // Walks the prefixes of `path` from its top-level component down.
  asio::awaitable<Expected<void, AppError>> visit(const std::string& path) {
    // The loop runs from the first slash on; for "a/b/c" the prefixes are "a", "a/b" and then
    // "a/b/c", where end is npos.
    for (std::size_t end = path.find('/');; end = path.find('/', end + 1)) {
      const bool whole = end == std::string::npos;
      const std::string prefix = whole ? path : path.substr(0, end);
      if (pass_.cancel.stop_requested()) co_return unexpected(sync_cancelled_error());
      // A prefix already listed in this pass covers everything below it.
      if (rescanned_.contains(prefix)) break;
      // A prefix already confirmed as a folder is not stat'ed again. If it is the whole path,
      // nothing more is done for that path.
      if (checked_.contains(prefix)) {
        if (whole) break;
        continue;
      }
      // The changed path itself is always listed unless an earlier listing covered it.
      if (whole) co_return co_await rescan(prefix);
      auto still_dir = co_await still_a_folder(prefix);
      if (!still_dir) co_return unexpected(std::move(still_dir).error());
      // An ancestor that is no longer a folder is listed from there down, and that listing covers
      // the changed path.
      if (!*still_dir) co_return co_await rescan(prefix);
      checked_.insert(prefix);
    }
    co_return Expected<void, AppError>();
  }

  // An ancestor is trusted when the kept inventory and the server both call it a folder.
  asio::awaitable<Expected<bool, AppError>> still_a_folder(const std::string& prefix) {
    const auto kept = state_.inventory.find(prefix);
    // An ancestor missing from the kept inventory, or kept as something other than a folder, fails
    // without a call to the server.
    if (kept == state_.inventory.end() || kept->second.kind != "dir") co_return false;
    auto now = co_await stat_remote_entry(*client_, remote_full_path(pass_.remote_root, prefix));
    if (!now) co_return unexpected(parse_app_error(now.error()));
    // An entry the server does not report counts as not a folder.
    co_return *now && (*now)->kind == "dir";
  }

  asio::awaitable<Expected<void, AppError>> rescan(const std::string& prefix) {
    // Named: g++ 12 copies an aggregate built inside a co_await expression bytewise.
    ScanRequest request{pass_.remote_root, prefix, client_, std::nullopt, pass_.cancel};
    auto listed = co_await scan_sync_root(std::move(request), matcher_);
    if (!listed) co_return unexpected(std::move(listed).error());
    // The old subtree is erased first: merge skips keys that are already present, so stale entries
    // would stay and removed ones would survive.
    erase_subtree(state_.inventory, prefix);
    erase_subtree(state_.skipped, prefix);
    state_.inventory.merge(listed->inventory);
    // Skipped records are keyed by their own path, and a newer record replaces an older one.
    for (PathResult& record : listed->skipped) {
      std::string key = record.path;
      state_.skipped.insert_or_assign(std::move(key), std::move(record));
    }
    rescanned_.insert(prefix);
    co_return Expected<void, AppError>();
  }

  RemoteWatchState& state_;
  const RemoteWatchPass& pass_;
  std::shared_ptr<const ExclusionMatcher> matcher_;
  std::shared_ptr<sftp::SftpClient> client_;
  std::set<std::string> rescanned_;
  std::set<std::string> checked_;
};

}  // namespace

asio::awaitable<Expected<void, AppError>> run_incremental_pass(
    RemoteWatchState& state, const RemoteWatchPass& pass, const std::set<std::string>& changed,
    std::shared_ptr<const ExclusionMatcher> matcher) {
  sftp::SharedSftpSession own(pass.session_id);
  // A shared session given by the pass is used when there is one; otherwise the pass opens its
  // own.
  sftp::SharedSftpSession& session = pass.shared_session ? *pass.shared_session : own;
  auto client = co_await session.client();
  if (!client) co_return unexpected(std::move(client).error());
  IncrementalPass walk(state, pass, std::move(matcher), std::move(*client));
  Expected<void, AppError> outcome = co_await walk.run(changed);
  // The outcome passes through own's finish even when the shared session was the one used.
  co_return own.finish(std::move(outcome));
}

}  // namespace ombrel::sync
