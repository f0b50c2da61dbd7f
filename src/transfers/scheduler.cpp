/*
 * Implements the admission and pacing gates. acquire computes a slot's host and key, then polls
 * admit_locked under the mutex until it admits or the entry is stopped; release undoes what
 * admit_locked counted. pace splits a write into quanta booked by book_locked, which moves each
 * gate's next-free time forward. It then sleeps in short steps until each booking's time has come.
 * apply_limits checks the ranges, replaces the limits and forgets pending bookings.
 */
#include "transfers/scheduler.hpp"

#include <algorithm>

namespace ombrel::transfers {
namespace {

constexpr std::uint64_t kMaxRate = 1'000'000'000'000;

std::chrono::nanoseconds seconds_for(std::uint64_t bytes, std::uint64_t rate) {
  // A zero rate means that gate is off, so it adds no wait.
  if (rate == 0) return std::chrono::nanoseconds(0);
  // For example, 50,000 bytes at 1,000,000 bytes per second gives 0.05 s, which is 50,000,000 ns.
  const double seconds = static_cast<double>(bytes) / static_cast<double>(rate);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}

}  // namespace

std::string transfer_host_key(const TransferEntry& entry, const HostOfSession& host_of_session) {
  // A host id on the presentation wins over looking up the session's host.
  if (auto host = entry.presentation.get().host_id) return *host;
  std::optional<std::string> session =
      entry.spec().with([](const std::optional<TransferSpec>& spec) -> std::optional<std::string> {
        if (!spec) return std::nullopt;
        return spec->session_id;
      });
  if (session && host_of_session) {
    if (auto host = host_of_session(*session)) return host->id;
  }
  // Transfers without a known host all share the "" key, and so one host's concurrency count.
  return "";
}

Scheduler::Scheduler(std::shared_ptr<TransferClock> clock, HostOfSession host_of_session,
                     SchedulerTiming timing)
    : clock_(std::move(clock)), host_of_session_(std::move(host_of_session)), timing_(timing) {}

bool Scheduler::admit_locked(const std::string& host, const std::string& key, bool preview) {
  if (preview) {
    if (preview_busy_) return false;
  } else {
    std::uint64_t total = 0;
    // The global count is summed over all hosts on each call, not stored.
    for (const auto& [name, count] : host_active_) total += count;
    auto it = host_active_.find(host);
    const std::uint64_t of_host = it == host_active_.end() ? 0 : it->second;
    // With global 4 and per host 2, and host a at 2 and b at 1, a new transfer on a is refused
    // (of_host 2), while one on b is admitted (total 3).
    if (total >= limits_.global_concurrency || of_host >= limits_.host_concurrency) return false;
  }
  // This is checked before any update, so a refusal changes nothing.
  if (active_keys_.contains(key)) return false;
  // A preview holds the one preview slot and its key, but no host or global count.
  if (preview) {
    preview_busy_ = true;
  } else {
    ++host_active_[host];
  }
  active_keys_.insert(key);
  return true;
}

asio::awaitable<Result<TransferSlot>> Scheduler::acquire(TransferEntry& entry, std::string key_path,
                                                         bool remote_side) {
  TransferSlot slot;
  slot.host = transfer_host_key(entry, host_of_session_);
  slot.preview = entry.presentation.get().priority == TransferPriority::kPreview;
  // Remote keys are prefixed with the host and local ones with "local", so the same path on two
  // hosts does not conflict but the same local file does.
  slot.key = (remote_side ? slot.host : std::string("local")) + ":" + key_path;
  // The queued flag stays set for the whole wait and is cleared on both exits.
  entry.queued.store(true);
  while (true) {
    if (auto stopped = check_transfer_flags(entry)) {
      entry.queued.store(false);
      co_return unexpected(std::move(*stopped));
    }
    bool admitted;
    {
      std::lock_guard lock(mutex_);
      admitted = admit_locked(slot.host, slot.key, slot.preview);
    }
    if (admitted) {
      entry.queued.store(false);
      co_return slot;
    }
    // The mutex is already released here, so other acquires and releases proceed during the sleep.
    co_await clock_->sleep_for(timing_.slot_poll);
  }
}

void Scheduler::release(const TransferSlot& slot) {
  std::lock_guard lock(mutex_);
  if (slot.preview) {
    preview_busy_ = false;
  } else if (auto it = host_active_.find(slot.host); it != host_active_.end() && it->second > 0) {
    --it->second;
  }
  active_keys_.erase(slot.key);
}

Scheduler::Booking Scheduler::book_locked(const std::string& host, std::uint64_t remaining,
                                          TransferClock::time_point now) {
  const std::uint64_t global = limits_.bytes_per_second;
  const std::uint64_t per_host = limits_.host_bytes_per_second;
  // With both rates off, the booking is unlimited and pace returns at once for the whole write.
  if (global == 0 && per_host == 0) return Booking{0, now, true};
  TransferClock::time_point start = now;
  if (global != 0 && global_next_free_) start = std::max(start, *global_next_free_);
  if (per_host != 0) {
    if (auto it = host_next_free_.find(host); it != host_next_free_.end())
      start = std::max(start, it->second);
  }
  // While a gate is booked into the future, nothing is booked. The caller waits until `start` and
  // books again, so bytes are counted from the moment they may go.
  if (start > now) return Booking{0, start, false};
  const std::uint64_t lower = global == 0     ? per_host
                              : per_host == 0 ? global
                                              : std::min(global, per_host);
  // A twentieth of the lower rate, at least 1, capped by what remains: global 1,000,000 and per
  // host 400,000 give 20,000 bytes.
  const std::uint64_t quantum = std::min(remaining, std::max<std::uint64_t>(1, lower / 20));
  const auto global_span = seconds_for(quantum, global);
  const auto host_span = seconds_for(quantum, per_host);
  // Next-free is set from now, not from the previous next-free, so earlier idle time is not
  // credited.
  if (global != 0) global_next_free_ = now + global_span;
  if (per_host != 0) host_next_free_[host] = now + host_span;
  // The caller waits for the slower gate: 20,000 bytes take 20 ms globally and 50 ms per host, so
  // the wait is 50 ms.
  return Booking{quantum, now + std::max(global_span, host_span), false};
}

asio::awaitable<Result<void>> Scheduler::pace(TransferEntry& entry, std::uint64_t bytes) {
  if (bytes == 0) co_return Result<void>{};
  const std::string host = transfer_host_key(entry, host_of_session_);
  std::uint64_t remaining = bytes;
  while (remaining > 0) {
    if (auto stopped = check_transfer_flags(entry)) co_return unexpected(std::move(*stopped));
    Booking booking;
    {
      std::lock_guard lock(mutex_);
      booking = book_locked(host, remaining, clock_->now());
    }
    // Unlimited covers every remaining byte at once.
    if (booking.unlimited) co_return Result<void>{};
    remaining -= booking.bytes;
    // Sleeps in steps of at most pace_step so that a pause or cancel is noticed within one step.
    while (true) {
      const auto now = clock_->now();
      if (now >= booking.wait_until) break;
      if (auto stopped = check_transfer_flags(entry)) co_return unexpected(std::move(*stopped));
      co_await clock_->sleep_for(
          std::min<std::chrono::nanoseconds>(booking.wait_until - now, timing_.pace_step));
    }
  }
  co_return Result<void>{};
}

Limits Scheduler::limits() const {
  std::lock_guard lock(mutex_);
  return limits_;
}

Result<void> Scheduler::apply_limits(const Limits& limits) {
  // The bounds are the ones named in kConcurrencyRangeError.
  if (limits.global_concurrency < 1 || limits.global_concurrency > 32 ||
      limits.host_concurrency < 1 || limits.host_concurrency > 16) {
    return unexpected(std::string(kConcurrencyRangeError));
  }
  if (limits.bytes_per_second > kMaxRate || limits.host_bytes_per_second > kMaxRate) {
    return unexpected(std::string(kRateTooLargeError));
  }
  std::lock_guard lock(mutex_);
  limits_ = limits;
  // New bookings start from now under the new rates; waits already computed run out as they were.
  global_next_free_.reset();
  host_next_free_.clear();
  return {};
}

std::uint64_t Scheduler::active_count(const std::string& host) const {
  std::lock_guard lock(mutex_);
  auto it = host_active_.find(host);
  return it == host_active_.end() ? 0 : it->second;
}

}  // namespace ombrel::transfers
