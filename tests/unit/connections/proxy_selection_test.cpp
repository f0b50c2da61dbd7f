/*
 * Tests select_proxy, which picks a proxy for host "web" from a config document's settings. A
 * per-host rule in hostProxyRules decides first and globalProxyMode decides otherwise. "profile"
 * resolves an entry in proxyProfiles, and "system" reads a SystemProxySnapshot. The fixture adds
 * the same profile list to every settings object and wires in a vault backed by a fake keyring
 * plus a callback that returns the snapshot. The cases cover precedence, profile lookup, password
 * resolution through the vault, rejected profiles and malformed documents.
 */
#include "connections/proxy_selection.hpp"

#include <gtest/gtest.h>

#include "tests/support/fake_keyring.hpp"

namespace ombrel::connections {
namespace {

using ssh::ProxyKind;
using ssh::ProxySpec;

// The profiles take a password from a vault id, take plain password text, name a vault id the
// vault lacks alongside fallback text, omit the kind, use an out-of-range port, or have no id at
// all.
constexpr const char* kProfiles = R"([
  {"id":"corp","name":"Corp","kind":"http","host":"corp","port":8080,"username":"me","passwordId":"proxy-pw"},
  {"id":"old","kind":"socks5","host":"old","port":1080,"username":"me","password":"legacy"},
  {"id":"lost","kind":"socks5","host":"lost","port":1080,"username":"me","passwordId":"nowhere","password":"legacy"},
  {"id":"kindless","host":"k","port":1},
  {"id":"badport","kind":"http","host":"b","port":70000},
  {"name":"no id","kind":"http","host":"anon","port":3}])";

class ProxySelectionTest : public ::testing::Test {
 protected:
  ProxySelectionTest() {
    // The vault reads its JSON map from the keyring item "__vault__". Only "proxy-pw" is present,
    // so "corp" gets "from-vault" and the "nowhere" id of "lost" finds nothing.
    keyring_->items["__vault__"] = R"({"proxy-pw":"from-vault"})";
    sources_.secrets.vault = &vault_;
    // The lambda reads system_ through this on each call, so a test can change the snapshot after
    // construction and the next selection sees the change.
    sources_.system = [this] { return system_; };
  }

  // Replaces any proxyProfiles in the given settings so that every case sees the same list. An
  // error result means selection failed, and an empty optional means no proxy.
  Result<std::optional<ProxySpec>> select(const std::string& settings) {
    Json config = Json::object();
    config["settings"] = Json::parse(settings);
    config["settings"]["proxyProfiles"] = Json::parse(kProfiles);
    return select_proxy("web", config, sources_);
  }

  // The fake is shared, so tests reach the same keyring the vault reads and can set its items and
  // get_failure.
  std::shared_ptr<test::FakeKeyring> keyring_ = std::make_shared<test::FakeKeyring>();
  app::Vault vault_{keyring_};
  app::SystemProxySnapshot system_;
  ProxySources sources_;
};

TEST_F(ProxySelectionTest, RuleThenGlobalMode) {
  system_.http = app::ProxyConfig{"http", "sys-http", 3128, {}, {}};
  system_.https = app::ProxyConfig{"http", "sys-https", 3129, {}, {}};
  system_.socks = app::ProxyConfig{"socks5", "sys-socks", 1080, {}, {}};
  system_.enabled = true;
  const ProxySpec corp{ProxyKind::kHttp, "corp", 8080, "me", "from-vault"};
  const ProxySpec sys_https{ProxyKind::kHttp, "sys-https", 3129, {}, {}};
  struct Case {
    const char* settings;
    std::optional<ProxySpec> want;
  };
  // Each case pairs a settings text with the expected choice. Unknown modes such as "tor" and
  // non-string modes give no proxy rather than an error, and a rule for another host leaves the
  // global mode in charge.
  const Case cases[] = {
      {R"({})", std::nullopt},
      {R"({"globalProxyMode":"off"})", std::nullopt},
      {R"({"globalProxyMode":"system"})", sys_https},  // HTTPS before HTTP before SOCKS
      {R"({"globalProxyMode":"system","hostProxyRules":{"web":{"mode":"off"}}})", std::nullopt},
      {R"({"globalProxyMode":"system","hostProxyRules":{"web":{"mode":"global"}}})", sys_https},
      {R"({"globalProxyMode":"system","hostProxyRules":{"other":{"mode":"off"}}})", sys_https},
      {R"({"hostProxyRules":{"web":{"mode":"system"}}})", sys_https},
      {R"({"hostProxyRules":{"web":{"mode":"tor"}},"globalProxyMode":"system"})", std::nullopt},
      {R"({"globalProxyMode":7,"hostProxyRules":{"web":{"mode":1}}})", std::nullopt},
      // The rule's profile id only counts when the rule itself says "profile".
      {R"({"hostProxyRules":{"web":{"mode":"profile","profileId":"corp"}},"globalProxyProfileId":"old"})", corp},
      {R"({"hostProxyRules":{"web":{"mode":"global","profileId":"old"}},"globalProxyMode":"profile","globalProxyProfileId":"corp"})", corp},
      {R"({"globalProxyMode":"profile","globalProxyProfileId":"old"})", ProxySpec{ProxyKind::kSocks5, "old", 1080, "me", "legacy"}},
      // A vault without the secret leaves an older document's password text in place.
      {R"({"globalProxyMode":"profile","globalProxyProfileId":"lost"})", ProxySpec{ProxyKind::kSocks5, "lost", 1080, "me", "legacy"}},
      {R"({"globalProxyMode":"profile","globalProxyProfileId":"gone"})", std::nullopt},
      {R"({"globalProxyMode":"profile","globalProxyProfileId":"kindless"})", std::nullopt},
      {R"({"globalProxyMode":"profile","globalProxyProfileId":"badport"})", std::nullopt},
      // No profile id on either side compares equal, as two nulls.
      {R"({"globalProxyMode":"profile"})", ProxySpec{ProxyKind::kHttp, "anon", 3, {}, {}}},
  };
  // No case here should error, so ASSERT stops at the first one that does and prints its message.
  for (const auto& c : cases) {
    auto chosen = select(c.settings);
    ASSERT_TRUE(chosen) << c.settings << ": " << chosen.error();
    EXPECT_EQ(*chosen, c.want) << c.settings;
  }
}

TEST_F(ProxySelectionTest, SystemEntries) {
  // With no entries set and the snapshot not enabled, system mode gives no proxy.
  EXPECT_EQ(*select(R"({"globalProxyMode":"system"})"), std::nullopt);  // nothing enabled
  system_.socks = app::ProxyConfig{"socks5", "s", 1080, {}, {}};
  system_.enabled = true;
  // Only a SOCKS entry exists, so it is chosen.
  EXPECT_EQ(*select(R"({"globalProxyMode":"system"})"), (ProxySpec{ProxyKind::kSocks5, "s", 1080, {}, {}}));
  system_.http = app::ProxyConfig{"http", "h", 80, {}, {}};
  // Once an HTTP entry exists it wins over SOCKS, matching the HTTPS, HTTP, SOCKS order.
  EXPECT_EQ(*select(R"({"globalProxyMode":"system"})"), (ProxySpec{ProxyKind::kHttp, "h", 80, {}, {}}));
}

TEST_F(ProxySelectionTest, AFailingVaultFailsTheSelection) {
  // get_failure makes keyring reads fail, and the error comes back as "keyring get failed: "
  // followed by that text.
  keyring_->get_failure = "locked";
  EXPECT_EQ(select(R"({"globalProxyMode":"profile","globalProxyProfileId":"corp"})").error(),
            "keyring get failed: locked");
  // Profiles without a passwordId do not touch the vault.
  EXPECT_TRUE(select(R"({"globalProxyMode":"profile","globalProxyProfileId":"old"})"));
}

TEST_F(ProxySelectionTest, OddDocumentsMeanNoProxy) {
  // Covers a null document, an array, settings as an array, and hostProxyRules as an array. Each
  // gives no proxy rather than an error. select_proxy is called directly here, so no profiles are
  // injected.
  for (const char* document : {"null", "[]", R"({"settings":[]})", R"({"settings":{"hostProxyRules":[]}})"}) {
    auto chosen = select_proxy("web", Json::parse(document), sources_);
    ASSERT_TRUE(chosen) << document;
    EXPECT_EQ(*chosen, std::nullopt) << document;
  }
}

}  // namespace
}  // namespace ombrel::connections
