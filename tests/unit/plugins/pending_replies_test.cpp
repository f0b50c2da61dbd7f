/*
 * Drives PendingReplies and ReplySlot on one io_context. Each call registers a slot with a
 * deadline, and a detached coroutine awaits that slot's outcome. The test then checks whether a
 * reply, a timeout or a close ended each wait, and when. A second test checks that a slot
 * fulfilled from a handler resumes its waiter before that handler's next statement, and that a
 * later close leaves the first outcome in place.
 */
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "plugins/reply_slot.hpp"
#include "plugins/sidecar_registry.hpp"

namespace ombrel::plugins {
namespace {

using Clock = PendingReplies::Clock;
using std::chrono::milliseconds;

// One wait's result: how it ended, the reply it received, and the moment the coroutine resumed,
// which is used to order the two timeouts.
struct Ended {
  ReplyWait outcome;
  Json reply;
  Clock::time_point at;
};

// Starts a call's wait on `slot`; its outcome lands in `ended`.
void wait_on(asio::io_context& io, std::shared_ptr<ReplySlot> slot, std::optional<Ended>& ended) {
  auto wait = [slot, &ended]() -> asio::awaitable<void> {
    Json reply;
    const ReplyWait outcome = co_await slot->wait(reply);
    ended = Ended{outcome, std::move(reply), Clock::now()};
  };
  asio::co_spawn(io, wait, asio::detached);
}

// Id 2 is added after id 1 but must time out first, so deadlines are served in time order, not in
// the order they were added.
TEST(PendingReplies, EachCallEndsAtItsOwnDeadlineUnlessARepliedOrAKillEndsItFirst) {
  asio::io_context io;
  auto pending = std::make_shared<PendingReplies>();
  const Clock::time_point start = Clock::now();
  // Added in this order on purpose: the second deadline comes before the first one's.
  const std::map<std::uint64_t, milliseconds> limits = {
      {1, milliseconds(400)}, {2, milliseconds(40)}, {3, milliseconds(40)}, {4, std::chrono::hours(1)}};
  std::map<std::uint64_t, std::optional<Ended>> ended;
  for (const auto& [id, limit] : limits) {
    auto slot = std::make_shared<ReplySlot>();
    pending->add(id, slot, start + limit, io.get_executor());
    wait_on(io, slot, ended[id]);
  }
  // Id 3 is fulfilled straight away, so it ends as replied well before its 40 ms deadline.
  pending->take(3)->fulfil(Json{{"id", 3}, {"result", "ok"}});
  // The sidecar is stopped once both limits have passed; only the hour-long call is left.
  asio::steady_timer kill(io, milliseconds(700));
  // At 700 ms, past both timeouts, fail_all is the only thing that can end id 4, whose deadline is
  // an hour away; it ends as closed.
  kill.async_wait([&](const asio::error_code&) { pending->fail_all(); });
  io.run();

  ASSERT_TRUE(ended[1] && ended[2] && ended[3] && ended[4]);
  EXPECT_EQ(ended[3]->outcome, ReplyWait::kReplied);
  EXPECT_EQ(ended[3]->reply, (Json{{"id", 3}, {"result", "ok"}}));
  EXPECT_EQ(ended[2]->outcome, ReplyWait::kTimedOut);
  EXPECT_GE(ended[2]->at - start, milliseconds(40));
  EXPECT_LT(ended[2]->at, ended[1]->at);
  EXPECT_EQ(ended[1]->outcome, ReplyWait::kTimedOut);
  EXPECT_GE(ended[1]->at - start, milliseconds(400));
  EXPECT_EQ(ended[4]->outcome, ReplyWait::kClosed);
  // By the end, ids 1, 2 and 4 are no longer in the table: take finds none of them.
  for (std::uint64_t id : {1, 2, 4}) EXPECT_EQ(pending->take(id), nullptr) << id;
}

TEST(ReplySlot, AReplyOnAWorkerResumesTheCallBeforeTheReaderGoesOn) {
  asio::io_context io;
  auto slot = std::make_shared<ReplySlot>();
  std::optional<Ended> ended;
  wait_on(io, slot, ended);
  bool resumed_in_place = false;
  // The post is queued after the spawn, so the coroutine is already suspended in wait; ended is
  // set on the next line only if fulfil resumes it synchronously.
  asio::post(io, [&] {
    slot->fulfil(Json("late"));
    resumed_in_place = ended.has_value();
    slot->close();  // the first outcome stays
  });
  io.run();
  EXPECT_TRUE(resumed_in_place);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->outcome, ReplyWait::kReplied);
  EXPECT_EQ(ended->reply, Json("late"));
}

}  // namespace
}  // namespace ombrel::plugins
