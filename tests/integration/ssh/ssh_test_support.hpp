#pragma once

// What the SSH integration tests share: one sshd for the suite, a command harness with the
// real command table, and a connect helper that trusts the server through a seeded
// known_hosts file.

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/app_error.hpp"
#include "commands/command_table.hpp"
#include "connections/host_key_check.hpp"
#include "connections/known_hosts_file.hpp"
#include "ssh/direct_connect.hpp"
#include "ssh/ssh_session.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/support/sshd_peer.hpp"

namespace ombrel::test {

// Only the connect and auth limits are changed, each to 10 seconds; every other timing keeps its
// default.
inline ssh::SessionTimings quick_timings() {
  ssh::SessionTimings timings;
  timings.connect_limit = std::chrono::seconds(10);
  timings.auth_limit = std::chrono::seconds(10);
  return timings;
}

class SshTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // peer_ stays null when sshd is missing, which SetUp turns into a skip.
    if (!SshdPeer::available()) return;
    peer_ = new SshdPeer();
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    if (peer_ == nullptr)
      GTEST_SKIP()
          << "sshd or ssh-keygen is not installed (scripts/setup.sh installs openssh-server)";
    // Prints the peer's log when it is not running.
    ASSERT_TRUE(peer_->running()) << peer_->log();
    harness_ = std::make_unique<CommandHarness>(commands::build_command_table());
  }
  void TearDown() override {
    // Sessions of this test end with it, so that one test's channels never count in another's.
    for (const auto& id : opened_) {
      if (auto session = ssh::lookup_ssh_session(id))
        run_sync(runtime(), ssh::mark_session_closed(*session));
    }
    // Comes after the sessions are closed, since closing them runs on the runtime owned by the
    // harness's app.
    harness_.reset();
  }

  Runtime& runtime() { return harness_->app().runtime(); }
  AppHandle& app() { return harness_->app(); }
  SshdPeer& peer() { return *peer_; }
  std::filesystem::path known_hosts() { return harness_->root() / "data" / "known_hosts"; }

  void trust_peer(const SshdPeer& server) {
    std::filesystem::create_directories(known_hosts().parent_path());
    // Appends, so each call adds one more line, even for a server already trusted.
    std::ofstream(known_hosts(), std::ios::app) << server.known_hosts_line() << "\n";
  }

  std::shared_ptr<ssh::HostKeyVerifier> verifier(
      std::optional<std::string> request_key = std::nullopt,
      std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    return std::make_shared<connections::KnownHostsVerifier>(app(), known_hosts(),
                                                             std::move(request_key), wait);
  }

  Result<std::string> connect(ssh::AuthMethod auth,
                              std::shared_ptr<ssh::HostKeyVerifier> check = nullptr,
                              SshdPeer* server = nullptr, std::string user = {},
                              ssh::SessionTimings timings = quick_timings()) {
    // Without a server argument the suite's shared peer is the target.
    SshdPeer& target = server != nullptr ? *server : *peer_;
    // When no verifier is given, the target is trusted first and a verifier over known_hosts is
    // used.
    if (!check) {
      trust_peer(target);
      check = verifier();
    }
    ssh::DirectConnectRequest request{
        {"127.0.0.1", target.port(), user.empty() ? target.user() : user},
        std::move(auth),
        std::move(check),
        timings,
        {}};
    auto id = run_sync(runtime(), ssh::connect_direct(app(), std::move(request)));
    // Only ids of sessions that opened are recorded for TearDown to close.
    if (id) opened_.push_back(*id);
    return id;
  }

  std::string connect_with_key() {
    auto id = connect(ssh::KeyFileAuth{peer().user_key().string(), std::nullopt});
    EXPECT_TRUE(id) << (id ? "" : id.error());
    return id ? *id : std::string();
  }

  std::shared_ptr<ssh::SshSession> session(const std::string& id) {
    auto found = ssh::lookup_ssh_session(id);
    // Gives nullptr for an id with no session.
    return found ? *found : nullptr;
  }

  std::unique_ptr<CommandHarness> harness_;
  std::vector<std::string> opened_;
  // Shared by every test in the suite; created and deleted by the suite hooks.
  static inline SshdPeer* peer_ = nullptr;
};

// Polls `condition` for up to `limit`.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  // Polls every 20 ms; a 10-second limit gives about 500 tries.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last check after the deadline, so a condition that became true during the final sleep
  // still counts.
  return condition();
}

}  // namespace ombrel::test
