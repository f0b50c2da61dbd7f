#pragma once

// Every run of a transfer is one task around a job: pass the sync scope gate, run the job,
// map its result onto the entry, give the claim back, publish and write the journal. Jobs
// only move bytes and report progress; none of them sets the entry's final flags.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/event_sink.hpp"
#include "transfers/transfer_engine.hpp"

namespace ombrel::transfers {

inline constexpr std::string_view kPersistenceError = "transfers://persistence-error";

using JobResult = Expected<void, AppError>;
// A job with its own data already bound; run once.
using TransferJob = std::function<asio::awaitable<JobResult>()>;

struct TransferRun {
  std::string id;
  std::optional<std::string> session_id;
  TransferHandle entry;
  bool skip_scope_gate = false;
  TransferJob job;
};

// Returns once the outcome is recorded, published and written.
asio::awaitable<void> run_transfer_task(TransferEngine& engine, EventSink& events, TransferRun run);

// The start of a run for a caller that holds the claim: clear the last run's outcome, fill
// the host from the session, publish, write the journal, and only after that write start
// the task on `executor`. A failed write gives the claim back and is the result. A caller
// that already holds an exclusive scope over the paths (a folder-sync apply) skips the gate.
Result<void> start_claimed_transfer(TransferEngine& engine, EventSink& events,
                                    asio::any_io_executor executor, const std::string& id,
                                    TransferHandle entry, TransferJob job,
                                    bool skip_scope_gate = false);

}  // namespace ombrel::transfers
