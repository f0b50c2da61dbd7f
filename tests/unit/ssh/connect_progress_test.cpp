#include "ssh/connect_progress.hpp"

#include <regex>

#include <gtest/gtest.h>

#include "tests/support/command_harness.hpp"

namespace ombrel::ssh {
namespace {

TEST(ConnectProgressTest, ManagedKeysGoToTheConnectionManagerInNameOrder) {
  test::RecordingEventSink events;
  QueueMainThread main_thread;
  Runtime runtime(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1});
  AppHandle app(runtime, main_thread, events, AppDirectories{});
  const SshProgress progress{2, 3, "", "", "jump.example", 2222, "authenticating"};
  const std::string key = managed_request_key("web1", 1, 7);
  EXPECT_TRUE(std::regex_match(key, std::regex("managed-web1-1-7-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << key;
  emit_ssh_progress(app, key, progress);
  emit_ssh_progress(app, "plain-key", progress);
  emit_ssh_progress(app, "bad key", progress);  // refused by the event-name rule, silently
  const auto seen = events.events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "connections://progress");
  EXPECT_EQ(seen[0].second.dump(),
            R"({"progress":{"hop":2,"host":"jump.example","hostId":"","hostName":"","port":2222,)"
            R"("stage":"authenticating","total":3},"requestKey":")" + key + R"("})");
  EXPECT_EQ(seen[1].first, "ssh-progress://plain-key");
  EXPECT_EQ(seen[1].second.dump(),
            R"({"hop":2,"total":3,"hostId":"","hostName":"","host":"jump.example","port":2222,"stage":"authenticating"})");
}

}  // namespace
}  // namespace ombrel::ssh
