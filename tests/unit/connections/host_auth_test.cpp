/*
 * Tests resolve_host_auth, find_host_profile and resolve_hop_list, using a vault backed by a fake
 * keyring and an in-memory quick-connect lookup. The fixture stores one keyring item that maps
 * secret ids to secrets, so password and passphrase ids resolve through the vault. Only
 * quick-1:password resolves through sources_.quick. Each case table row drives one call and
 * compares either the login or the exact error text.
 */
#include "connections/host_auth.hpp"

#include <gtest/gtest.h>

#include "connections/jump_chain.hpp"
#include "tests/support/fake_keyring.hpp"

namespace ombrel::connections {
namespace {

// The host is the id plus ".example", so a result shows which profile, or which hop, produced it.
HostProfile profile(std::string id, Json auth, std::vector<std::string> jumps = {}) {
  HostProfile p;
  p.id = id;
  p.host = id + ".example";
  p.port = 22;
  p.username = "u";
  p.auth = std::move(auth);
  p.jumpChain = std::move(jumps);
  return p;
}

class HostAuthTest : public ::testing::Test {
 protected:
  HostAuthTest() {
    // The "empty" id maps to an empty secret, which the cases below expect to count as missing.
    keyring_->items["__vault__"] = R"({"pw-1":"secret","empty":"","pass-1":"phrase","quick-x":"vault"})";
    // sources_ holds a raw pointer to vault_; both are members of the fixture, so the vault lives
    // as long as the pointer is used.
    sources_.vault = &vault_;
    // Answers only quick-1:password; every other id, including quick-x, gives nullopt.
    sources_.quick = [](const std::string& id) -> std::optional<std::string> {
      if (id == "quick-1:password") return std::string("typed");
      return std::nullopt;
    };
  }

  Result<ResolvedHost> resolve(const char* auth) {
    return resolve_host_auth(profile("h", Json::parse(auth)), sources_);
  }

  // Declared before vault_, which is built from it; reordering these members would hand the vault
  // an empty pointer.
  std::shared_ptr<test::FakeKeyring> keyring_ = std::make_shared<test::FakeKeyring>();
  app::Vault vault_{keyring_};
  SecretSources sources_;
};

TEST_F(HostAuthTest, ResolvesEachLogin) {
  struct Case {
    const char* auth;
    Result<HopLogin> want;
  };
  const std::string missing_host(error_code_text(ErrorCode::kSshHostConfigMissing));
  const std::string missing_password(error_code_text(ErrorCode::kSshPasswordMissingInVault));
  // A password login fails the same way whether its id is absent, not a string, empty or unknown.
  // A key login never fails on a missing passphrase. The auth type is case-sensitive, and a
  // non-string type or null auth gives host_config_missing.
  const Case cases[] = {
      {R"({"type":"agent"})", HopLogin(AgentLogin{})},
      {R"({"type":"password","passwordId":"pw-1"})", HopLogin(PasswordLogin{"secret"})},
      {R"({"type":"password","passwordId":"quick-1:password"})", HopLogin(PasswordLogin{"typed"})},
      {R"({"type":"password"})", unexpected(missing_password)},
      {R"({"type":"password","passwordId":7})", unexpected(missing_password)},
      {R"({"type":"password","passwordId":"empty"})", unexpected(missing_password)},
      {R"({"type":"password","passwordId":"nowhere"})", unexpected(missing_password)},
      // A quick-connect id that is not in memory is not looked for in the vault.
      {R"({"type":"password","passwordId":"quick-x"})", unexpected(missing_password)},
      {R"({"type":"key","keyPath":"/k","passphraseId":"pass-1"})", HopLogin(KeyFileLogin{"/k", "phrase"})},
      {R"({"type":"key"})", HopLogin(KeyFileLogin{"", std::nullopt})},
      {R"({"type":"key","keyPath":"/k","passphraseId":"nowhere"})", HopLogin(KeyFileLogin{"/k", std::nullopt})},
      {R"({"type":"Agent"})", unexpected(missing_host)},
      {R"({"type":1})", unexpected(missing_host)},
      {R"(null)", unexpected(missing_host)},
  };
  for (const auto& c : cases) {
    auto resolved = resolve(c.auth);
    // Each case holds either a login or an error, and the branch checks whichever it holds.
    if (c.want) {
      ASSERT_TRUE(resolved) << c.auth << ": " << resolved.error();
      EXPECT_EQ(resolved->auth, *c.want) << c.auth;
      EXPECT_EQ(resolved->host, "h.example");
    } else {
      ASSERT_FALSE(resolved) << c.auth;
      EXPECT_EQ(resolved.error(), c.want.error()) << c.auth;
    }
  }
}

TEST_F(HostAuthTest, VaultFailuresPassThrough) {
  // With the keyring failing, both a password and a passphrase lookup return the keyring's message
  // with a prefix. A key login fails here, although an unknown passphrase id gives no error.
  keyring_->get_failure = "keyring unavailable";
  EXPECT_EQ(resolve(R"({"type":"password","passwordId":"pw-1"})").error(), "keyring get failed: keyring unavailable");
  EXPECT_EQ(resolve(R"({"type":"key","passphraseId":"pass-1"})").error(), "keyring get failed: keyring unavailable");
  // The quick-connect store answers without the keyring.
  EXPECT_TRUE(resolve(R"({"type":"password","passwordId":"quick-1:password"})"));
}

TEST(FindHostProfileTest, RegistryFirstThenConfig) {
  const Json config = Json::parse(R"({"hosts":{"hosts":[
      {"id":"j1","host":"a","port":22,"username":"u","auth":{"type":"agent"}},
      {"id":"bad","host":"a"},
      {"id":"bad","host":"a","port":22,"username":"u","auth":{"type":"agent"}}]}})");
  // The config keeps its profiles under hosts.hosts; with no registry, j1 comes from there with
  // host "a".
  EXPECT_EQ(find_host_profile("j1", config)->host, "a");
  const auto registry = [](const std::string& id) -> std::optional<HostProfile> {
    if (id == "j1") return profile("j1", Json::parse(R"({"type":"agent"})"));
    return std::nullopt;
  };
  // The registry answers first, so j1 resolves to j1.example instead of the config's "a".
  EXPECT_EQ(find_host_profile("j1", config, registry)->host, "j1.example");
  // The first element with the id decides, even when it does not read.
  const std::string missing(error_code_text(ErrorCode::kSshHostConfigMissing));
  EXPECT_EQ(find_host_profile("bad", config).error(), missing);
  EXPECT_EQ(find_host_profile("none", config).error(), missing);
  // A null config has no hosts list at all.
  EXPECT_EQ(find_host_profile("j1", Json()).error(), missing);
}

TEST(JumpChainTest, ValidatesBeforeResolvingTheTarget) {
  std::map<std::string, HostProfile> saved;
  const Json agent = Json::parse(R"({"type":"agent"})");
  // Five agent jump hosts: a chain of the first four is accepted and a chain of all five is too
  // long.
  for (const char* id : {"j1", "j2", "j3", "j4", "j5"}) saved[id] = profile(id, agent);
  saved["nested"] = profile("nested", agent, {"j1"});
  saved["nopass"] = profile("nopass", Json::parse(R"({"type":"password"})"));
  std::vector<std::string> resolved_ids;
  // The first resolver finds a saved profile by id, and the second resolves its login while
  // recording which ids reached it.
  const HopResolvers resolvers{
      [&](const std::string& id) -> Result<HostProfile> {
        auto it = saved.find(id);
        if (it == saved.end()) return unexpected(std::string(error_code_text(ErrorCode::kSshHostConfigMissing)));
        return it->second;
      },
      [&](const HostProfile& p) -> Result<ResolvedHost> {
        resolved_ids.push_back(p.id);
        return resolve_host_auth(p);  // only agent and empty password logins reach the vault-free paths
      }};
  struct Case {
    std::vector<std::string> chain;
    const char* error;  // nullptr: the hops come out jump hosts first, target last
  };
  // The target counts as a member of its own chain, so naming it is a duplicate; "nested" fails
  // because it has a jump chain of its own.
  const Case cases[] = {
      {{}, nullptr},
      {{"j1", "j2", "j3", "j4"}, nullptr},
      {{"j1", "j2", "j3", "j4", "j5"}, "ssh.invalid_jump_chain:too_long"},
      {{"j1", "target"}, "ssh.invalid_jump_chain:duplicate_in_chain"},
      {{"j1", "j2", "j1"}, "ssh.invalid_jump_chain:duplicate_in_chain"},
      {{"j1", "ghost"}, "ssh.invalid_jump_chain:missing_host"},
      {{"nested"}, "ssh.invalid_jump_chain:nested_chain"},
      // The first jump host's own failure comes before a later duplicate.
      {{"nopass", "j1", "j1"}, "ssh.password_missing_in_vault"},
  };
  for (const auto& c : cases) {
    resolved_ids.clear();
    auto hops = resolve_hop_list(profile("target", agent, c.chain), resolvers);
    if (c.error != nullptr) {
      ASSERT_FALSE(hops);
      EXPECT_EQ(hops.error(), c.error);
      // Every rejected chain stops before the target's login is resolved.
      EXPECT_EQ(std::count(resolved_ids.begin(), resolved_ids.end(), "target"), 0);
      continue;
    }
    ASSERT_TRUE(hops) << hops.error();
    std::vector<std::string> hosts;
    // A valid chain yields its jump hosts in order with the target last, e.g. j1 to j4 then
    // target.
    for (const auto& hop : *hops) hosts.push_back(hop.host);
    std::vector<std::string> want;
    for (const auto& id : c.chain) want.push_back(id + ".example");
    want.push_back("target.example");
    EXPECT_EQ(hosts, want);
  }
}

}  // namespace
}  // namespace ombrel::connections
