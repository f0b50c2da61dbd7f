#pragma once

// A latest-value channel: one writer replaces the value, any number of receivers look at the
// newest one and learn that it changed through their own ChangeSignal. A receiver that was
// away for several changes sees only the last, as with a host's generation or its published
// snapshot, where only the newest counts. Closing (the owner went away) wakes every
// receiver for good.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "connections/change_signal.hpp"

namespace ombrel::connections {

template <class T>
class ValueWatch {
 public:
  explicit ValueWatch(T initial) : value_(std::move(initial)) {}
  ValueWatch(const ValueWatch&) = delete;
  ValueWatch& operator=(const ValueWatch&) = delete;

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // The value and the version it has, read together.
  std::pair<T, std::uint64_t> get_versioned() const {
    std::lock_guard lock(mutex_);
    return {value_, version_};
  }
  std::uint64_t version() const {
    std::lock_guard lock(mutex_);
    return version_;
  }
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  void send(T value) {
    std::vector<std::shared_ptr<ChangeSignal>> live;
    {
      std::lock_guard lock(mutex_);
      value_ = std::move(value);
      ++version_;
      live = live_signals_locked();
    }
    for (auto& signal : live) signal->notify();
  }

  void close() {
    std::vector<std::shared_ptr<ChangeSignal>> live;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      live = live_signals_locked();
      signals_.clear();
    }
    for (auto& signal : live) signal->close();
  }

  // Signals are held weakly: a receiver that went away needs no unsubscribe.
  void subscribe(const std::shared_ptr<ChangeSignal>& signal) {
    {
      std::lock_guard lock(mutex_);
      if (!closed_) {
        static_cast<void>(live_signals_locked());
        signals_.push_back(signal);
        return;
      }
    }
    signal->close();
  }

 private:
  // Also forgets the signals of receivers that are gone.
  std::vector<std::shared_ptr<ChangeSignal>> live_signals_locked() {
    std::vector<std::shared_ptr<ChangeSignal>> live;
    std::erase_if(signals_, [&](const std::weak_ptr<ChangeSignal>& weak) {
      auto signal = weak.lock();
      if (!signal) return true;
      live.push_back(std::move(signal));
      return false;
    });
    return live;
  }

  mutable std::mutex mutex_;
  T value_;
  std::uint64_t version_ = 0;
  bool closed_ = false;
  std::vector<std::weak_ptr<ChangeSignal>> signals_;
};

// One receiver's view of a watch: the version it has seen, and the signal that wakes it.
// Several receivers may share one signal to wait for whichever watch changes first.
template <class T>
class WatchReceiver {
 public:
  WatchReceiver(std::shared_ptr<ValueWatch<T>> watch, std::shared_ptr<ChangeSignal> signal)
      : watch_(std::move(watch)), signal_(std::move(signal)) {
    watch_->subscribe(signal_);
    seen_ = watch_->version();
  }

  // The newest value, now counted as seen.
  T borrow_and_mark_seen() {
    auto [value, version] = watch_->get_versioned();
    seen_ = version;
    return value;
  }
  T get() const { return watch_->get(); }
  void mark_seen() { seen_ = watch_->version(); }
  bool has_changed() const { return watch_->version() != seen_; }
  bool closed() const { return watch_->closed(); }
  const std::shared_ptr<ChangeSignal>& signal() const { return signal_; }

 private:
  std::shared_ptr<ValueWatch<T>> watch_;
  std::shared_ptr<ChangeSignal> signal_;
  std::uint64_t seen_ = 0;
};

}  // namespace ombrel::connections
