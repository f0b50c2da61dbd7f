#pragma once

// A proxy that carries the first hop of an SSH connection: an HTTP proxy that supports
// CONNECT, or a SOCKS5 proxy.

#include <cstdint>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "base/json.hpp"

namespace ombrel::ssh {

enum class ProxyKind { kHttp, kSocks5 };

struct ProxySpec {
  ProxyKind kind = ProxyKind::kHttp;
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> username;
  std::optional<std::string> password;

  // Both present; an empty text that is present counts.
  bool has_credentials() const { return username.has_value() && password.has_value(); }

  friend bool operator==(const ProxySpec&, const ProxySpec&) = default;
};

// {"kind": "http" | "socks5", "host", "port", "username"?, "password"?}; other members are
// ignored, a null user name or password counts as absent.
Result<ProxySpec> deserialize_proxy_spec(const Json& value);

// "SOCKS5 host:port" or "HTTP CONNECT host:port", for error texts.
std::string proxy_label(const ProxySpec& proxy);

}  // namespace ombrel::ssh
