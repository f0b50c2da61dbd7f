/*
 * Checks two channel-capacity rules: effective_channel_limit, which for a primary session keeps
 * two channels free but never returns less than one, and learn_channel_capacity, which takes a
 * refusal's open-channel count as the learned limit and lowers each pooled session to it. Both
 * tests build their ConnectionRuntime state by hand and check the result after each call.
 */
#include "connections/pane_step.hpp"

#include <gtest/gtest.h>

namespace ombrel::connections {
namespace {

TEST(PaneStepTest, ThePrimarySessionKeepsTwoChannelsFreeButTakesAtLeastOneShell) {
  struct Case {
    std::uint64_t limit;
    std::uint64_t primary;
  };
  // Each pair is the configured limit and the expected primary value: 8 gives 8 - 2 = 6, while 2
  // and 3 both give 1, and 1 also gives 1 instead of going below one.
  const Case cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 6}, {256, 254}};
  for (const Case& c : cases) {
    EXPECT_EQ(effective_channel_limit(c.limit, true), c.primary) << c.limit;
    EXPECT_EQ(effective_channel_limit(c.limit, false), c.limit) << c.limit;
  }
}

TEST(PaneStepTest, ARefusalLowersTheLearnedLimitAndEveryPooledSessionButNeverRaisesThem) {
  ConnectionRuntime runtime;
  runtime.pool = {PoolEntry{"a", std::nullopt, 8}, PoolEntry{"b", std::nullopt, 2}};
  // With a configured limit of 8 and a refusal at 3 open channels, the learned limit becomes 3.
  // Entry "a" drops from 8 to 3, but "b" stays at 2, so each pooled limit is cut down to the
  // learned one and never raised.
  learn_channel_capacity(runtime, 8, 3);
  EXPECT_EQ(runtime.learned_channel_limit, 3u);
  EXPECT_EQ(runtime.pool[0].channel_limit, 3u);
  EXPECT_EQ(runtime.pool[1].channel_limit, 2u);

  // A later refusal with more channels open keeps the lower limit.
  learn_channel_capacity(runtime, 8, 5);
  EXPECT_EQ(runtime.learned_channel_limit, 3u);
  EXPECT_EQ(runtime.pool[0].channel_limit, 3u);

  // What a server took is cut to the configured limit.
  ConnectionRuntime fresh;
  fresh.pool = {PoolEntry{"a", std::nullopt, 4}};
  // A count of 9 is above the configured 4, so the learned limit is clamped to 4.
  learn_channel_capacity(fresh, 4, 9);
  EXPECT_EQ(fresh.learned_channel_limit, 4u);
  EXPECT_EQ(fresh.pool[0].channel_limit, 4u);
}

}  // namespace
}  // namespace ombrel::connections
