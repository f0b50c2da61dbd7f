#include <map>

#include <gtest/gtest.h>

#include "app/system_proxy_snapshot.hpp"

namespace ombrel::app {
namespace {

ProxyConfig http(std::string host, std::uint16_t port) {
  return {"http", std::move(host), port, {}, {}};
}
ProxyConfig socks(std::string host, std::uint16_t port) {
  return {"socks5", std::move(host), port, {}, {}};
}

TEST(SystemProxySnapshot, SerialisesEntriesAndNulls) {
  SystemProxySnapshot snapshot;
  snapshot.http = http("H", 3128);
  snapshot.enabled = true;
  EXPECT_EQ(
      serialize_system_proxy_snapshot(snapshot).dump(),
      R"({"http":{"kind":"http","host":"H","port":3128},"https":null,"socks":null,"enabled":true})");
  EXPECT_EQ(serialize_proxy_config(ProxyConfig{"socks5", "s", 1, "u", "p"}).dump(),
            R"({"kind":"socks5","host":"s","port":1,"username":"u","password":"p"})");
}

TEST(SystemProxySnapshot, GnomeSettingsCountOnlyInManualMode) {
  GnomeProxySettings settings{"manual", {"h", 3128}, {"s", 443}, {"k", 70000}};
  auto snapshot = snapshot_from_gnome(settings);
  EXPECT_EQ(snapshot.http, http("h", 3128));
  EXPECT_EQ(snapshot.https, http("s", 443));    // a secure web proxy is still spoken to by CONNECT
  EXPECT_EQ(snapshot.socks, socks("k", 4464));  // the low 16 bits
  EXPECT_TRUE(snapshot.enabled);

  // An entry needs both a host and a port; with none left nothing is enabled.
  settings = {"manual", {"h", 0}, {"", 443}, {}};
  EXPECT_EQ(snapshot_from_gnome(settings), SystemProxySnapshot{});
  settings = {"none", {"h", 3128}, {}, {}};
  EXPECT_EQ(snapshot_from_gnome(settings), SystemProxySnapshot{});
  settings.mode = "auto";
  EXPECT_EQ(snapshot_from_gnome(settings), SystemProxySnapshot{});
}

TEST(SystemProxySnapshot, ProxyUrls) {
  struct Case {
    const char* url;
    const char* slot;
    std::optional<ProxyConfig> want;
  };
  const Case cases[] = {
      {"http://proxy:3128", "http", http("proxy", 3128)},
      {"http://user:secret@proxy:3128/", "http", http("proxy", 3128)},  // credentials dropped
      {"proxy.example:8080", "https", http("proxy.example", 8080)},
      {"https://proxy", "https", http("proxy", 443)},
      {"http://proxy", "http", http("proxy", 80)},
      {"  HTTP://[::1]:3128  ", "http", http("::1", 3128)},
      {"socks5h://[fe80::1]", "socks", socks("fe80::1", 1080)},
      {"socks://s:1081", "socks", socks("s", 1081)},
      {"http://proxy:3128", "socks", std::nullopt},  // all_proxy naming an HTTP proxy
      {"socks5://s:1080", "http", std::nullopt},
      {"socks4://s:1080", "socks", std::nullopt},
      {"http://proxy:0", "http", std::nullopt},
      {"http://proxy:99999", "http", std::nullopt},
      {"http://proxy:port", "http", std::nullopt},
      {"http://:3128", "http", std::nullopt},
      {"http://[::1", "http", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxy_from_url(c.url, c.slot), c.want) << c.url << " as " << c.slot;
  }
}

TEST(SystemProxySnapshot, EnvironmentLowerCaseFirst) {
  std::map<std::string, std::string> env = {{"http_proxy", "http://a:1"},
                                            {"HTTP_PROXY", "http://b:2"},
                                            {"HTTPS_PROXY", "http://c:3"},
                                            {"all_proxy", " "},
                                            {"ALL_PROXY", "socks5://d:4"}};
  const auto read = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  auto snapshot = snapshot_from_environment(read);
  EXPECT_EQ(snapshot.http, http("a", 1));
  EXPECT_EQ(snapshot.https, http("c", 3));
  EXPECT_EQ(snapshot.socks, socks("d", 4));  // a blank lower-case value does not hide it
  EXPECT_TRUE(snapshot.enabled);

  env = {{"all_proxy", "http://e:5"}};
  EXPECT_EQ(snapshot_from_environment(read), SystemProxySnapshot{});
}

}  // namespace
}  // namespace ombrel::app
