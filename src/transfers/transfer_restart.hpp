#pragma once

// Starting a transfer again from its recorded spec, whichever command first started it:
// the one road of resume, retry and the ticker. Counters, details and upload baselines are
// kept, so the job goes on from where the last run stopped.

#include <string>

#include "base/app_error.hpp"
#include "transfers/start_commands.hpp"

namespace ombrel::transfers {

// Clears the stop flags, claims the entry and starts its `TransferSpec` job; fails without a
// recorded `TransferSpec`, while a worker still holds the claim, or when the journal cannot be
// written (the claim is then given back).
Result<void> restart_recorded_transfer(StartEnv env, const std::string& transfer_id);

}  // namespace ombrel::transfers
