/*
 * Checks EventBacklog, a FIFO of named JSON events bounded by count and bytes, where an event's
 * size is its name plus its payload. When a push would exceed a bound, waiting events are evicted,
 * progress first, then state, then terminal output. push returns how many it evicted, dropped()
 * keeps the total and clear() resets it.
 */
#include "desktop/event_backlog.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ombrel::desktop {
namespace {

// Pops until empty and returns the names in FIFO order.
std::vector<std::string> drain(EventBacklog& backlog) {
  std::vector<std::string> names;
  while (!backlog.empty()) names.push_back(backlog.pop().name);
  return names;
}

TEST(EventBacklog, KeepsOrderWhileWithinItsLimits) {
  EventBacklog backlog({.max_events = 3, .max_bytes = 100});
  EXPECT_EQ(backlog.push("a", "1"), 0u);
  EXPECT_EQ(backlog.push("b", "22"), 0u);
  // Trace: "a"+"1" is 2 bytes and "b"+"22" is 3, so 5; popping "a" leaves 3.
  EXPECT_EQ(backlog.bytes(), 5u);
  EXPECT_EQ(backlog.pop().payload_json, "1");
  EXPECT_EQ(backlog.bytes(), 3u);
  EXPECT_EQ(backlog.push("c", "3"), 0u);
  EXPECT_EQ(backlog.push("d", "4"), 0u);
  EXPECT_EQ(drain(backlog), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(backlog.bytes(), 0u);
  EXPECT_EQ(backlog.dropped(), 0u);
}

TEST(EventBacklog, DropsProgressFirstThenStateThenTerminalOutput) {
  EventBacklog backlog({.max_events = 4, .max_bytes = 1 << 20});
  for (const char* name :
       {"pty://p/chunk", "ssh://s/status", "transfer://t/progress", "pty://p/exit"}) {
    backlog.push(name, "{}");
  }
  // Full: each new event pushes out one waiting event, the cheapest to lose first.
  EXPECT_EQ(backlog.push("transfer://t/progress", "{}"), 1u);
  // By now the progress event has gone to the new progress push, and this push evicts that newer
  // progress event.
  EXPECT_EQ(backlog.push("x://1", "{}"), 1u);
  EXPECT_EQ(backlog.push("x://2", "{}"), 1u);
  EXPECT_EQ(backlog.push("x://3", "{}"), 1u);
  EXPECT_EQ(backlog.dropped(), 4u);
  // Of the remaining events, status and exit were evicted before the terminal chunk, which
  // survives.
  EXPECT_EQ(drain(backlog), (std::vector<std::string>{"pty://p/chunk", "x://1", "x://2", "x://3"}));

  for (const char* name : {"pty://a/chunk", "pty://b/chunk", "pty://c/chunk", "pty://d/chunk"}) {
    backlog.push(name, "{}");
  }
  backlog.push("pty://e/chunk", "{}");
  // With only chunks waiting, the oldest one, a, is evicted.
  EXPECT_EQ(drain(backlog).front(), "pty://b/chunk");
}

TEST(EventBacklog, BoundsBytesAndStillTakesAnEventLargerThanTheLimit) {
  EventBacklog backlog({.max_events = 100, .max_bytes = 10});
  backlog.push("a", "1234");  // 5 bytes
  backlog.push("b", "1234");
  // Trace: a and b take 5 bytes each (10). c adds 2, giving 12 over the limit of 10, so a is
  // evicted and 7 remain.
  EXPECT_EQ(backlog.push("c", "1"), 1u);  // 12 would exceed 10
  EXPECT_EQ(backlog.bytes(), 7u);
  // "huge" is 54 bytes: both waiting events are evicted and it is still kept, alone, over the
  // limit.
  EXPECT_EQ(backlog.push("huge", std::string(50, 'x')), 2u);
  EXPECT_EQ(backlog.size(), 1u);
  EXPECT_EQ(backlog.pop().name, "huge");

  backlog.clear();
  // clear() also resets the dropped count.
  EXPECT_EQ(backlog.dropped(), 0u);
  EXPECT_TRUE(backlog.empty());
}

}  // namespace
}  // namespace ombrel::desktop
