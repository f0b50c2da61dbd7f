#pragma once

// The user's answers to a transfer's conflict questions. A download's "rename" answer is
// turned into a free local name beside the requested one ("stem (n).ext"); the answers are
// recorded in the spec, so that a restart keeps them, and put in the slot the waiting
// worker takes them from.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "base/app_error.hpp"
#include "transfers/transfer_engine.hpp"

namespace ombrel::transfers {

inline constexpr std::string_view kConflictRequestExpired = "conflict request has expired";

// The first "parent/stem (n).ext" with nothing at it (links not followed) and not in
// `taken`; "stat <candidate>: <error>" when a candidate cannot be examined.
Result<std::string> free_local_name(const std::string& requested,
                                    const std::set<std::string>& taken);

// `request` names the question answered; without it the answers go to whatever question
// the transfer asks now.
Result<void> apply_conflict_decisions(TransferEngine& engine, const std::string& transfer_id,
                                      std::optional<std::uint64_t> request,
                                      ConflictDecisions decisions);

Result<void> transfer_resolve_conflicts_in(TransferEngine& engine, const std::string& transfer_id,
                                           std::uint64_t request, ConflictDecisions decisions);

Result<void> transfer_resolve_conflicts(std::string transfer_id, std::uint64_t request,
                                        ConflictDecisions decisions);
Result<void> sftp_download_dir_set_conflicts(std::string transfer_id, ConflictDecisions decisions);

}  // namespace ombrel::transfers
