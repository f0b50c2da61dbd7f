#pragma once

// The permits every remote scan of the process shares: a remote item holds one from before
// its LSTAT until its listing is complete, so that all scans together never have more than
// 32 such items at the servers. Waiting is a poll, like the scope gate's, so a waiter that
// gives up leaves nothing behind.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>

namespace ombrel::sync {

inline constexpr std::size_t kScanSlotCount = 32;

class ScanSlots {
 public:
  explicit ScanSlots(std::size_t permits) : free_(permits) {}
  bool try_take();
  void give_back() { free_.fetch_add(1); }
  std::size_t free() const { return free_.load(); }

 private:
  std::atomic<std::size_t> free_;
};

// The process-wide slots, made on first use and never closed.
ScanSlots& scan_slots();

class ScanSlotPermit {
 public:
  explicit ScanSlotPermit(ScanSlots& slots) : slots_(&slots) {}
  ScanSlotPermit(ScanSlotPermit&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)) {}
  ScanSlotPermit& operator=(ScanSlotPermit&& other) noexcept {
    if (this != &other) {
      release();
      slots_ = std::exchange(other.slots_, nullptr);
    }
    return *this;
  }
  ~ScanSlotPermit() { release(); }

 private:
  void release() {
    if (slots_ != nullptr) std::exchange(slots_, nullptr)->give_back();
  }

  ScanSlots* slots_;
};

// A permit, or nothing once `give_up` says so while waiting.
asio::awaitable<std::optional<ScanSlotPermit>> take_scan_slot(
    ScanSlots& slots, std::function<bool()> give_up,
    std::chrono::milliseconds poll = std::chrono::milliseconds(2));

}  // namespace ombrel::sync
