#pragma once

// The server side of SOCKS5 (RFC 1928) as dynamic forwards speak it, without I/O: "no
// authentication" and CONNECT only. The connection task reads exactly want() bytes, feeds
// them, and writes and fails as each event says, so every byte on the wire is decided here.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ombrel::ssh::socks5_server {

// REP codes sent.
inline constexpr std::uint8_t kSucceeded = 0;
inline constexpr std::uint8_t kGeneralFailure = 1;
inline constexpr std::uint8_t kHostUnreachable = 4;
inline constexpr std::uint8_t kConnectionRefused = 5;
inline constexpr std::uint8_t kCommandNotSupported = 7;
inline constexpr std::uint8_t kAddressTypeNotSupported = 8;

// 05 REP 00 01, address 0.0.0.0, port 0: ten bytes.
std::string reply(std::uint8_t rep);

struct Target {
  std::string host;  // dotted IPv4, RFC 5952 IPv6 without brackets, or the name as sent
  std::uint16_t port = 0;
  friend bool operator==(const Target&, const Target&) = default;
};

// What to do after a read.
struct Event {
  std::string write;                   // bytes to send now, possibly none
  std::string_view write_label;        // names the write in its error texts
  bool write_must_succeed = false;     // else its outcome is ignored
  std::optional<std::string> failure;  // the connection ends with this (after the write)
  std::optional<Target> target;        // the request is complete: open the channel
};

class Handshake {
 public:
  // The size and the label of the next read.
  std::size_t want() const { return want_; }
  std::string_view label() const { return label_; }
  bool finished() const { return finished_; }

  // Exactly want() bytes.
  Event feed(std::span<const std::uint8_t> bytes);
  // The read failed with `error` (its whole text): from the request on, REP 1 goes out.
  Event read_failed(std::string error);

 private:
  enum class Phase {
    kGreetingHeader,
    kMethods,
    kRequestHeader,
    kAddress,
    kDomainLength,
    kDomainName,
    kPort
  };
  Event fail(std::optional<std::uint8_t> rep, std::string text);
  void expect(Phase phase, std::size_t size, std::string_view label);

  Phase phase_ = Phase::kGreetingHeader;
  std::size_t want_ = 2;
  std::string_view label_ = "greeting header";
  std::uint8_t address_type_ = 0;
  std::string host_;
  bool finished_ = false;
};

// REP for a failed direct-tcpip open: 5 when the server refused it with reason 2 (connect
// failed), else 4.
std::uint8_t reply_for_open_failure(std::string_view error, bool timed_out);

}  // namespace ombrel::ssh::socks5_server
