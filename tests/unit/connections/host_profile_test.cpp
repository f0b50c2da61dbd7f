/*
 * Tests how HostProfile, SshPoolConfig and PaneSpec read JSON in object and positional array form,
 * and the exact errors they report. It also covers clamp_pool_config and hosts_from_config. An
 * error names the field and what it found, such as "field `port`: expected an integer from 0 to
 * 65535, got 65536". Case tables pair an input with nullptr for success or with the expected error
 * text.
 */
#include "connections/host_profile.hpp"

#include <gtest/gtest.h>

namespace ombrel::connections {
namespace {

// The smallest object that reads: id, host, port, username and auth; every other field takes its
// default.
constexpr const char* kMinimal =
    R"({"id":"web1","host":"h","port":22,"username":"u","auth":{"type":"agent"}})";

// Parses the base and then sets or replaces one key, so each case differs from kMinimal in one
// field.
Json with(const char* base, const char* key, Json value) {
  Json object = Json::parse(base);
  object[key] = std::move(value);
  return object;
}

TEST(HostProfileTest, MinimalProfileTakesTheDefaults) {
  auto profile = HostProfile::from_json(Json::parse(kMinimal));
  ASSERT_TRUE(profile) << profile.error();
  HostProfile want;
  want.id = "web1";
  want.host = "h";
  want.port = 22;
  want.username = "u";
  want.auth = Json::parse(R"({"type":"agent"})");
  EXPECT_EQ(*profile, want);
  // The pool defaults are 8, 64 and 60 when the profile gives no sshPool.
  EXPECT_EQ(profile->sshPool, (SshPoolConfig{8, 64, 60}));
  // The positional form of the same profile, and its first six fields as the least.
  auto positional = HostProfile::from_json(Json::parse(R"(["web1","","h",22,"u",{"type":"agent"}])"));
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(*positional, want);
  // What to_json writes reads back the same.
  EXPECT_EQ(HostProfile::from_json(profile->to_json()).value(), *profile);
}

TEST(HostProfileTest, FieldRules) {
  struct Case {
    const char* name;
    Json value;
    const char* error;  // nullptr: reads
  };
  // Null is refused for the script and pool fields but kept for auth, and unknown keys are
  // ignored. A host is refused for a comma, white space or control characters (shown escaped as
  // \x0a), or a leading '-'. Fields are checked in declared order, so a bad port is reported
  // before a missing id, and among missing fields id comes first.
  const Case cases[] = {
      {"null script", with(kMinimal, "preConnectScript", nullptr), "field `preConnectScript`: expected a string, got null"},
      {"null pool", with(kMinimal, "sshPool", nullptr), "field `sshPool`: expected struct SshPoolConfig, got null"},
      {"port 65536", with(kMinimal, "port", 65536), "field `port`: expected an integer from 0 to 65535, got 65536"},
      {"port -1", with(kMinimal, "port", -1), "field `port`: expected an integer from 0 to 65535, got -1"},
      {"port as text", with(kMinimal, "port", "22"), "field `port`: expected an integer from 0 to 65535, got string \"22\""},
      {"jump chain of numbers", with(kMinimal, "jumpChain", Json::array({1})), "field `jumpChain`: element 0: expected a string, got integer 1"},
      {"unknown keys", with(kMinimal, "group", Json::array()), nullptr},
      {"host naming two hosts", with(kMinimal, "host", "evil.example,github.com"),
       "field `host`: invalid host name \"evil.example,github.com\": it contains a comma"},
      {"host with a line feed", with(kMinimal, "host", "a\nb"),
       "field `host`: invalid host name \"a\\x0ab\": it contains white space or a control character"},
      {"host as an option", with(kMinimal, "host", "-oProxyCommand=x"),
       "field `host`: invalid host name \"-oProxyCommand=x\": it starts with a character reserved by known_hosts or command lines"},
      {"bare IPv6 host", with(kMinimal, "host", "2001:db8::5"), nullptr},
      {"null auth is kept", with(kMinimal, "auth", nullptr), nullptr},
      {"a bad field before a missing one", Json::parse(R"({"port":"x"})"), "field `port`: expected an integer from 0 to 65535, got string \"x\""},
      {"missing in order", Json::parse(R"({"username":"u","port":1})"), "missing field `id`"},
      {"missing auth", Json::parse(R"({"id":"a","host":"h","port":1,"username":"u"})"), "missing field `auth`"},
      {"short array", Json::parse(R"(["a","","h",22,"u"])"), "missing field `auth`"},
      {"long array", Json::array({"a", "", "h", 22, "u", nullptr, false, Json::array(), "", "", "", Json::object(), 1}),
       "invalid length 13, expected struct HostProfile with 12 elements"},
      {"not a record", Json("web1"), "expected struct HostProfile, got string \"web1\""},
  };
  // A case that should read reports its error text on failure, so a wrong rejection shows why.
  for (const auto& c : cases) {
    auto profile = HostProfile::from_json(c.value);
    if (c.error == nullptr) {
      EXPECT_TRUE(profile) << c.name << ": " << profile.error();
    } else {
      ASSERT_FALSE(profile) << c.name;
      EXPECT_EQ(profile.error(), c.error) << c.name;
    }
  }
  // A stored profile may bracket an IPv6 address; the field keeps the address itself.
  EXPECT_EQ(HostProfile::from_json(with(kMinimal, "host", "[::1]"))->host, "::1");
}

TEST(HostProfileTest, PoolLimitsReadAsGivenAndClampWhereUsed) {
  // An empty pool object gives the same defaults as no pool at all.
  EXPECT_EQ(HostProfile::from_json(with(kMinimal, "sshPool", Json::object()))->sshPool, (SshPoolConfig{8, 64, 60}));
  const auto zero = HostProfile::from_json(with(kMinimal, "sshPool", Json::parse(R"({"maxConnections":0})")));
  ASSERT_TRUE(zero);
  // Zero is stored as given and only clamp_pool_config raises it to 1.
  EXPECT_EQ(zero->sshPool, (SshPoolConfig{8, 0, 60}));
  EXPECT_EQ(clamp_pool_config(zero->sshPool), (SshPoolConfig{8, 1, 60}));
  // Clamping caps the values at 256, 256 and 3600 and raises each to at least 1.
  EXPECT_EQ(clamp_pool_config({300, 300, 7200}), (SshPoolConfig{256, 256, 3600}));
  EXPECT_EQ(clamp_pool_config({0, 0, 0}), (SshPoolConfig{1, 1, 1}));
  // The pool also reads positionally, and a negative maxConnections is refused.
  EXPECT_EQ(*SshPoolConfig::from_json(Json::array({1, 2, 3})), (SshPoolConfig{1, 2, 3}));
  EXPECT_FALSE(SshPoolConfig::from_json(Json::parse(R"({"maxConnections":-1})")));
}

TEST(HostProfileTest, HostsFromConfigSkipsWhatDoesNotRead) {
  // Entries that do not read (a partial object, a number, null) are skipped, and only the valid
  // web1 comes through.
  Json document = Json::parse(R"({"hosts":{"hosts":[{"id":"bad"}, 7, null]}})");
  document["hosts"]["hosts"].push_back(Json::parse(kMinimal));
  const auto hosts = hosts_from_config(document);
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].id, "web1");
  // None of these holds an array at hosts.hosts, so each gives no hosts.
  for (const char* empty : {R"({})", R"({"hosts":[]})", R"({"hosts":{"hosts":{}}})", R"([1])"}) {
    EXPECT_TRUE(hosts_from_config(Json::parse(empty)).empty()) << empty;
  }
}

TEST(HostProfileTest, PaneSpec) {
  // The extra key x is ignored; unset optional fields come out as null termType, empty
  // environmentMode and an empty environmentNames list.
  auto pane = PaneSpec::from_json(Json::parse(
      R"({"id":"p","hostId":"h","cols":80,"rows":24,"environmentRestore":{"b":"2","a":"1"},"x":0})"));
  ASSERT_TRUE(pane) << pane.error();
  EXPECT_EQ(pane->termType, std::nullopt);
  EXPECT_EQ(pane->environmentMode, "");
  // environmentRestore is written with its keys sorted, so a then b, whatever the input order.
  EXPECT_EQ(pane->to_json().dump(),
            R"({"id":"p","hostId":"h","cols":80,"rows":24,"termType":null,"environmentMode":"",)"
            R"("environmentNames":[],"environmentRestore":{"a":"1","b":"2"}})");
  EXPECT_EQ(PaneSpec::from_json(Json::parse(R"({"id":"p","cols":80,"rows":24})")).error(), "missing field `hostId`");
  // The positional form reads with only five elements.
  EXPECT_TRUE(PaneSpec::from_json(Json::parse(R"(["p","h",80,24,"xterm"])")));
  // A cols value of 70000 is refused.
  EXPECT_FALSE(PaneSpec::from_json(Json::parse(R"({"id":"p","hostId":"h","cols":70000,"rows":24})")));
}

}  // namespace
}  // namespace ombrel::connections
