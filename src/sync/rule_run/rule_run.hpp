#pragma once

// One pass of two-way sync for one rule, as a detached task the scheduler starts: both
// inventories brought up to date (incrementally while the watches allow), every path
// decided against the rule's baseline, uploads then downloads applied as plans, what was
// copied read again, and the outcome recorded in the rule store whatever happened.

#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_handle.hpp"
#include "sync/local_watch/local_watch_service.hpp"
#include "sync/rule_run/rule_scheduler.hpp"
#include "sync/rule_run/rule_timing.hpp"
#include "sync/rules/sync_rule_registry.hpp"
#include "transfers/operation_registry.hpp"
#include "transfers/transfer_engine.hpp"

namespace ombrel::sync {

struct RuleRunEnv {
  AppHandle* app = nullptr;
  SyncRuleRegistry* registry = nullptr;
  transfers::TransferEngine* engine = nullptr;
  transfers::OperationRegistry* operations = nullptr;
  std::function<std::optional<std::string>(const std::string& host_id)> session_of_host;
  std::shared_ptr<LocalWatchService> watch_service;  // null: every run scans in full
  RuleTiming timing;
};

asio::awaitable<void> run_sync_rule(RuleRunEnv env, DueRule due);

// The process's scheduler: started once by set-up after the rule journal loaded.
void start_sync_rule_scheduler(AppHandle& app);

}  // namespace ombrel::sync
