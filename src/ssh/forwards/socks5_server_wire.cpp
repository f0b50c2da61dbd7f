/*
 * Implements the server side of the SOCKS5 handshake as a state machine without I/O. Each phase
 * fixes how many bytes the caller reads next and what label its errors carry. Each call to feed
 * consumes exactly that many bytes and returns an Event that may ask for a write, end the
 * connection with a failure, or deliver the target. The caller must feed only while the handshake
 * is not finished and must use want() as the read size. A failed open is mapped to a SOCKS5 reply
 * code from its error text.
 */
#include "ssh/forwards/socks5_server_wire.hpp"

#include <algorithm>
#include <cstdio>

#include <arpa/inet.h>

#include "base/utf8.hpp"
#include "ssh/proxy/proxy_socks5_wire.hpp"

namespace ombrel::ssh::socks5_server {
namespace {

constexpr std::uint8_t kVersion = 5;
constexpr std::uint8_t kNoAuth = 0;
constexpr std::uint8_t kConnect = 1;

std::string ipv4_text(std::span<const std::uint8_t> bytes) {
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
         std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

// glibc writes the RFC 5952 form: lower case, the longest run of two or more zero groups
// (the first of equal runs) as "::".
std::string ipv6_text(std::span<const std::uint8_t> bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  in6_addr address{};
  std::copy(bytes.begin(), bytes.end(), address.s6_addr);
  // A conversion failure yields an empty host rather than an error.
  if (::inet_ntop(AF_INET6, &address, text, sizeof text) == nullptr) return {};
  return text;
}

}  // namespace

std::string reply(std::uint8_t rep) {
  return std::string{static_cast<char>(kVersion), static_cast<char>(rep), 0, 1, 0, 0, 0, 0, 0, 0};
}

void Handshake::expect(Phase phase, std::size_t size, std::string_view label) {
  // The next read must be exactly `size` bytes, and `label` names it in timeout and failure texts.
  phase_ = phase;
  want_ = size;
  label_ = label;
}

Event Handshake::fail(std::optional<std::uint8_t> rep, std::string text) {
  finished_ = true;
  Event event;
  if (rep) {
    event.write = reply(*rep);
    event.write_label = "error reply";
  }
  event.failure = std::move(text);
  return event;
}

Event Handshake::read_failed(std::string error) {
  // A read that fails during the greeting gets no reply, because no method has been agreed. From
  // the request header on, REP 1 is sent first.
  const bool in_request = phase_ != Phase::kGreetingHeader && phase_ != Phase::kMethods;
  return fail(in_request ? std::optional<std::uint8_t>(kGeneralFailure) : std::nullopt,
              std::move(error));
}

Event Handshake::feed(std::span<const std::uint8_t> bytes) {
  switch (phase_) {
    case Phase::kGreetingHeader:
      if (bytes[0] != kVersion) {
        return fail(std::nullopt, "socks5 client sent unexpected version " +
                                      std::to_string(bytes[0]) + " (expected 5)");
      }
      // The second greeting byte is the method count, so the next read is that many bytes. A count
      // of 0 reads nothing and is then rejected as offering no no-auth method.
      expect(Phase::kMethods, bytes[1], "greeting methods");
      return {};
    case Phase::kMethods: {
      if (std::find(bytes.begin(), bytes.end(), kNoAuth) == bytes.end()) {
        finished_ = true;
        Event event;
        // 0xFF tells the client that none of its methods are acceptable.
        event.write = std::string{static_cast<char>(kVersion), static_cast<char>(0xFF)};
        event.write_label = "method rejection";
        event.failure = "socks5 client offered no no-auth method";
        return event;
      }
      expect(Phase::kRequestHeader, 4, "request header");
      Event event;
      event.write = std::string{static_cast<char>(kVersion), static_cast<char>(kNoAuth)};
      event.write_label = "method selection";
      // Without this reply, the client would not send its request, so a failed write ends the
      // connection.
      event.write_must_succeed = true;
      return event;
    }
    case Phase::kRequestHeader:
      if (bytes[0] != kVersion) {
        return fail(kGeneralFailure, "socks5 request had unexpected version " +
                                         std::to_string(bytes[0]) + " (expected 5)");
      }
      if (bytes[1] != kConnect) {
        return fail(kCommandNotSupported, "socks5 command " + socks5::hex_code(bytes[1]) +
                                              " not supported (only CONNECT)");
      }
      // The third byte is reserved and is not checked.
      address_type_ = bytes[3];
      if (address_type_ == 1) {
        expect(Phase::kAddress, 4, "IPv4 address");
      } else if (address_type_ == 3) {
        expect(Phase::kDomainLength, 1, "domain length");
      } else if (address_type_ == 4) {
        expect(Phase::kAddress, 16, "IPv6 address");
      } else {
        return fail(kAddressTypeNotSupported,
                    "socks5 address type " + socks5::hex_code(address_type_) + " not supported");
      }
      return {};
    case Phase::kAddress:
      host_ = address_type_ == 1 ? ipv4_text(bytes) : ipv6_text(bytes);
      expect(Phase::kPort, 2, "port");
      return {};
    case Phase::kDomainLength:
      // A length of 0 leads to an empty domain read.
      expect(Phase::kDomainName, bytes[0], "domain name");
      return {};
    case Phase::kDomainName:
      host_.assign(bytes.begin(), bytes.end());
      if (!is_valid_utf8(host_)) {
        return fail(kAddressTypeNotSupported, "socks5 domain name is not valid UTF-8");
      }
      expect(Phase::kPort, 2, "port");
      return {};
    case Phase::kPort: {
      finished_ = true;
      Event event;
      // The port is big-endian: bytes 1F 90 give 0x1F90 = 8080. host_ is moved into the target and
      // left empty.
      event.target = Target{std::move(host_), static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1])};
      return event;
    }
  }
  return {};
}

std::uint8_t reply_for_open_failure(std::string_view error, bool timed_out) {
  if (timed_out) return kHostUnreachable;
  unsigned reason = 0;
  const std::string text(error);
  // The error text must match this exact form. "Channel opening failure: channel 3 error (2)"
  // parses reason 2 and gives REP 5. Any other reason or text gives REP 4.
  if (std::sscanf(text.c_str(), "Channel opening failure: channel %*u error (%u)", &reason) == 1 &&
      reason == 2) {
    return kConnectionRefused;
  }
  return kHostUnreachable;
}

}  // namespace ombrel::ssh::socks5_server
