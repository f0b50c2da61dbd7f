// The host-key decision without a network: the verifier against a known_hosts file, its
// prompt events, and the decision command.

#include "connections/host_key_check.hpp"

#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "base/digest.hpp"
#include "commands/command_table.hpp"
#include "connections/host_key_prompts.hpp"
#include "tests/support/command_harness.hpp"

namespace ombrel::connections {
namespace {

using Clock = std::chrono::steady_clock;

// A real ed25519 public key (from ssh-keygen), so that learning writes a parseable line.
constexpr const char* kKeyBase64 =
    "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";

ssh::ServerHostKey server_key(std::uint16_t port) {
  const std::string blob = *base64_decode(kKeyBase64);
  return {"h", port, "ssh-ed25519", blob, sha256_fingerprint_text(blob)};
}

class HostKeyCheckTest : public ::testing::Test {
 protected:
  std::filesystem::path known_hosts() { return harness_.root() / "data" / "known_hosts"; }
  ssh::HostKeyWait wait_a_while() { return {Clock::now() + std::chrono::seconds(10), {}}; }
  bool wait_for_event(const std::string& name) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (events_named(name) == 0) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  int events_named(const std::string& name) {
    int n = 0;
    for (const auto& [event, payload] : harness_.events().events()) n += event == name;
    return n;
  }

  test::CommandHarness harness_{commands::build_command_table()};
};

TEST_F(HostKeyCheckTest, AcceptedKeyIsLearnedAndThenTrustedSilently) {
  KnownHostsVerifier verifier(harness_.app(), known_hosts(), "k1");
  auto verdict = std::async(std::launch::async,
                            [&] { return verifier.verify(server_key(2222), wait_a_while()); });
  // Answer once the prompt is out.
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (events_named("ssh-host-key://k1") == 0 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const Json request = harness_.events().events().front().second;
  EXPECT_EQ(request.dump(), R"({"host":"h","port":2222,"keyType":"ssh-ed25519","fingerprint":")" +
                                server_key(2222).fingerprint + R"(","status":"unknown"})");
  auto decided =
      harness_.call("ssh_host_key_decide", Json{{"progressKey", "k1"}, {"accepted", true}});
  ASSERT_TRUE(decided.reply);
  EXPECT_EQ(decided.reply->body, "null");
  ASSERT_TRUE(verdict.get());
  // Not a managed key: no entry in the connection manager's list, one closing event.
  EXPECT_EQ(events_named("connections://host-key"), 0);
  EXPECT_EQ(events_named("connections://host-key-closed"), 1);

  const auto before = harness_.events().events().size();
  EXPECT_TRUE(verifier.verify(server_key(2222), wait_a_while()));
  EXPECT_EQ(harness_.events().events().size(), before);
}

TEST_F(HostKeyCheckTest, PromptsThatCannotBeAsked) {
  // Another prompt already open under the same key.
  auto open = host_key_prompts().open("dup");
  ASSERT_TRUE(open);
  KnownHostsVerifier duplicate(harness_.app(), known_hosts(), "dup");
  auto refused = duplicate.verify(server_key(22), wait_a_while());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "ssh.host_key_confirmation_unavailable: duplicate progressKey");
  host_key_prompts().close_prompt(harness_.app(), "dup");

  // A key that cannot name an event: refused at once, and nothing is left open.
  KnownHostsVerifier unnamed(harness_.app(), known_hosts(), "bad key");
  auto bad = unnamed.verify(server_key(22), wait_a_while());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("ssh.host_key_confirmation_unavailable: ")) << bad.error();
  EXPECT_EQ(host_key_prompts().decide("bad key", true).error().code,
            ErrorCode::kSshHostKeyRequestExpired);

  // A handshake that gives up ends the wait and closes the prompt.
  std::stop_source stop;
  KnownHostsVerifier abandoned(harness_.app(), known_hosts(), "managed-x-0-1-a");
  auto verdict = std::async(std::launch::async, [&] {
    return abandoned.verify(server_key(22),
                            {Clock::now() + std::chrono::seconds(10), stop.get_token()});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(host_key_prompts().open_requests().size(), 1u);
  stop.request_stop();
  ASSERT_EQ(verdict.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_FALSE(verdict.get());
  EXPECT_EQ(host_key_prompts().open_requests().size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(known_hosts()));
}

// A second handshake that meets the key while its question is open asks nothing and takes
// the answer; only a question withdrawn unanswered is asked again.
TEST_F(HostKeyCheckTest, AConnectMeetingAnOpenQuestionTakesItsOutcome) {
  enum class End { kAccept, kReject, kWithdraw, kExpire };
  struct Case {
    const char* name;
    End end;
    std::uint16_t port;  // a host of its own per case: an accepted key is trusted afterwards
    bool follower_asks;
    std::string verdict;  // empty: accepted
  };
  const Case cases[] = {
      {"accept", End::kAccept, 2001, false, ""},
      {"reject", End::kReject, 2002, false, "ssh.host_key_rejected"},
      {"withdraw", End::kWithdraw, 2003, true, ""},
      {"expire", End::kExpire, 2004, false, "ssh.host_key_confirmation_timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lead = std::string("lead-") + c.name;
    const std::string follow = std::string("follow-") + c.name;
    const auto prompt_wait = std::chrono::milliseconds(c.end == End::kExpire ? 1000 : 10'000);
    KnownHostsVerifier first(harness_.app(), known_hosts(), lead, prompt_wait);
    KnownHostsVerifier second(harness_.app(), known_hosts(), follow);
    auto asked = std::async(std::launch::async,
                            [&] { return first.verify(server_key(c.port), wait_a_while()); });
    ASSERT_TRUE(wait_for_event("ssh-host-key://" + lead));
    auto waited = std::async(std::launch::async,
                             [&] { return second.verify(server_key(c.port), wait_a_while()); });
    // The second handshake reaches the open question at once; give it time to.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    switch (c.end) {
      case End::kAccept:
      case End::kReject:
        EXPECT_TRUE(host_key_prompts().decide(lead, c.end == End::kAccept));
        break;
      case End::kWithdraw:
        host_key_prompts().close_prompt(harness_.app(), lead);
        ASSERT_TRUE(wait_for_event("ssh-host-key://" + follow));
        EXPECT_TRUE(host_key_prompts().decide(follow, true));
        break;
      case End::kExpire:
        break;
    }
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const Result<void> verdict = waited.get();
    EXPECT_EQ(verdict ? "" : verdict.error(), c.verdict);
    EXPECT_EQ(events_named("ssh-host-key://" + follow), c.follower_asks ? 1 : 0);
    asked.wait();
  }
}

TEST_F(HostKeyCheckTest, KnownHostsCommands) {
  auto empty = harness_.call("known_hosts_list", Json::object());
  ASSERT_TRUE(empty.reply);
  EXPECT_EQ(empty.reply->body, "[]");
  auto nothing = harness_.call("known_hosts_clear", Json::object());
  EXPECT_EQ(nothing.reply->body, "null");
  EXPECT_FALSE(std::filesystem::exists(known_hosts()));  // nothing listable: nothing written

  std::filesystem::create_directories(known_hosts().parent_path());
  std::ofstream(known_hosts()) << "a,b ssh-ed25519 " << kKeyBase64 << "\n";
  auto listed = harness_.call("known_hosts_list", Json::object());
  const Json entries = Json::parse(listed.reply->body);
  ASSERT_EQ(entries.size(), 2u);
  auto removed = harness_.call("known_hosts_remove", Json{{"entryId", entries[1]["id"]}});
  EXPECT_EQ(removed.reply->body, "null");
  auto again = harness_.call("known_hosts_remove", Json{{"entryId", entries[1]["id"]}});
  EXPECT_EQ(Json::parse(again.reply->body)["code"], "ssh.known_hosts_entry_not_found");
  auto cleared = harness_.call("known_hosts_clear", Json::object());
  EXPECT_EQ(cleared.reply->body, "null");
  EXPECT_EQ(harness_.call("known_hosts_list", Json::object()).reply->body, "[]");
}

}  // namespace
}  // namespace ombrel::connections
