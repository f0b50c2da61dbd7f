/*
 * Creates transfer entries and converts them to and from their journal task form. task_of_entry
 * snapshots each field of a live entry. restore_transfer_entry applies the restore rules to a
 * fresh entry, whose new owner token is then overwritten by the task's own.
 */
#include "transfers/transfer_entry.hpp"

#include "base/uuid.hpp"

namespace ombrel::transfers {

TransferHandle new_transfer_entry() {
  auto entry = std::make_shared<TransferEntry>();
  entry->owner.set(uuid_v4());
  entry->speed.set(SpeedSample{std::chrono::steady_clock::now(), 0, 0.0});
  return entry;
}

std::optional<std::string> check_transfer_flags(const TransferEntry& entry) {
  // Cancellation is tested first, so an entry that is both cancelled and paused reports
  // "cancelled".
  if (entry.cancelled().load()) return std::string("cancelled");
  if (entry.paused().load()) return std::string("paused");
  return std::nullopt;
}

std::optional<Task> task_of_entry(const std::string& id, const TransferEntry& entry) {
  std::optional<TransferSpec> spec = entry.spec().get();
  if (!spec) return std::nullopt;
  Task task;
  task.id = id;
  task.spec = std::move(*spec);
  task.presentation = entry.presentation.get();
  task.owner = entry.owner.get();
  task.upload = entry.upload.get();
  task.transferred = entry.transferred().load();
  task.total = entry.total().load();
  task.done = entry.done().load();
  task.paused = entry.paused().load();
  task.error = entry.error().get();
  task.prepared = entry.prepared.load();
  task.managed = entry.managed.load();
  task.waiting = entry.waiting_for_connection.load();
  task.cancelled = entry.cancelled().load();
  task.details = entry.details.get();
  return task;
}

TransferHandle restore_transfer_entry(const Task& task) {
  TransferHandle entry = new_transfer_entry();
  entry->spec().set(task.spec);
  entry->presentation.set(task.presentation);
  entry->owner.set(task.owner);
  entry->upload.set(task.upload);
  entry->details.set(task.details);
  entry->transferred().store(task.transferred);
  entry->total().store(task.total);
  entry->done().store(task.done || task.cancelled);
  // Paused survives only when the task was neither waiting nor cancelled; paused=true with
  // waiting=true restores as not paused.
  entry->paused().store(task.paused && !task.waiting && !task.cancelled);
  entry->error().set(task.cancelled ? std::optional<std::string>("cancelled") : task.error);
  entry->prepared.store(task.prepared);
  entry->managed.store(task.managed);
  // The entry waits when it is unfinished and was either waiting or not paused. For example,
  // done=false, paused=false and waiting=false gives true, so an active task resumes by waiting
  // for its connection.
  entry->waiting_for_connection.store(!(task.done || task.cancelled) &&
                                      (task.waiting || !task.paused));
  entry->cancelled().store(task.cancelled);
  return entry;
}

}  // namespace ombrel::transfers
