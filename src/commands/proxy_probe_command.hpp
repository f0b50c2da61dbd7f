#pragma once

// test_proxy_tunnel {proxy, host, port}: opens a proxy tunnel to host:port with the proxy
// limits (scaled by --time-scale) and replies with the first line the target sends through
// it, so that the tests can drive the proxy clients against real proxies.

#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/json.hpp"

namespace ombrel::commands {

asio::awaitable<Expected<std::string, AppError>> test_proxy_tunnel(Json proxy, std::string host,
                                                                   std::uint16_t port);

}  // namespace ombrel::commands
