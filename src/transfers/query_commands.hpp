#pragma once

// The transfer commands that read the engine or change its limits. The overloads without
// an engine serve the command table with the process's engine.

#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "transfers/transfer_engine.hpp"

namespace ombrel::transfers {

Result<Json> transfers_snapshot_in(TransferEngine& engine);
// {transferred, total, done, paused, error}, or null for an id that is not registered.
Result<Json> transfer_status_in(TransferEngine& engine, const std::string& transfer_id);
Result<Json> transfer_results_in(TransferEngine& engine, const std::string& transfer_id);
// Applies and saves `limits` when given; the limits in force either way.
Result<Json> transfer_limits_in(TransferEngine& engine, const std::optional<Limits>& limits);
// Why the journal cannot be written in this run, or null.
Result<Json> transfers_health_in(TransferEngine& engine);

Result<Json> transfers_snapshot();
Result<Json> transfer_status(std::string transfer_id);
Result<Json> transfer_results(std::string transfer_id);
Result<Json> transfer_limits(std::optional<Limits> limits);
Result<Json> transfers_health();

}  // namespace ombrel::transfers
