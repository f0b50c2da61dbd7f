/*
 * Tests two retry rules: is_permanent_failure, which classifies a parsed error, and retry_delay,
 * which doubles a base wait per attempt up to a cap. A listed code counts as permanent whatever
 * its detail says. Authentication or key-loading wording counts as permanent unless a transient
 * word also appears, such as a timeout, a reset, EOF or a channel failure. Default
 * ConnectionLimits give a 3 second base and a 30 second cap.
 */
#include "connections/retry_rules.hpp"

#include <gtest/gtest.h>

#include "connections/connection_limits.hpp"

namespace ombrel::connections {
namespace {

TEST(RetryRulesTest, PermanentFailuresAreTheListedCodesAndAuthenticationWithoutTransientWords) {
  struct Case {
    const char* text;
    bool permanent;
  };
  const Case cases[] = {
      {"ssh.host_key_rejected", true},
      {"ssh.password_missing_in_vault", true},
      {"ssh.invalid_jump_chain", true},
      // A listed code wins even with a transient word in its detail.
      {"ssh.invalid_jump_chain: timed out", true},
      {"ssh auth failed: Authentication failed for user", true},
      {"jump hop 1/2: Authentication Rejected", true},
      {"No authentication method left", true},
      {"could not load private key /k", true},
      {"Failed to read key file", true},
      // Transient words win over authentication words.
      {"authentication failed: timed out waiting", false},
      {"Authentication failed: connection reset by peer", false},
      {"private key: unexpected EOF", false},
      {"authentication failed: channel send failed", false},
      {"ssh.connect_failed_or_timeout", false},
      {"ssh connect 127.0.0.1:1 failed: Connection refused", false},
      {"tunnel.rule_missing", false},
      {"ssh transport closed", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_permanent_failure(parse_app_error(c.text)), c.permanent) << c.text;
}

TEST(RetryRulesTest, TheWaitDoublesFromTheBaseUpToTheCap) {
  ConnectionLimits limits;
  const std::chrono::milliseconds expected[] = {std::chrono::seconds(3),  std::chrono::seconds(6),
                                                std::chrono::seconds(12), std::chrono::seconds(24),
                                                std::chrono::seconds(30), std::chrono::seconds(30)};
  // Attempt k waits base times 2^k: 3, 6, 12 and 24 seconds, then 48 and 96 are both cut to the 30
  // second cap.
  for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(retry_delay(k, limits), expected[k]) << k;
  // The largest attempt number still gives the cap, so the doubling must not overflow into a small
  // wait.
  EXPECT_EQ(retry_delay(4'294'967'295u, limits), std::chrono::seconds(30));

  // A scaled base keeps the shape.
  limits.retry_base = std::chrono::milliseconds(30);
  limits.retry_cap = std::chrono::milliseconds(300);
  // 30 ms times 2^3 is 240 ms. At attempt 4 it would be 480 ms, which the 300 ms cap cuts.
  EXPECT_EQ(retry_delay(3, limits), std::chrono::milliseconds(240));
  EXPECT_EQ(retry_delay(4, limits), std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace ombrel::connections
