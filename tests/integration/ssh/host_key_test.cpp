// The host-key decision during a real handshake: prompts for unknown and changed keys,
// answers through ssh_host_key_decide, learning, hashed and bracketed lookups.

#include <future>

#include "base/base64.hpp"
#include "base/digest.hpp"
#include "base/uuid.hpp"
#include "connections/host_key_prompts.hpp"
#include "tests/integration/ssh/ssh_test_support.hpp"

namespace ombrel::test {
namespace {

class HostKeyTest : public SshTest {
 protected:
  // Connects on a runtime thread while the test thread plays the user.
  std::future<Result<std::string>> connect_async(std::shared_ptr<ssh::HostKeyVerifier> check) {
    // std::launch::async runs connect on its own thread, where it blocks at the prompt while the
    // test thread reads events and answers.
    return std::async(std::launch::async, [this, check] {
      return connect(ssh::KeyFileAuth{peer().user_key().string(), std::nullopt}, check);
    });
  }

  // Waits for the prompt event of `key` and returns its request.
  std::optional<Json> prompt_for(const std::string& key) {
    std::optional<Json> request;
    // Polls the event list until a prompt for this key has appeared; the last matching payload
    // wins. If eventually gives up, the result stays empty.
    eventually([&] {
      for (const auto& [name, payload] : harness_->events().events()) {
        if (name == "ssh-host-key://" + key) request = payload;
      }
      return request.has_value();
    });
    return request;
  }

  int count_events(const std::string& name) {
    int n = 0;
    // Counts exact name matches, adding a bool for each event.
    for (const auto& [event, payload] : harness_->events().events()) n += event == name;
    return n;
  }

  std::string decide(const std::string& key, bool accepted) {
    // Answers through the ssh_host_key_decide command. It returns the reply body, or "no reply"
    // when there is none, so a failed comparison shows what came back.
    auto outcome =
        harness_->call("ssh_host_key_decide", Json{{"progressKey", key}, {"accepted", accepted}});
    return outcome.reply ? outcome.reply->body : "no reply";
  }
};

TEST_F(HostKeyTest, UnknownKeyIsAskedAcceptedAndLearned) {
  // The uuid keeps each progress key unique, so prompt events from other tests cannot match.
  const std::string key = "managed-h1-0-1-" + uuid_v4();
  auto pending = connect_async(verifier(key));
  auto request = prompt_for(key);
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["host"], "127.0.0.1");
  EXPECT_EQ((*request)["port"], peer().port());
  EXPECT_EQ((*request)["keyType"], "ssh-ed25519");
  EXPECT_EQ((*request)["status"], "unknown");
  EXPECT_FALSE(request->contains("previousFingerprint"));
  EXPECT_TRUE((*request)["fingerprint"].get<std::string>().starts_with("SHA256:"));
  // A managed key also goes to the connection manager's list.
  EXPECT_EQ(count_events("connections://host-key"), 1);
  EXPECT_EQ(connections::host_key_prompts().open_requests().size(), 1u);

  // A "null" body means that the answer was taken by the waiting connect.
  EXPECT_EQ(decide(key, true), "null");
  auto id = pending.get();
  ASSERT_TRUE(id) << id.error();
  EXPECT_TRUE(eventually([&] { return count_events("connections://host-key-closed") >= 1; }));
  EXPECT_EQ(count_events("connections://host-key-closed"), 1);
  EXPECT_EQ(connections::host_key_prompts().open_requests().size(), 0u);
  // A second answer for the same key finds no open request.
  EXPECT_EQ(decide(key, true), R"({"code":"ssh.host_key_request_expired"})");

  // Learned with the bracketed port form; the next connect asks nothing.
  EXPECT_EQ(read_text(known_hosts()), peer().known_hosts_line() + "\n");
  auto listed = harness_->call("known_hosts_list", Json::object());
  ASSERT_TRUE(listed.reply);
  const Json entries = Json::parse(listed.reply->body);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["port"], peer().port());
  EXPECT_EQ(entries[0]["fingerprint"], (*request)["fingerprint"]);

  // Records the event count so that only the events of the second connect are checked for prompts.
  const auto before = harness_->events().events().size();
  auto again = connect(ssh::KeyFileAuth{peer().user_key().string(), std::nullopt},
                       verifier("second-" + key));
  ASSERT_TRUE(again) << again.error();
  for (std::size_t i = before; i < harness_->events().events().size(); ++i) {
    EXPECT_FALSE(harness_->events().events()[i].first.starts_with("ssh-host-key://"));
  }
}

TEST_F(HostKeyTest, RejectionTimeoutAndMissingKeyHaveTheirCodes) {
  const std::string rejected_key = "reject-" + uuid_v4();
  auto rejected = connect_async(verifier(rejected_key));
  ASSERT_TRUE(prompt_for(rejected_key));
  EXPECT_EQ(decide(rejected_key, false), "null");
  auto refused = rejected.get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "ssh.host_key_rejected");

  const std::string slow_key = "slow-" + uuid_v4();
  auto slow = connect(ssh::KeyFileAuth{peer().user_key().string(), std::nullopt},
                      verifier(slow_key, std::chrono::milliseconds(300)));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), "ssh.host_key_confirmation_timeout");
  EXPECT_EQ(decide(slow_key, true), R"({"code":"ssh.host_key_request_expired"})");

  auto unnamed =
      connect(ssh::KeyFileAuth{peer().user_key().string(), std::nullopt}, verifier(std::nullopt));
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error(), "ssh.host_key_confirmation_unavailable: missing progressKey");

  // Nothing was learned by any of them.
  EXPECT_FALSE(std::filesystem::exists(known_hosts()));
}

TEST_F(HostKeyTest, ClosingThePromptFromOutsideEndsTheHandshake) {
  const std::string key = "managed-h2-0-1-" + uuid_v4();
  auto pending = connect_async(verifier(key));
  ASSERT_TRUE(prompt_for(key));
  // Closes the prompt from the connection manager's side while the connect is still waiting for
  // it.
  connections::host_key_prompts().close_prompt(app(), key);
  auto result = pending.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "ssh.host_key_confirmation_unavailable: decision channel closed");
  EXPECT_EQ(decide(key, true), R"({"code":"ssh.host_key_request_expired"})");
  // Once from outside (the registry held it) and once from the waiting side, whose event may
  // still be on its way when the connect's answer arrives.
  EXPECT_TRUE(eventually([&] { return count_events("connections://host-key-closed") >= 2; }));
  EXPECT_EQ(count_events("connections://host-key-closed"), 2);
}

TEST_F(HostKeyTest, HashedEntriesMatchAndChangedKeysAreReported) {
  // The directory of the known-hosts file may not exist yet.
  std::filesystem::create_directories(known_hosts().parent_path());
  {
    std::ofstream file(known_hosts());
    file << "# written by ssh-keygen -H\n" << peer().known_hosts_line() << "\n";
  }
  // ssh-keygen -H rewrites the host names as hashes that start with "|1|". The connect must still
  // match them, because nobody would answer a prompt.
  ASSERT_EQ(run_program({"ssh-keygen", "-q", "-H", "-f", known_hosts().string()}), 0);
  ASSERT_TRUE(read_text(known_hosts()).find("|1|") != std::string::npos);
  auto hashed =
      connect(ssh::KeyFileAuth{peer().user_key().string(), std::nullopt}, verifier("hashed"));
  ASSERT_TRUE(hashed) << hashed.error();

  // The same host with someone else's key: changed, naming the recorded key.
  const std::string other_pub = read_text(peer().dir() / "other_ed25519.pub");
  std::istringstream fields(other_pub);
  std::string type, blob;
  fields >> type >> blob;
  {
    std::ofstream file(known_hosts());
    // The bracketed [host]:port form with the other key makes the recorded key differ from the
    // server's.
    file << "[127.0.0.1]:" << peer().port() << " " << type << " " << blob << "\n";
  }
  const std::string key = "changed-" + uuid_v4();
  auto pending = connect_async(verifier(key));
  auto request = prompt_for(key);
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["status"], "changed");
  // previousFingerprint is the SHA-256 fingerprint of the recorded blob after decoding.
  EXPECT_EQ((*request)["previousFingerprint"], sha256_fingerprint_text(*base64_decode(blob)));
  EXPECT_EQ(decide(key, true), "null");
  ASSERT_TRUE(pending.get());
  // The accepted key took the old line's place.
  EXPECT_EQ(read_text(known_hosts()), peer().known_hosts_line() + "\n");
}

}  // namespace
}  // namespace ombrel::test
