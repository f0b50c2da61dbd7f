/*
 * Hands out scan permits from one atomic count; take_scan_slot polls try_take on a timer until it
 * wins or give_up says stop.
 */
#include "sync/scan_slots.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace ombrel::sync {

bool ScanSlots::try_take() {
  std::size_t free = free_.load();
  while (free > 0) {
    // On failure compare_exchange_weak reloads `free`, so a lost race retries with the current
    // count, which never goes below zero.
    if (free_.compare_exchange_weak(free, free - 1)) return true;
  }
  return false;
}

ScanSlots& scan_slots() {
  static ScanSlots slots(kScanSlotCount);
  return slots;
}

asio::awaitable<std::optional<ScanSlotPermit>> take_scan_slot(ScanSlots& slots,
                                                              std::function<bool()> give_up,
                                                              std::chrono::milliseconds poll) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!slots.try_take()) {
    if (give_up()) co_return std::nullopt;
    timer.expires_after(poll);
    // as_tuple keeps a timer error from throwing; the loop simply tries again.
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
  co_return ScanSlotPermit(slots);
}

}  // namespace ombrel::sync
