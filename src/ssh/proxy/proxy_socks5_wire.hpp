#pragma once

// The messages of a SOCKS5 client (RFC 1928, with RFC 1929 user name and password), as
// pure functions over bytes: the I/O around them lives in proxy_client.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"

namespace ombrel::ssh {

using Bytes = std::vector<std::uint8_t>;

namespace socks5 {

// Step names; a step fails with "<step> timed out" or "<step> failed: <cause>".
inline constexpr std::string_view kGreetingWrite = "socks5 greeting write";
inline constexpr std::string_view kGreetingRead = "socks5 greeting read";
inline constexpr std::string_view kUserPassWrite = "socks5 userpass write";
inline constexpr std::string_view kUserPassReplyRead = "socks5 userpass reply read";
inline constexpr std::string_view kConnectWrite = "socks5 CONNECT write";
inline constexpr std::string_view kConnectReplyRead = "socks5 CONNECT reply read";
inline constexpr std::string_view kReplyReadIpv4 = "socks5 reply read (IPv4)";
inline constexpr std::string_view kReplyReadIpv6 = "socks5 reply read (IPv6)";
inline constexpr std::string_view kReplyReadDomainLength = "socks5 reply read (domain length)";
inline constexpr std::string_view kReplyReadDomain = "socks5 reply read (domain)";

inline constexpr std::size_t kGreetingReplySize = 2;
inline constexpr std::size_t kUserPassReplySize = 2;
inline constexpr std::size_t kConnectReplyHeaderSize = 4;

// "0x" and lower-case hex digits without leading zeros: 0x3, 0x2a.
std::string hex_code(std::uint8_t value);

// Offers "no authentication", and user name/password as well when credentials are set.
Bytes greeting_request(bool with_credentials);

enum class AuthStep { kNone, kUserPass };
// The server's method choice (2 bytes).
Result<AuthStep> read_greeting_reply(std::span<const std::uint8_t> reply, bool with_credentials);

// Fails before anything is sent when either part is longer than 255 bytes.
Result<Bytes> userpass_request(std::string_view username, std::string_view password);
// The sub-negotiation's answer (2 bytes).
Result<void> read_userpass_reply(std::span<const std::uint8_t> reply);

// CONNECT to an IPv4 or IPv6 literal, or else to a domain name.
Result<Bytes> connect_request(std::string_view host, std::uint16_t port);

// The text of a refusal's reply code.
std::string_view reply_code_text(std::uint8_t code);

// What follows the reply header: `size` bytes of bound address and port, or, when
// `length_prefixed`, one length byte and then that many bytes plus 2.
struct BoundAddressRead {
  std::string_view step;
  std::size_t size = 0;
  bool length_prefixed = false;
};
// The CONNECT reply's first 4 bytes (version, reply code, reserved, address type).
Result<BoundAddressRead> read_connect_reply_header(std::span<const std::uint8_t> header);

}  // namespace socks5
}  // namespace ombrel::ssh
