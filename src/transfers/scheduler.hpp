#pragma once

// The two gates every byte of a transfer passes. Admission: at most globalConcurrency
// transfers in all and hostConcurrency per host, never two on one target key, plus one
// preview slot outside both counts. Pacing: a global and a per-host byte rate, booked a
// twentieth of a second's worth at a time from the current instant, so that idle time is
// never saved up into a burst.
//
// Both gates poll: nothing queues and nothing is woken, so a waiter sees a free slot, a
// pause or a cancel at its next poll. The one mutex is held only for a test-and-update,
// never across a sleep, and the host key is computed before it is taken.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "transfers/transfer_clock.hpp"
#include "transfers/transfer_entry.hpp"

namespace ombrel::transfers {

struct HostRef {
  std::string id;
  std::string name;
};
// The host whose session this is, when a host has it.
using HostOfSession = std::function<std::optional<HostRef>(const std::string& session_id)>;

struct SchedulerTiming {
  std::chrono::milliseconds slot_poll{40};
  std::chrono::milliseconds pace_step{50};
};

struct TransferSlot {
  std::string host;
  std::string key;
  bool preview = false;
};

inline constexpr std::string_view kConcurrencyRangeError =
    "concurrency limits must be global 1–32 and per host 1–16";
inline constexpr std::string_view kRateTooLargeError = "rate limit is too large";

// The presentation's host id, else the host of the transfer's session, else "".
std::string transfer_host_key(const TransferEntry& entry, const HostOfSession& host_of_session);

class Scheduler {
 public:
  Scheduler(std::shared_ptr<TransferClock> clock, HostOfSession host_of_session,
            SchedulerTiming timing = {});

  // A slot for `key_path` on the remote host's side or the local one; "cancelled" or
  // "paused" when the entry stops while it waits.
  asio::awaitable<Result<TransferSlot>> acquire(TransferEntry& entry, std::string key_path,
                                                bool remote_side);
  void release(const TransferSlot& slot);

  // Returns once `bytes` may be written under the rates in force.
  asio::awaitable<Result<void>> pace(TransferEntry& entry, std::uint64_t bytes);

  Limits limits() const;
  Result<void> apply_limits(const Limits& limits);

  // Counts for tests and the health of the gates: admitted transfers of the host.
  std::uint64_t active_count(const std::string& host) const;

 private:
  struct Booking {
    std::uint64_t bytes = 0;
    TransferClock::time_point wait_until;
    bool unlimited = false;
  };
  bool admit_locked(const std::string& host, const std::string& key, bool preview);
  Booking book_locked(const std::string& host, std::uint64_t remaining,
                      TransferClock::time_point now);

  std::shared_ptr<TransferClock> clock_;
  HostOfSession host_of_session_;
  SchedulerTiming timing_;

  mutable std::mutex mutex_;
  std::optional<TransferClock::time_point> global_next_free_;
  std::map<std::string, std::uint64_t> host_active_;
  std::set<std::string> active_keys_;
  std::map<std::string, TransferClock::time_point> host_next_free_;
  Limits limits_;
  bool preview_busy_ = false;
};

}  // namespace ombrel::transfers
