#pragma once

// State objects registered with the application at set-up and handed to the commands
// that ask for them (the tray's TrayState). A command whose state was never registered
// fails its read with "state not managed".

#include <map>
#include <memory>
#include <mutex>

namespace ombrel::commands {

class ManagedStates {
 public:
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    states_.try_emplace(key<T>(), std::move(state));  // the first registration stays
  }

  template <class T>
  std::shared_ptr<T> find() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(key<T>());
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  // A per-type address; works for types that are only declared here.
  template <class T>
  static const void* key() {
    static const char tag = 0;
    return &tag;
  }

  mutable std::mutex mutex_;
  std::map<const void*, std::shared_ptr<void>> states_;
};

}  // namespace ombrel::commands
