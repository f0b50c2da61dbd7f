#pragma once

// A process-wide map of long-lived objects of one kind, keyed by their string id. Its lock
// is held only to find, insert or remove an entry and to copy out the shared handle; callers
// then work on the object under its own lock, never under this one.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

template <class T>
class Registry {
 public:
  // Stores `value` under `id`; returns the entry it replaced, if any, for the caller to
  // release outside the lock.
  std::shared_ptr<T> insert(const std::string& id, std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    auto& slot = entries_[id];
    std::shared_ptr<T> replaced = std::move(slot);
    slot = std::move(value);
    return replaced;
  }

  std::shared_ptr<T> find(std::string_view id) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second;
  }

  std::shared_ptr<T> remove(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return nullptr;
    std::shared_ptr<T> removed = std::move(it->second);
    entries_.erase(it);
    return removed;
  }

  // The ids present now, in id order.
  std::vector<std::string> ids() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    ids.reserve(entries_.size());
    for (const auto& entry : entries_) ids.push_back(entry.first);
    return ids;
  }

  // The handles present now, in id order.
  std::vector<std::shared_ptr<T>> all() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<T>> values;
    values.reserve(entries_.size());
    for (const auto& entry : entries_) values.push_back(entry.second);
    return values;
  }

  // Runs `fn(object)` on the entry with that id while the registry lock is still held; only
  // for the rare place that must take an object's lock inside the registry lock.
  template <class Fn>
  bool with_locked(std::string_view id, Fn&& fn) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    fn(*it->second);
    return true;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<T>, std::less<>> entries_;
};

}  // namespace ombrel
