#pragma once

// A process-wide map from a text id to a shared record. Its lock is held only to find,
// insert or remove an entry and clone the shared handle out; work on the record happens
// after the lock is released.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ombrel::terminal {

template <class T>
class Registry {
 public:
  std::shared_ptr<T> find(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second;
  }

  // Replaces an entry with the same id; the replaced record is released outside the lock.
  void insert(const std::string& id, std::shared_ptr<T> record) {
    std::shared_ptr<T> replaced;
    std::lock_guard lock(mutex_);
    auto& slot = entries_[id];
    replaced = std::move(slot);
    slot = std::move(record);
  }

  // The removed record, or null when the id was not registered.
  std::shared_ptr<T> remove(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return nullptr;
    auto record = std::move(it->second);
    entries_.erase(it);
    return record;
  }

  std::vector<std::shared_ptr<T>> all() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<T>> records;
    records.reserve(entries_.size());
    for (const auto& [id, record] : entries_) records.push_back(record);
    return records;
  }

  // Runs `fn(record)` on the record with that id while the registry lock is still held;
  // for the one place that must take a record's lock inside the registry lock.
  template <class Fn>
  bool with_locked(const std::string& id, Fn&& fn) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    fn(*it->second);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<T>> entries_;
};

}  // namespace ombrel::terminal
