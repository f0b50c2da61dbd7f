#pragma once

// A rule's own transfers in the engine: one still unfinished holds the rule back, and one
// that finished after its run ended (a restart, a resumed pause) is taken into the baseline
// once both sides show it landed.

#include <string>
#include <string_view>
#include <vector>

#include "sync/inventory.hpp"
#include "sync/rule_run/run_baseline.hpp"
#include "sync/rules/sync_rule.hpp"
#include "transfers/transfer_engine.hpp"

namespace ombrel::sync {

inline constexpr std::string_view kWaitingForRuleTransfer =
    "waiting for a recovered or paused rule transfer; resume or cancel it in the transfer queue";

struct FinishedTransfer {
  transfers::TransferDirection direction = transfers::TransferDirection::kUpload;
  transfers::Guard guard;
};

bool has_unfinished_transfer(transfers::TransferEngine& engine, const std::string& owner);

// Done, not running, without error, and guarding the rule's own roots.
std::vector<FinishedTransfer> finished_rule_transfers(transfers::TransferEngine& engine,
                                                      const std::string& owner, const Rule& rule);

// A path is settled when its source side still is what the transfer guarded and both sides
// now hold the same thing.
void commit_finished_transfers(const std::vector<FinishedTransfer>& finished,
                               const Inventory& local, const Inventory& remote,
                               RunBaseline& baseline);

}  // namespace ombrel::sync
