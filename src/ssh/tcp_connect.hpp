#pragma once

// The TCP part of a direct first hop: every address the resolver gave, in turn, until one
// answers, all before one deadline.

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

#include "ssh/name_resolution.hpp"

namespace ombrel::ssh {

struct TcpConnectOutcome {
  int fd = -1;             // connected, blocking, TCP no-delay set when possible
  bool timed_out = false;  // the deadline passed (or the attempt was abandoned)
  std::string error;       // why no address answered
};

TcpConnectOutcome connect_tcp(const Endpoints& addresses,
                              std::chrono::steady_clock::time_point deadline, std::stop_token stop);

}  // namespace ombrel::ssh
