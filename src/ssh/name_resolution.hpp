#pragma once

// Resolving the host of a connection within its time limit and its cancellation. The
// system resolver cannot be interrupted, so it runs on its own and hands its answer over;
// the waiting side gives up when the limit passes or the attempt is abandoned, and the
// late answer is dropped.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

namespace ombrel::ssh {

using Endpoints = std::vector<asio::ip::tcp::endpoint>;

// One lookup, as asio's resolver answers it. Tests put a stalled one in its place.
using NameResolver = std::function<asio::awaitable<std::tuple<std::error_code, Endpoints>>(
    std::string host, std::uint16_t port)>;

// The system resolver through asio (getaddrinfo on asio's own thread).
NameResolver system_name_resolver();

struct ResolveOutcome {
  Endpoints endpoints;
  bool timed_out = false;  // the limit passed or the attempt was abandoned
  std::string error;       // the resolver's text when it failed
};

asio::awaitable<ResolveOutcome> resolve_within(std::string host, std::uint16_t port,
                                               std::chrono::milliseconds limit,
                                               std::stop_token cancel = {},
                                               NameResolver resolver = system_name_resolver());

}  // namespace ombrel::ssh
