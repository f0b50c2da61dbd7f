#include "ssh/proxy/proxy_socks5_wire.hpp"

#include <array>

#include <arpa/inet.h>

#include "ssh/host_name.hpp"

namespace ombrel::ssh::socks5 {
namespace {

constexpr std::uint8_t kVersion = 5;
constexpr std::uint8_t kMethodNone = 0x00;
constexpr std::uint8_t kMethodUserPass = 0x02;
constexpr std::uint8_t kMethodNoneAcceptable = 0xff;
constexpr std::uint8_t kUserPassVersion = 1;
constexpr std::uint8_t kCommandConnect = 1;
constexpr std::uint8_t kAddressIpv4 = 1;
constexpr std::uint8_t kAddressDomain = 3;
constexpr std::uint8_t kAddressIpv6 = 4;

// The messages are read with exact-size reads; a shorter span is a caller's slip, reported
// rather than read past.
Result<void> require_size(std::span<const std::uint8_t> bytes, std::size_t size) {
  if (bytes.size() >= size) return {};
  return unexpected("socks5 reply too short: " + std::to_string(bytes.size()) + " of " +
                    std::to_string(size) + " bytes");
}

void append_port(Bytes& out, std::uint16_t port) {
  out.push_back(static_cast<std::uint8_t>(port >> 8));
  out.push_back(static_cast<std::uint8_t>(port & 0xff));
}

}  // namespace

std::string hex_code(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  if (value >= 16) text += kDigits[value >> 4];
  text += kDigits[value & 0xf];
  return text;
}

Bytes greeting_request(bool with_credentials) {
  if (with_credentials) return {kVersion, 2, kMethodNone, kMethodUserPass};
  return {kVersion, 1, kMethodNone};
}

Result<AuthStep> read_greeting_reply(std::span<const std::uint8_t> reply, bool with_credentials) {
  if (auto sized = require_size(reply, kGreetingReplySize); !sized)
    return unexpected(sized.error());
  if (reply[0] != kVersion) {
    return unexpected("socks5 server returned unexpected version " + std::to_string(reply[0]) +
                      " (expected 5)");
  }
  switch (reply[1]) {
    case kMethodNone:
      return AuthStep::kNone;
    case kMethodUserPass:
      if (!with_credentials) {
        return unexpected(
            std::string("socks5 server requires username/password but none was configured"));
      }
      return AuthStep::kUserPass;
    case kMethodNoneAcceptable:
      return unexpected(std::string("socks5 server did not accept any auth method"));
    default:
      return unexpected("socks5 server returned unsupported method " + hex_code(reply[1]));
  }
}

Result<Bytes> userpass_request(std::string_view username, std::string_view password) {
  if (username.size() > 255 || password.size() > 255) {
    return unexpected(std::string("socks5 username or password exceeds 255 bytes"));
  }
  Bytes out;
  out.reserve(3 + username.size() + password.size());
  out.push_back(kUserPassVersion);
  out.push_back(static_cast<std::uint8_t>(username.size()));
  out.insert(out.end(), username.begin(), username.end());
  out.push_back(static_cast<std::uint8_t>(password.size()));
  out.insert(out.end(), password.begin(), password.end());
  return out;
}

Result<void> read_userpass_reply(std::span<const std::uint8_t> reply) {
  if (auto sized = require_size(reply, kUserPassReplySize); !sized)
    return unexpected(sized.error());
  if (reply[0] != kUserPassVersion) {
    return unexpected("socks5 userpass reply had unexpected version " + std::to_string(reply[0]) +
                      " (expected 1)");
  }
  if (reply[1] != 0)
    return unexpected(std::string("socks5 username/password authentication rejected"));
  return {};
}

Result<Bytes> connect_request(std::string_view host, std::uint16_t port) {
  if (host.empty()) return unexpected(std::string("socks5 target host is empty"));
  // The address parsers below stop at a NUL, so such a text would name another host.
  if (host.find('\0') != std::string_view::npos) {
    return unexpected(std::string("socks5 target host contains a NUL byte"));
  }
  Bytes out{kVersion, kCommandConnect, 0};
  const std::string text(host);
  std::array<std::uint8_t, 16> address{};
  if (::inet_pton(AF_INET, text.c_str(), address.data()) == 1) {
    out.push_back(kAddressIpv4);
    out.insert(out.end(), address.begin(), address.begin() + 4);
  } else if (::inet_pton(AF_INET6, text.c_str(), address.data()) == 1) {
    out.push_back(kAddressIpv6);
    out.insert(out.end(), address.begin(), address.end());
  } else {
    if (host.size() > 255) {
      return unexpected("socks5 target domain " + text + " exceeds 255 bytes (got " +
                        std::to_string(host.size()) + ")");
    }
    if (auto valid = check_host_name(host); !valid) return unexpected(std::move(valid).error());
    out.push_back(kAddressDomain);
    out.push_back(static_cast<std::uint8_t>(host.size()));
    out.insert(out.end(), host.begin(), host.end());
  }
  append_port(out, port);
  return out;
}

std::string_view reply_code_text(std::uint8_t code) {
  switch (code) {
    case 1:
      return "general SOCKS server failure";
    case 2:
      return "connection not allowed by ruleset";
    case 3:
      return "Network unreachable";
    case 4:
      return "Host unreachable";
    case 5:
      return "Connection refused";
    case 6:
      return "TTL expired";
    case 7:
      return "Command not supported";
    case 8:
      return "Address type not supported";
    default:
      return "unknown SOCKS5 reply code";
  }
}

Result<BoundAddressRead> read_connect_reply_header(std::span<const std::uint8_t> header) {
  if (auto sized = require_size(header, kConnectReplyHeaderSize); !sized) {
    return unexpected(sized.error());
  }
  if (header[0] != kVersion) {
    return unexpected("socks5 CONNECT reply had unexpected version " + std::to_string(header[0]) +
                      " (expected 5)");
  }
  if (header[1] != 0) {
    std::string text = "socks5 CONNECT refused: ";
    text += reply_code_text(header[1]);
    text += " (rep=" + hex_code(header[1]) + ")";
    return unexpected(std::move(text));
  }
  // header[2] is reserved and some servers fill it; it is not looked at.
  switch (header[3]) {
    case kAddressIpv4:
      return BoundAddressRead{kReplyReadIpv4, 6, false};
    case kAddressIpv6:
      return BoundAddressRead{kReplyReadIpv6, 18, false};
    case kAddressDomain:
      return BoundAddressRead{kReplyReadDomainLength, 1, true};
    default:
      return unexpected("socks5 CONNECT reply returned unknown address type " +
                        hex_code(header[3]));
  }
}

}  // namespace ombrel::ssh::socks5
