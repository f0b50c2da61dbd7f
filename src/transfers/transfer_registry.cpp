/*
 * Keeps transfer handles in a map keyed by id, behind one mutex. Each method holds the lock only
 * for its own map operation and hands out handle copies, so work on an entry happens outside the
 * lock. create draws a UUID v4 id and stores the entry through insert, which overwrites whatever
 * held that id; insert_new refuses an id that is taken.
 */
#include "transfers/transfer_registry.hpp"

#include "base/uuid.hpp"

namespace ombrel::transfers {

TransferPair TransferRegistry::create() {
  TransferPair pair{uuid_v4(), new_transfer_entry()};
  insert(pair.first, pair.second);
  return pair;
}

void TransferRegistry::insert(const std::string& id, TransferHandle entry) {
  // Declared before the lock so the displaced handle is destroyed only after the mutex is
  // unlocked, since locals are destroyed in reverse order.
  TransferHandle replaced;
  std::lock_guard lock(mutex_);
  replaced = std::exchange(entries_[id], std::move(entry));
}

bool TransferRegistry::insert_new(const std::string& id, TransferHandle entry) {
  std::lock_guard lock(mutex_);
  return entries_.emplace(id, std::move(entry)).second;
}

TransferHandle TransferRegistry::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second;
}

Result<TransferHandle> TransferRegistry::lookup(const std::string& id) const {
  TransferHandle entry = find(id);
  if (!entry) return unexpected("transfer not found: " + id);
  return entry;
}

TransferHandle TransferRegistry::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return nullptr;
  TransferHandle removed = std::move(it->second);
  entries_.erase(it);
  return removed;
}

std::vector<TransferPair> TransferRegistry::clone_all() const {
  std::lock_guard lock(mutex_);
  // Copies every (id, handle) pair under the lock, in the unordered map's unspecified order.
  return {entries_.begin(), entries_.end()};
}

}  // namespace ombrel::transfers
