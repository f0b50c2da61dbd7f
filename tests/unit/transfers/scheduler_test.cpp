/*
 * Checks the Scheduler's byte pacing under global and per-host rates. It also checks admission by
 * global and per-host counts, path keys and a single preview slot, the host key it derives, and
 * limit validation. A FakeClock records each sleep and lets a test act during it, which is how
 * waits are ended by cancel or pause. The fixture's lookup maps only session s-of-h1 to host h1.
 */
#include "transfers/scheduler.hpp"

#include <gtest/gtest.h>

#include "tests/unit/transfers/transfer_test_support.hpp"

namespace ombrel::transfers {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

struct SchedulerFixture : ::testing::Test {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  Scheduler scheduler{clock, [](const std::string& session) -> std::optional<HostRef> {
                        if (session == "s-of-h1") return HostRef{"h1", "Host 1"};
                        return std::nullopt;
                      }};

  // Makes an entry whose presentation names the host, or none, and optionally gives it preview
  // priority.
  TransferHandle entry_of(std::optional<std::string> host, bool preview = false) {
    auto entry = new_transfer_entry();
    entry->presentation.with([&](Presentation& p) {
      p.host_id = host;
      if (preview) p.priority = TransferPriority::kPreview;
    });
    return entry;
  }
  void limit(Limits limits) { ASSERT_TRUE(scheduler.apply_limits(limits)); }
};

TEST_F(SchedulerFixture, PacingBooksATwentiethOfASecondAtTheLowerRate) {
  struct Case {
    Limits limits;
    std::uint64_t bytes;
    std::chrono::nanoseconds elapsed;
  };
  const Case cases[] = {
      // 65,536 bytes at 1,000,000 B/s: 50,000 bytes (50 ms), then 15,536 (15.536 ms).
      {{8, 4, 1'000'000, 0}, 65'536, 65'536'000ns},
      // Below 20 B/s a quantum is one byte: 3 bytes at 19 B/s take 3/19 s.
      {{8, 4, 19, 0}, 3, std::chrono::nanoseconds(static_cast<std::int64_t>(3e9 / 19))},
      // The lower of the two rates sets the quantum and the longer span the wait.
      {{8, 4, 2'000'000, 1'000'000}, 100'000, 100'000'000ns},
      {{8, 4, 0, 0}, 1'000'000'000, 0ns},
  };
  // Each case's fake time must match within 10 ns, and no single sleep may exceed 50 ms, a
  // twentieth of a second.
  for (const auto& c : cases) {
    ASSERT_TRUE(scheduler.apply_limits(c.limits));
    auto entry = entry_of("h1");
    const auto before = clock->elapsed();
    ASSERT_TRUE(testing::run_to_end(scheduler.pace(*entry, c.bytes)));
    EXPECT_NEAR(static_cast<double>((clock->elapsed() - before).count()),
                static_cast<double>(c.elapsed.count()), 10.0)
        << c.limits.bytes_per_second << " " << c.limits.host_bytes_per_second;
  }
  for (auto sleep : clock->sleeps()) EXPECT_LE(sleep, 50ms);
}

TEST_F(SchedulerFixture, IdleTimeIsNotSavedUpIntoABurst) {
  limit({8, 4, 1'000'000, 0});
  auto entry = entry_of("h1");
  // The first 50,000 bytes take 50 ms. After a second of idleness, 100,000 bytes still take 100 ms
  // at 1,000,000 B/s.
  ASSERT_TRUE(testing::run_to_end(scheduler.pace(*entry, 50'000)));
  clock->advance(1s);  // idle
  const auto before = clock->elapsed();
  ASSERT_TRUE(testing::run_to_end(scheduler.pace(*entry, 100'000)));
  EXPECT_EQ(clock->elapsed() - before, 100ms);
}

TEST_F(SchedulerFixture, PacingStopsForCancelBeforePauseEvenWithoutARate) {
  auto entry = entry_of("h1");
  // Without a rate, pace still checks the flags for a nonzero count, and with both flags set
  // cancel wins.
  EXPECT_TRUE(testing::run_to_end(scheduler.pace(*entry, 0)));
  entry->paused().store(true);
  EXPECT_EQ(testing::run_to_end(scheduler.pace(*entry, 0)).has_value(), true)
      << "0 bytes never look";
  EXPECT_EQ(testing::run_to_end(scheduler.pace(*entry, 1)).error(), "paused");
  entry->cancelled().store(true);
  EXPECT_EQ(testing::run_to_end(scheduler.pace(*entry, 1)).error(), "cancelled");

  limit({8, 4, 10, 0});
  auto slow = entry_of("h1");
  // At 10 B/s five bytes need a sleep, and a pause set during it ends the wait.
  clock->on_sleep([&] { slow->paused().store(true); });
  EXPECT_EQ(testing::run_to_end(scheduler.pace(*slow, 5)).error(), "paused");
}

TEST_F(SchedulerFixture, AdmissionKeepsCountsKeysAndThePreviewSlot) {
  // Global 2 and per host 1; first takes h1's only place, with key host:path.
  limit({2, 1, 0, 0});
  auto first = entry_of("h1");
  auto slot = testing::run_to_end(scheduler.acquire(*first, "/srv/a", true));
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->key, "h1:/srv/a");

  // hostConcurrency 1: a second transfer of h1 waits while one of h2 is admitted.
  auto other_host = entry_of("h2");
  ASSERT_TRUE(testing::run_to_end(scheduler.acquire(*other_host, "/srv/b", true)));
  auto same_host = entry_of("h1");
  int polls = 0;
  // While it waits, same_host is marked queued and polls by sleeping. Cancelling on the third poll
  // ends the wait and clears queued.
  clock->on_sleep([&] {
    EXPECT_TRUE(same_host->queued.load());
    if (++polls == 3) same_host->cancelled().store(true);
  });
  auto waited = testing::run_to_end(scheduler.acquire(*same_host, "/srv/c", true));
  EXPECT_EQ(waited.error(), "cancelled");
  EXPECT_FALSE(same_host->queued.load());
  EXPECT_EQ(polls, 3);
  clock->on_sleep(nullptr);

  // The preview slot runs beside a full house, but not on a key in use, and only once.
  auto preview = entry_of("h1", true);
  // The preview on /srv/a waits because first holds that key, until its sleep hook cancels it.
  auto same_key = testing::run_to_end([&]() -> asio::awaitable<Result<TransferSlot>> {
    clock->on_sleep([&] { preview->cancelled().store(true); });
    co_return co_await scheduler.acquire(*preview, "/srv/a", true);
  }());
  EXPECT_EQ(same_key.error(), "cancelled");
  clock->on_sleep(nullptr);
  auto preview2 = entry_of("h1", true);
  // A preview on a free key is admitted although the global and h1 counts are full, and it does
  // not raise h1's count. A second preview then waits until it is paused.
  auto preview_slot = testing::run_to_end(scheduler.acquire(*preview2, "/srv/p", true));
  ASSERT_TRUE(preview_slot);
  EXPECT_EQ(scheduler.active_count("h1"), 1u) << "a preview slot raises no count";
  auto preview3 = entry_of("h1", true);
  clock->on_sleep([&] { preview3->paused().store(true); });
  EXPECT_EQ(testing::run_to_end(scheduler.acquire(*preview3, "/srv/q", true)).error(), "paused");
  clock->on_sleep(nullptr);

  // The local side's key differs from the remote one of the same path.
  limit({8, 4, 0, 0});
  auto local = entry_of("h1");
  // With false as the last argument, the key is prefixed local: instead of the host.
  auto local_slot = testing::run_to_end(scheduler.acquire(*local, "/srv/a", false));
  ASSERT_TRUE(local_slot);
  EXPECT_EQ(local_slot->key, "local:/srv/a");

  // h1 counts first and local. Releasing first twice still ends at zero, and releasing an unknown
  // host's slot leaves no count.
  EXPECT_EQ(scheduler.active_count("h1"), 2u);
  scheduler.release(*slot);
  scheduler.release(*local_slot);
  scheduler.release(*slot);  // one release too many never goes below zero
  EXPECT_EQ(scheduler.active_count("h1"), 0u);
  scheduler.release(TransferSlot{"never-seen", "never-seen:/x", false});
  EXPECT_EQ(scheduler.active_count("never-seen"), 0u);
}

TEST_F(SchedulerFixture, HostKeyFallsBackToTheSessionsHost) {
  auto entry = new_transfer_entry();
  // With no spec, no host id and no lookup, the key is empty. With a spec, the fixture's lookup
  // supplies host h1.
  EXPECT_EQ(transfer_host_key(*entry, nullptr), "");
  entry->spec().set(testing::upload_spec("s-of-h1", "/a", "/b"));
  auto slot = testing::run_to_end(scheduler.acquire(*entry, "/b", true));
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->key, "h1:/b");
}

TEST_F(SchedulerFixture, LimitsAreCheckedConcurrencyFirst) {
  struct Case {
    Limits limits;
    const char* error;  // nullptr: accepted
  };
  // Concurrency is checked before the rates, so 17 per host with an oversized rate reports
  // concurrency. Each rate may reach 1,000,000,000,000.
  const Case cases[] = {
      {{0, 4, 0, 0}, "concurrency limits must be global 1–32 and per host 1–16"},
      {{33, 4, 0, 0}, "concurrency limits must be global 1–32 and per host 1–16"},
      {{8, 0, 0, 0}, "concurrency limits must be global 1–32 and per host 1–16"},
      {{8, 17, 2'000'000'000'000, 0}, "concurrency limits must be global 1–32 and per host 1–16"},
      {{8, 4, 1'000'000'000'001, 0}, "rate limit is too large"},
      {{8, 4, 0, 1'000'000'000'001}, "rate limit is too large"},
      {{32, 16, 1'000'000'000'000, 1'000'000'000'000}, nullptr},
      {{1, 1, 0, 0}, nullptr},
  };
  for (const auto& c : cases) {
    const Limits before = scheduler.limits();
    auto applied = scheduler.apply_limits(c.limits);
    if (c.error) {
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error(), c.error);
      EXPECT_EQ(scheduler.limits(), before) << "a refused call changes nothing";
    } else {
      EXPECT_TRUE(applied);
      EXPECT_EQ(scheduler.limits(), c.limits);
    }
  }
}

}  // namespace
}  // namespace ombrel::transfers
