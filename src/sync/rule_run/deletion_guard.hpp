#pragma once

// The check a rule run makes of its decision before it applies anything. A run decides
// deletions from its baseline alone, so a source folder that was wiped, emptied or is not
// mounted would have it delete on the other side every file it ever synchronised; so would
// a careless `rm -r *` followed by one new file. Such a run stops with the counts and
// deletes nothing until the user lets one run go on.

#include <cstdint>
#include <optional>
#include <string>

#include "sync/inventory.hpp"
#include "sync/rule_run/rule_decision.hpp"
#include "sync/rules/sync_rule.hpp"

namespace ombrel::sync {

// For each side that would lose files, in apply order (the remote side, then the local
// one): its source side is empty while it would delete anything, or it would delete more
// than half of the files the baseline knows on it (and more than one). None when neither
// holds, or when `confirmed` covers the side's file deletions.
std::optional<std::string> rule_deletion_halt(const RuleDecision& decision, const Inventory& local,
                                              const Inventory& remote, const BaselineMap& baseline,
                                              const std::optional<std::uint64_t>& confirmed);

}  // namespace ombrel::sync
