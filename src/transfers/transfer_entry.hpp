#pragma once

// The shared record of one transfer that commands, the scheduler, workers, the ticker and
// the journal writer all read and change. Flags and counters are atomics; every record has
// its own short-held lock. What a worker must keep apart from the entry (the flags, the
// counters, the error, the transfer's definition and the conflict decision slot) sits in one shared cell,
// TransferControl, so that the per-file child entries of a folder upload can hold it.
//
// Lock order: the definition before the presentation and before last_progress; no entry lock is
// held while the registry lock is taken.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "transfers/locked.hpp"
#include "transfers/task_notifier.hpp"
#include "transfers/transfer_progress.hpp"
#include "transfers/transfer_records.hpp"

namespace ombrel::transfers {

struct SpeedSample {
  std::chrono::steady_clock::time_point at;
  std::uint64_t bytes = 0;
  double rate = 0.0;
};

struct ConflictDecisionSlot {
  std::uint64_t request = 0;
  ConflictDecisions decisions;
};

struct TransferControl {
  std::atomic<bool> cancelled{false};
  std::atomic<bool> paused{false};
  std::atomic<std::uint64_t> transferred{0};
  std::atomic<std::uint64_t> total{0};
  std::atomic<bool> done{false};
  Locked<std::optional<std::string>> error;
  Locked<std::optional<TransferSpec>> spec;
  Locked<std::optional<ConflictDecisionSlot>> conflict_decisions;
  // Given once per stored answer; the waiting folder worker wakes at once.
  TaskNotifier conflict_notify;
};

struct TransferEntry {
  std::shared_ptr<TransferControl> control = std::make_shared<TransferControl>();
  Locked<std::string> owner;
  Locked<std::vector<PathResult>> details;
  Locked<SpeedSample> speed;
  std::atomic<std::uint64_t> revision{0};
  std::atomic<std::uint64_t> conflict_request{0};
  std::atomic<std::uint64_t> skipped_symlinks{0};
  Locked<Presentation> presentation;
  Locked<std::optional<TransferProgress>> last_progress;
  Locked<UploadBaselines> upload;
  std::atomic<bool> waiting_for_connection{false};
  std::atomic<bool> queued{false};
  std::atomic<bool> managed{false};
  std::atomic<bool> prepared{false};
  // The claim: true from just before a worker task starts until that task ends; taken only
  // with exchange(true), so that two starters never both win.
  std::atomic<bool> running{false};
  // Given by the runner once it has given the claim back, so that a caller waiting for the
  // run's end (a folder-sync apply) wakes at once instead of at its next poll.
  TaskNotifier claim_released;

  // Short ways to the shared flags and counters.
  std::atomic<bool>& cancelled() const { return control->cancelled; }
  std::atomic<bool>& paused() const { return control->paused; }
  std::atomic<bool>& done() const { return control->done; }
  std::atomic<std::uint64_t>& transferred() const { return control->transferred; }
  std::atomic<std::uint64_t>& total() const { return control->total; }
  Locked<std::optional<std::string>>& error() const { return control->error; }
  Locked<std::optional<TransferSpec>>& spec() const { return control->spec; }
};

using TransferHandle = std::shared_ptr<TransferEntry>;

// A new entry: a fresh owner token, the speed sample taken now, everything else clear.
TransferHandle new_transfer_entry();

// "cancelled" when cancelled, else "paused" when paused; workers call it between steps.
std::optional<std::string> check_transfer_flags(const TransferEntry& entry);

// The entry's durable form, or nothing for an entry without a definition. Takes the definition's lock,
// then the presentation, owner, upload, error and details locks one after another.
std::optional<Task> task_of_entry(const std::string& id, const TransferEntry& entry);

// A new entry filled from a journal task by the restore rules: a cancelled task comes back
// done with the error "cancelled"; one that was neither done nor cancelled waits for its
// connection unless it was paused on purpose.
TransferHandle restore_transfer_entry(const Task& task);

}  // namespace ombrel::transfers
