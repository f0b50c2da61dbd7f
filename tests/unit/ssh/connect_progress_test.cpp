#include "ssh/connect_progress.hpp"

#include <string_view>

#include <gtest/gtest.h>

#include "tests/support/command_harness.hpp"

namespace ombrel::ssh {
namespace {

// `prefix` followed by a lower-case version-4 UUID.
bool is_managed_key_with_uuid(std::string_view key, std::string_view prefix) {
  // A key without the prefix fails at once; the rest must be exactly 36 characters, 32 lower-case
  // hex digits and four dashes.
  if (!key.starts_with(prefix)) return false;
  const std::string_view uuid = key.substr(prefix.size());
  if (uuid.size() != 36) return false;
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    const char c = uuid[i];
    // Dashes must sit exactly at 8, 13, 18 and 23, so a dash at 9 or a digit at 8 both return
    // false.
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_place != (c == '-')) return false;
    if (!dash_place && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // Position 14 is the version digit, which must be 4, and position 19 the variant, one of 8, 9, a
  // or b.
  return uuid[14] == '4' && std::string_view("89ab").find(uuid[19]) != std::string_view::npos;
}

TEST(ConnectProgressTest, ManagedKeysGoToTheConnectionManagerInNameOrder) {
  test::RecordingEventSink events;
  QueueMainThread main_thread;
  Runtime runtime(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1});
  AppHandle app(runtime, main_thread, events, AppDirectories{});
  const SshProgress progress{2, 3, "", "", "jump.example", 2222, "authenticating"};
  const std::string key = managed_request_key("web1", 1, 7);
  EXPECT_TRUE(is_managed_key_with_uuid(key, "managed-web1-1-7-")) << key;
  emit_ssh_progress(app, key, progress);
  emit_ssh_progress(app, "plain-key", progress);
  emit_ssh_progress(app, "bad key", progress);  // refused by the event-name rule, silently
  const auto seen = events.events();
  // Only two events arrive, because the key with a space produced none.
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
