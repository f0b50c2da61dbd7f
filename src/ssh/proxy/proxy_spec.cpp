#include "ssh/proxy/proxy_spec.hpp"

#include "base/json_read.hpp"
#include "ssh/host_name.hpp"

namespace ombrel::ssh {

Result<ProxySpec> deserialize_proxy_spec(const Json& value) {
  if (!value.is_object())
    return unexpected(std::string("invalid type: expected internally tagged enum ProxySpec"));
  auto kind = read_json_member<std::string>(value, "kind");
  if (!kind) return unexpected(std::move(kind).error());
  ProxySpec spec;
  if (*kind == "http") {
    spec.kind = ProxyKind::kHttp;
  } else if (*kind == "socks5") {
    spec.kind = ProxyKind::kSocks5;
  } else {
    return unexpected("unknown variant `" + *kind + "`, expected `http` or `socks5`");
  }
  auto host = read_json_member<std::string>(value, "host");
  if (!host) return unexpected(std::move(host).error());
  auto port = read_json_member<std::uint16_t>(value, "port");
  if (!port) return unexpected(std::move(port).error());
  auto username = read_json_member<std::optional<std::string>>(value, "username");
  if (!username) return unexpected(std::move(username).error());
  auto password = read_json_member<std::optional<std::string>>(value, "password");
  if (!password) return unexpected(std::move(password).error());
  // A settings page may write an IPv6 proxy as it would stand in a URL.
  spec.host = std::string(strip_ipv6_brackets(*host));
  if (auto valid = check_host_name(spec.host); !valid) return unexpected(std::move(valid).error());
  spec.port = *port;
  spec.username = std::move(*username);
  spec.password = std::move(*password);
  return spec;
}

std::string proxy_label(const ProxySpec& proxy) {
  std::string label = proxy.kind == ProxyKind::kSocks5 ? "SOCKS5 " : "HTTP CONNECT ";
  label += proxy.host;
  label += ':';
  label += std::to_string(proxy.port);
  return label;
}

}  // namespace ombrel::ssh
