#pragma once

// The HTTP CONNECT exchange of a proxy client as pure functions over bytes: the request
// text, and a reader that takes the response read by read and says when the header is
// complete. The I/O around them lives in proxy_client.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace ombrel::ssh::http_connect {

inline constexpr std::size_t kReadChunk = 512;
inline constexpr std::size_t kHeaderLimit = 4096;

// "host:port", with an IPv6 literal in brackets so that its colons do not run into the
// port's (a bare literal makes the request line and Host header malformed).
std::string authority(std::string_view host, std::uint16_t port);

// The request, ending in an empty line. Proxy-Authorization (Basic) only when both the user
// name and the password are given. A target that is no host name (check_host_name) fails:
// its text goes into the request line and the Host header as it is.
Result<std::string> connect_request(std::string_view host, std::uint16_t port,
                                    const std::optional<std::string>& username,
                                    const std::optional<std::string>& password);

// The status code of a complete response header, which must be UTF-8 and whose status line
// carries the code as its second word.
Result<std::uint16_t> parse_status(std::string_view header);

// Takes the response one read at a time. A header may end anywhere up to kHeaderLimit
// bytes plus one last read; what followed it in that read is the tunnel's first bytes.
class ConnectResponseReader {
 public:
  ConnectResponseReader(std::string target_host, std::uint16_t target_port)
      : target_host_(std::move(target_host)), target_port_(target_port) {}

  // True once the header is complete and the status is a success; false when more is
  // needed; a failure text for an oversized, undecodable, malformed or refused answer.
  Result<bool> feed(std::string_view bytes);

  // The bytes that came after the header; valid once feed returned true.
  std::string take_early_bytes() { return std::move(early_bytes_); }

 private:
  std::string target_host_;
  std::uint16_t target_port_;
  std::string buffer_;
  std::string early_bytes_;
};

}  // namespace ombrel::ssh::http_connect
