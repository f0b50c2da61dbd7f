#pragma once

// The desktop's proxy settings as the connect chain and the interface see them: an HTTP,
// an HTTPS and a SOCKS proxy, each present or not, and how they are made from GNOME's proxy
// settings or from the *_proxy environment variables. Reading them is system_proxy_source.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace ombrel::app {

// One proxy entry: `kind` is "http" or "socks5". Entries read from the system never carry
// credentials.
struct ProxyConfig {
  std::string kind;
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> username;
  std::optional<std::string> password;

  friend bool operator==(const ProxyConfig&, const ProxyConfig&) = default;
};

struct SystemProxySnapshot {
  std::optional<ProxyConfig> http;
  std::optional<ProxyConfig> https;
  std::optional<ProxyConfig> socks;
  bool enabled = false;  // at least one entry is present

  friend bool operator==(const SystemProxySnapshot&, const SystemProxySnapshot&) = default;
};

Json serialize_proxy_config(const ProxyConfig& config);
// {"http", "https", "socks", "enabled"}, absent entries as null.
Json serialize_system_proxy_snapshot(const SystemProxySnapshot& snapshot);

// One proxy of GNOME's org.gnome.system.proxy.<kind> schema.
struct GnomeProxyEntry {
  std::string host;
  std::int32_t port = 0;
};

// What GNOME's settings hold: the mode ("none", "manual", "auto") and the three proxies.
struct GnomeProxySettings {
  std::string mode;
  GnomeProxyEntry http;
  GnomeProxyEntry https;
  GnomeProxyEntry socks;
};

// Only "manual" names proxies; in it an entry counts when its host is not empty and its port
// is not 0 (GNOME's own rule). The port is taken as its low 16 bits.
SystemProxySnapshot snapshot_from_gnome(const GnomeProxySettings& settings);

// From http_proxy, https_proxy and all_proxy (a socks URL), the lower-case name first, then
// the upper-case one. Values are URLs or bare "host:port"; credentials in them are dropped.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
SystemProxySnapshot snapshot_from_environment(const EnvironmentReader& read_variable);

// One proxy URL of the environment, for the given slot ("http", "https" or "socks").
std::optional<ProxyConfig> proxy_from_url(std::string_view url, std::string_view slot);

}  // namespace ombrel::app
