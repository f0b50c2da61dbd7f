/*
 * Implements the sync guard a transfer asks before committing, and the connection manager's rule
 * query. RuleSyncGuard runs the shared flag checks first, then, for a transfer whose spec carries
 * a guard, rechecks the local side on the blocking pool and the remote side through the given
 * client against guard_expectations. Both adapters only forward to SyncRuleRegistry.
 */
#include "sync/rules/sync_guards.hpp"

#include <optional>
#include <string>

#include "sync/entry_identity.hpp"
#include "transfers/local_calls.hpp"

namespace ombrel::sync {
namespace {

class RuleSyncGuard final : public transfers::SyncGuard {
 public:
  explicit RuleSyncGuard(SyncRuleRegistry& registry) : registry_(registry) {}

  asio::awaitable<Expected<void, AppError>> check_sync_guard(const transfers::TransferEntry& entry,
                                                             sftp::SftpClient& client) override {
    if (auto flags = transfers::check_guard_flags(entry, *this); !flags) co_return flags;
    const std::optional<transfers::TransferSpec> spec = entry.spec().get();
    // A transfer without a spec or without a sync guard passes once the flag checks have.
    if (!spec || !spec->sync_guard) co_return Expected<void, AppError>{};
    const transfers::Guard guard = *spec->sync_guard;
    GuardExpectations expected = guard_expectations(guard);

    // The local recheck touches the file system, so it goes to the blocking pool; the captured
    // `guard` and `expected` outlive it because it is awaited here.
    auto local = co_await transfers::on_blocking_pool(
        [&] { return recheck_local_entry(guard.local_root, guard.path, expected.local); });
    if (!local) co_return unexpected(parse_app_error(local.error()));
    auto remote =
        co_await recheck_remote_entry(client, guard.remote_root, guard.path, expected.remote);
    if (!remote) co_return unexpected(parse_app_error(remote.error()));
    co_return Expected<void, AppError>{};
  }

  bool sync_owner_enabled(const std::optional<std::string>& owner) override {
    return registry_.sync_owner_enabled(owner);
  }

 private:
  SyncRuleRegistry& registry_;
};

class RegistryRuleQuery final : public connections::SyncRuleQuery {
 public:
  explicit RegistryRuleQuery(SyncRuleRegistry& registry) : registry_(registry) {}
  bool has_enabled_rule(const std::string& host_id) override {
    return registry_.has_enabled_rule(host_id);
  }

 private:
  SyncRuleRegistry& registry_;
};

}  // namespace

GuardExpectations guard_expectations(const transfers::Guard& guard) {
  GuardExpectations out;
  const Identity folder{"dir", 0, std::nullopt, std::nullopt};
  // Climbs from the parent until parent_path yields empty: for a/b/c this adds a/b and then a,
  // each as a folder on both sides.
  for (std::string_view above = parent_path(guard.path); !above.empty();
       above = parent_path(above)) {
    out.local.insert_or_assign(std::string(above), folder);
    out.remote.insert_or_assign(std::string(above), folder);
  }
  // A side with no recorded identity leaves the path itself out of that side's map.
  if (guard.local) out.local.insert_or_assign(guard.path, *guard.local);
  if (guard.remote) out.remote.insert_or_assign(guard.path, *guard.remote);
  return out;
}

std::shared_ptr<transfers::SyncGuard> make_rule_sync_guard(SyncRuleRegistry& registry) {
  return std::make_shared<RuleSyncGuard>(registry);
}

std::shared_ptr<connections::SyncRuleQuery> make_sync_rule_query(SyncRuleRegistry& registry) {
  return std::make_shared<RegistryRuleQuery>(registry);
}

}  // namespace ombrel::sync
