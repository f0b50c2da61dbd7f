#pragma once

// The five rule commands. All run on the calling path under the store's lock and answer
// once; none emits an event or waits for a run: they only mark state that a run reads at
// its check points. Each journal write that fails undoes the command's change.

#include <cstdint>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"
#include "sync/rules/rule_work.hpp"
#include "sync/rules/sync_rule_registry.hpp"

namespace ombrel::sync {

inline constexpr std::string_view kTooManySyncRules = "at most 100 sync rules are supported";
inline constexpr std::string_view kPauseBeforeEditing =
    "pause the rule and wait for the current operation before editing";
inline constexpr std::string_view kPauseBeforeDeleting = "pause the rule and wait before deleting";
inline constexpr std::string_view kEnableBeforeScanning = "enable the rule before scanning";

// Every Snapshot in id order, or the load error.
Expected<Json, AppError> list_sync_rules(SyncRuleRegistry& registry);
// Stores the rule; disabling one that runs moves it to "pausing" and, after the lock is
// released, cancels its unfinished transfers.
Expected<void, AppError> save_sync_rule(SyncRuleRegistry& registry, RuleWork& work, Rule rule);
Expected<void, AppError> delete_sync_rule(SyncRuleRegistry& registry, const std::string& rule_id);
// Due at the next pass, with the trigger "requested_scan". `confirmed_deletes`: the user
// lets that run delete up to so many files on a side although it would halt for it.
Expected<void, AppError> scan_sync_rule(SyncRuleRegistry& registry, const std::string& rule_id,
                                        std::optional<std::uint64_t> confirmed_deletes = {});
// Whether remote watching is on after the call; none only reads it.
Expected<bool, AppError> set_sync_remote_watch(SyncRuleRegistry& registry,
                                               std::optional<bool> enabled);

// The commands on the process's registry.
Expected<Json, AppError> sync_rules_list();
Expected<void, AppError> sync_rule_save(AppHandle& app, Rule rule);
Expected<void, AppError> sync_rule_delete(std::string rule_id);
Expected<void, AppError> sync_rule_scan(std::string rule_id,
                                        std::optional<std::uint64_t> confirmed_deletes);
Expected<bool, AppError> sync_remote_watch(std::optional<bool> enabled);

}  // namespace ombrel::sync
