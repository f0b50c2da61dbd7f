/*
 * Reads each completed path of an applied plan again on both sides and writes the baseline only
 * where the copy is confirmed. Both recheck functions walk from the root down one component at a
 * time, with judge deciding after each read: the local one by direct stat, the remote one over
 * SFTP. verify_completed_paths runs both per path and compares the fresh reads with the inventory
 * the plan was decided from.
 */
#include "sync/rule_run/rule_verify.hpp"

#include "sync/entry_identity.hpp"
#include "sync/rule_run/rule_decision.hpp"
#include "sync/sync_cancelled.hpp"

namespace ombrel::sync {
namespace {

// Every leading part of a relative path, shortest first: "a/b/c" gives "a", "a/b", "a/b/c"; an
// empty path gives none.
std::vector<std::string> prefixes(std::string_view relative) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    out.emplace_back(relative.substr(0, slash));
    start = slash + 1;
  }
  return out;
}

bool is_folder(const std::optional<Identity>& entry) { return entry && entry->kind == "dir"; }

// What one component read tells the walk: go on, stop with this answer, or fail.
struct Step {
  bool stop = false;
  // The default Step goes on; its absent answer is never returned.
  Result<std::optional<Identity>> answer = std::optional<Identity>();
};

Step judge(const std::optional<Identity>& now, bool last, const std::string& full) {
  // The last component's read is the answer, present or absent. An ancestor that is gone makes the
  // path absent; an ancestor that is not a folder is an error naming it.
  if (last) return Step{true, now};
  if (!now) return Step{true, std::optional<Identity>()};
  if (!is_folder(now)) {
    return Step{true, unexpected(std::string(kPathChangedDuringSync) + full)};
  }
  return Step{};
}

std::optional<Identity> entry_of(const Inventory* inventory, const std::string& path) {
  const auto found = inventory->find(path);
  if (found == inventory->end()) return std::nullopt;
  return found->second;
}

}  // namespace

Result<std::optional<Identity>> recheck_local_rule_path(const std::string& root,
                                                        std::string_view relative) {
  auto top = stat_local_entry(root);
  if (!top) return unexpected(std::move(top).error());
  // A root that is no longer a folder fails the check rather than reporting the path as absent.
  if (!is_folder(*top)) return unexpected(std::string(kSyncRootChanged) + root);
  const std::vector<std::string> steps = prefixes(relative);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string full = local_full_path(root, steps[i]);
    auto now = stat_local_entry(full);
    if (!now) return unexpected(std::move(now).error());
    Step step = judge(*now, i + 1 == steps.size(), full);
    if (step.stop) return std::move(step.answer);
  }
  // Reached only when `relative` has no components, so the root itself is the answer.
  return *top;
}

asio::awaitable<Result<std::optional<Identity>>> recheck_remote_rule_path(sftp::SftpClient& client,
                                                                          std::string root,
                                                                          std::string relative) {
  auto top = co_await stat_remote_entry(client, root);
  if (!top) co_return unexpected(std::move(top).error());
  if (!is_folder(*top)) co_return unexpected(std::string(kSyncRootChanged) + root);
  const std::vector<std::string> steps = prefixes(relative);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string full = remote_full_path(root, steps[i]);
    auto now = co_await stat_remote_entry(client, full);
    if (!now) co_return unexpected(std::move(now).error());
    Step step = judge(*now, i + 1 == steps.size(), full);
    if (step.stop) co_return std::move(step.answer);
  }
  co_return *top;
}

asio::awaitable<Expected<void, AppError>> verify_completed_paths(VerifyRequest request,
                                                                 sftp::SftpClient& client,
                                                                 RunBaseline& baseline) {
  for (const std::string& path : request.completed) {
    // Checked before every path, so disabling the rule stops verification between paths.
    if (!request.still_enabled()) co_return unexpected(sync_cancelled_error());
    auto local = recheck_local_rule_path(request.local_root, path);
    if (!local) co_return unexpected(parse_app_error(local.error()));
    auto remote = co_await recheck_remote_rule_path(client, request.remote_root, path);
    if (!remote) co_return unexpected(parse_app_error(remote.error()));
    // planned is the source as the decision saw it. A source changed since then, or two sides that
    // now differ, leaves the baseline untouched so the next run decides the path again.
    const std::optional<Identity> planned =
        request.upload ? entry_of(request.local, path) : entry_of(request.remote, path);
    const std::optional<Identity>& source = request.upload ? *local : *remote;
    if (!identity_matches_baseline(planned, source) || !identities_equal(*local, *remote)) {
      continue;
    }
    // Both sides gone, as after a deletion carried across, removes the entry; otherwise the two
    // fresh reads become the new baseline.
    if (!*local && !*remote) {
      baseline.drop(path);
    } else {
      baseline.put(path, Baseline{*local, *remote});
    }
  }
  co_return Expected<void, AppError>{};
}

}  // namespace ombrel::sync
