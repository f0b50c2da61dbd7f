#pragma once

// The TCP part of a direct first hop: every address the resolver gives, in turn, until one
// answers, all before one deadline.

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

namespace ombrel::ssh {

struct TcpConnectOutcome {
  int fd = -1;             // connected, blocking, TCP no-delay set when possible
  bool timed_out = false;  // the deadline passed (or the attempt was abandoned)
  std::string error;       // why no address answered
};

TcpConnectOutcome connect_tcp(const std::string& host, std::uint16_t port,
                              std::chrono::steady_clock::time_point deadline, std::stop_token stop);

}  // namespace ombrel::ssh
