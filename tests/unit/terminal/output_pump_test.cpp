#include "terminal/output_pump.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/app_handle.hpp"
#include "base/queue_main_thread.hpp"
#include "base/runtime.hpp"
#include "terminal/output_backlog.hpp"
#include "tests/support/command_harness.hpp"

namespace ombrel::terminal {
namespace {

using namespace std::chrono_literals;

class PumpTest : public ::testing::Test {
 protected:
  // app_ is given runtime_, main_thread_ and sink_, so those members must be declared before it,
  // as they are below.
  PumpTest()
      : runtime_(RuntimeOptions{.worker_threads = 2, .blocking_threads = 1}),
        app_(runtime_, main_thread_, sink_,
             AppDirectories{.data_dir = "/nonexistent", .log_dir = "/nonexistent"}) {}

  OutputChunk chunk(std::size_t bytes) {
    // Sequences start at 1 by pre-increment; the counter is atomic because chunk() is also called
    // from reader threads.
    return OutputChunk{++next_seq_, std::string(bytes, 'x'), 0};
  }

  // Returns every recorded payload and fails the test if any event carries another name.
  std::vector<Json> events() {
    std::vector<Json> out;
    for (auto& [name, payload] : sink_.events()) {
      EXPECT_EQ(name, "pty://t-1/chunk");
      out.push_back(payload);
    }
    return out;
  }
  std::uint64_t emitted_bytes() {
    std::uint64_t total = 0;
    for (const auto& event : events()) {
      // Each event is an array of chunks, and the lengths of their data strings add up to the
      // bytes emitted.
      for (const auto& c : event) total += c["data"].get_ref<const std::string&>().size();
    }
    return total;
  }
  std::uint64_t last_emitted_seq() {
    auto all = events();
    // The seq of the last chunk in the last event, or 0 before anything was emitted.
    return all.empty() ? 0 : all.back().back()["seq"].get<std::uint64_t>();
  }
  // Waits (up to 10 s) until at least `bytes` were emitted.
  void wait_emitted(std::uint64_t bytes) {
    // At most 1000 polls of 10 ms; on timeout it returns quietly and leaves the check to the
    // caller.
    for (int i = 0; i < 1000 && emitted_bytes() < bytes; ++i) std::this_thread::sleep_for(10ms);
  }
  // Waits until the emitted byte count stops changing for `quiet`.
  std::uint64_t settle(std::chrono::milliseconds quiet = 150ms) {
    // Returns as soon as two readings one quiet period apart match; after 100 periods it gives up
    // and returns the latest count.
    std::uint64_t last = emitted_bytes();
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(quiet);
      const std::uint64_t now = emitted_bytes();
      if (now == last) return now;
      last = now;
    }
    return last;
  }

  Runtime runtime_;
  QueueMainThread main_thread_;
  test::RecordingEventSink sink_;
  AppHandle app_;
  // Only the backlog's subscription is used here; each pump is handed that shared object.
  OutputBacklog backlog_{"t-1"};
  std::atomic<std::uint64_t> next_seq_{0};
};

TEST(OutputSubscription, AcknowledgementRules) {
  OutputSubscription s;
  const std::pair<std::uint64_t, std::uint64_t> batch[] = {{1, 100}, {2, 200}, {3, 300}};
  // Three chunks of 100, 200 and 300 bytes, given as seq and byte-count pairs plus a count.
  s.record_emitted(batch, 3);
  EXPECT_EQ(s.in_flight_bytes(), 0u) << "nothing is counted without a consumer";

  s.subscribe("a");
  // With a consumer the same three chunks put 600 bytes in flight.
  s.record_emitted(batch, 3);
  EXPECT_EQ(s.in_flight_bytes(), 600u);
  // Acknowledging seq 2 releases chunks 1 and 2, 300 bytes, and leaves chunk 3's 300.
  s.ack("a", 2);
  EXPECT_EQ(s.in_flight_bytes(), 300u);
  s.ack("a", 1);  // lower than before: nothing changes
  EXPECT_EQ(s.acked_seq(), 2u);
  EXPECT_EQ(s.in_flight_bytes(), 300u);
  s.ack("b", 99);  // not the consumer
  EXPECT_EQ(s.in_flight_bytes(), 300u);
  // Detaching a name that is not the consumer leaves the consumer in place.
  s.detach("b");
  EXPECT_EQ(s.consumer(), "a");
  s.ack("a", 1000);  // beyond the last emitted seq releases everything
  EXPECT_EQ(s.in_flight_bytes(), 0u);

  const std::pair<std::uint64_t, std::uint64_t> later[] = {{999, 10}, {1001, 20}};
  // After the acknowledgement of 1000, seq 999 is not in flight, so only seq 1001's 20 bytes
  // count.
  s.record_emitted(later, 2);
  EXPECT_EQ(s.in_flight_bytes(), 20u)
      << "chunks at or below the acknowledged seq are not in flight";

  s.subscribe("b");  // replaces a; clears the state
  EXPECT_EQ(s.in_flight_bytes(), 0u);
  EXPECT_EQ(s.acked_seq(), 0u);
  s.record_emitted(batch, 3);
  // After subscribe("b"), acknowledgements from "a" are ignored, so all 600 bytes stay in flight.
  s.ack("a", 3);
  EXPECT_EQ(s.in_flight_bytes(), 600u);
  s.detach("b");
  EXPECT_FALSE(s.consumer());
  // With no consumer, emitting is allowed whatever bytes were recorded.
  EXPECT_TRUE(s.may_emit());
}

TEST_F(PumpTest, BatchesCloseAtTheChunkAndByteBounds) {
  // A long window, so only the bounds (and the channel's closing) end a batch.
  const PumpLimits limits{.batch_window = 10s};
  auto pump = start_output_pump(app_, "pty://t-1/chunk", backlog_.subscription(), limits);
  std::thread reader([&] {
    // 129 one-byte chunks and then three 40,000-byte chunks, all sent before the channel closes.
    for (int i = 0; i < 129; ++i) ASSERT_TRUE(pump->send(chunk(1)));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pump->send(chunk(40'000)));
    pump->close_and_wait();
  });
  reader.join();
  std::vector<std::size_t> sizes;
  std::uint64_t expected_seq = 1;
  for (const auto& event : events()) {
    sizes.push_back(event.size());
    // Seqs must run without a gap from 1 across all events.
    for (const auto& c : event) EXPECT_EQ(c["seq"], expected_seq++);
  }
  // 128 chunks, then the 129th starts a batch that closes once 65,536 bytes are reached.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{128, 3, 1}));
}

TEST_F(PumpTest, ChunksWithinTheWindowShareOneEvent) {
  const PumpLimits limits{.batch_window = 300ms};
  auto pump = start_output_pump(app_, "pty://t-1/chunk", backlog_.subscription(), limits);
  // The three chunks fall inside one 300 ms window and share an event; the 700 ms pause lets that
  // window end, so the fourth chunk goes out alone on close.
  for (int i = 0; i < 3; ++i) pump->send(chunk(5));
  std::this_thread::sleep_for(700ms);
  pump->send(chunk(5));
  pump->close_and_wait();
  const auto all = events();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].size(), 3u);
  EXPECT_EQ(all[1].size(), 1u);
}

TEST_F(PumpTest, WithoutConsumerEverythingFlows) {
  auto pump = start_output_pump(app_, "pty://t-1/chunk", backlog_.subscription());
  // 128 × 8192 = 1,048,576 bytes; with no consumer subscribed, all of it must go out without any
  // acknowledgement.
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(pump->send(chunk(8192)));
  pump->close_and_wait();
  EXPECT_EQ(emitted_bytes(), 128u * 8192u);
}

TEST_F(PumpTest, SilentConsumerStopsThePumpAtTheWindowAndAckReleasesIt) {
  auto pump = start_output_pump(app_, "pty://t-1/chunk", backlog_.subscription());
  // The pump shares this subscription, so subscribing here throttles it.
  backlog_.subscription()->subscribe("view");
  std::atomic<int> sent{0};
  std::thread reader([&] {
    for (int i = 0; i < 200; ++i) {  // 2 MB, far past the window
      if (!pump->send(chunk(10'000))) return;
      ++sent;
    }
  });
  // Emitting should stop near kInFlightLimit. The 70,000 bytes of slack allow one batch, since a
  // batch closes only after it passes 65,536 bytes.
  wait_emitted(kInFlightLimit);
  const std::uint64_t held = settle();
  EXPECT_GE(held, kInFlightLimit);
  EXPECT_LE(held, kInFlightLimit + 70'000) << "at most one batch past the window";
  // Fewer than 60 of the 10,000-byte chunks may be accepted; past the window and the channel's
  // room, send blocks the reader.
  EXPECT_LT(sent.load(), 60) << "the reader blocks once the channel is full";

  // Acknowledging everything emitted frees a whole window, so about one more window's worth should
  // go out.
  backlog_.subscription()->ack("view", last_emitted_seq());
  wait_emitted(held + kInFlightLimit);
  const std::uint64_t after_ack = settle();
  EXPECT_GT(after_ack, held);
  EXPECT_LE(after_ack - held, kInFlightLimit + 70'000);

  backlog_.subscription()->ack("other", 1'000'000);  // not the consumer: still held
  EXPECT_EQ(settle(), after_ack);

  // Exit resets the subscription: the pump drains without limit and the exit comes last.
  backlog_.mark_exited(0);
  // mark_exited clears the consumer, so the reader's remaining sends go through and join returns.
  reader.join();
  pump->close_and_wait();
  EXPECT_EQ(sent.load(), 200);
  EXPECT_EQ(emitted_bytes(), 200u * 10'000u);
}

// The batch held back by a full window goes out from the acknowledging thread before the
// acknowledgement returns; with acknowledgements racing the pump's own emits, every chunk
// still goes out once and in order.
TEST_F(PumpTest, AcknowledgementEmitsTheHeldBatchAtOnceAndKeepsTheOrder) {
  auto pump = start_output_pump(app_, "pty://t-1/chunk", backlog_.subscription());
  backlog_.subscription()->subscribe("view");
  constexpr int kChunks = 400;
  std::thread reader([&] {
    for (int i = 0; i < kChunks; ++i) {
      if (!pump->send(chunk(5'000))) return;
    }
  });
  wait_emitted(kInFlightLimit);
  const std::uint64_t held = settle();
  // The check right after ack relies on the held batch being emitted on this thread before ack
  // returns, not later by the pump.
  backlog_.subscription()->ack("view", last_emitted_seq());
  EXPECT_GT(emitted_bytes(), held) << "the held batch is emitted within the acknowledgement";

  std::atomic<bool> stop{false};
  // Acknowledges the latest emitted seq every 200 µs, racing the pump's own emits.
  std::thread consumer([&] {
    while (!stop) {
      backlog_.subscription()->ack("view", last_emitted_seq());
      std::this_thread::sleep_for(200us);
    }
  });
  wait_emitted(kChunks * 5'000u);
  stop = true;
  consumer.join();
  reader.join();
  pump->close_and_wait();
  std::uint64_t expected_seq = 1;
  // ASSERT stops at the first gap or repeat, so one fault does not produce hundreds of failures.
  for (const auto& event : events()) {
    for (const auto& c : event) ASSERT_EQ(c["seq"], expected_seq++);
  }
  // After the loop expected_seq is one past the last seq, so kChunks + 1 shows all 400 chunks
  // arrived exactly once.
  EXPECT_EQ(expected_seq, kChunks + 1u);
}

TEST_F(PumpTest, RefusedEventNameResetsTheSubscription) {
  // The event name with a space is refused. The pump then resets the subscription, so nothing is
  // recorded and the consumer is cleared.
  auto pump = start_output_pump(app_, "pty://bad id/chunk", backlog_.subscription());
  backlog_.subscription()->subscribe("view");
  pump->send(chunk(3));
  pump->close_and_wait();
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_FALSE(backlog_.subscription()->consumer());
}

TEST_F(PumpTest, TrySendReportsFullAndCallsBackWhenRoomFrees) {
  auto pump = start_output_pump(app_, "pty://t-1/chunk", backlog_.subscription());
  backlog_.subscription()->subscribe("view");
  // Fill the window, then the channel.
  std::atomic<bool> room{false};
  int full = 0;
  // Sends 10,000-byte chunks without blocking until the first kFull. A 20 ms pause after every
  // eighth chunk lets the pump emit and fill the window before the channel fills.
  for (int i = 0; i < 200 && full == 0; ++i) {
    OutputChunk c = chunk(10'000);
    // The callback given with the refused send is the one expected to run once room frees.
    if (pump->try_send(c, [&] { room = true; }) == OutputPump::TrySend::kFull) ++full;
    if (i % 8 == 7) std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(full, 1);
  EXPECT_FALSE(room.load());
  // Detaching the consumer lifts the in-flight cap, so the pump drains the channel and runs the
  // room callback.
  backlog_.subscription()->detach("view");
  for (int i = 0; i < 100 && !room; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(room.load());
  pump->close_and_wait();
  OutputChunk late = chunk(1);
  // Once the pump has ended, try_send reports kEnded and send returns false.
  EXPECT_EQ(pump->try_send(late), OutputPump::TrySend::kEnded);
  EXPECT_FALSE(pump->send(chunk(1)));
}

// The non-blocking close: the callback comes once every chunk sent before it was emitted,
// and at once on a pump that has already ended.
TEST_F(PumpTest, CloseCallsBackAfterTheLastBatch) {
  auto pump = start_output_pump(app_, "pty://t-1/chunk", backlog_.subscription());
  // 40 chunks of 1000 bytes, so the callback should see 40,000 bytes emitted.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(pump->send(chunk(1000)));
  std::atomic<std::uint64_t> emitted_at_callback{0};
  std::atomic<int> calls{0};
  pump->close([&] {
    emitted_at_callback = emitted_bytes();
    ++calls;
  });
  for (int i = 0; i < 500 && calls == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(emitted_at_callback.load(), 40'000u);
  bool again = false;
  // The pump has already ended, so close runs this callback before it returns.
  pump->close([&] { again = true; });
  EXPECT_TRUE(again);
}

}  // namespace
}  // namespace ombrel::terminal
