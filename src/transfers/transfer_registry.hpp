#pragma once

// The map from transfer id to its entry. Its lock is held only to find, insert, remove or
// clone handles; callers then work on the cloned handle.

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/app_error.hpp"
#include "transfers/transfer_entry.hpp"

namespace ombrel::transfers {

using TransferPair = std::pair<std::string, TransferHandle>;

class TransferRegistry {
 public:
  // A new entry under a fresh UUID v4 id.
  TransferPair create();
  void insert(const std::string& id, TransferHandle entry);
  // Inserts only when the id is free; false when it was taken.
  bool insert_new(const std::string& id, TransferHandle entry);
  TransferHandle find(const std::string& id) const;
  // The handle, or "transfer not found: <id>".
  Result<TransferHandle> lookup(const std::string& id) const;
  TransferHandle remove(const std::string& id);
  std::vector<TransferPair> clone_all() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, TransferHandle> entries_;
};

}  // namespace ombrel::transfers
