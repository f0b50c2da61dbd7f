/*
 * Checks whether a TCP connection to a host and port succeeds within a time limit and reports the
 * outcome as a HostProbeResult. probe_host trims the host, clamps the limit and runs connect_to
 * under run_within. connect_to connects to an address literal directly, or resolves a name through
 * resolve, which runs getaddrinfo on the runtime's blocking pool and waits on a channel. Failures
 * become short words through probe_error_word, and the latency covers resolution and connection
 * alike.
 */
#include "app/system_utils/host_probe.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <netdb.h>
#include <sys/socket.h>

#include "base/close_on_exec_sockets.hpp"
#include "base/run_within.hpp"
#include "base/runtime.hpp"
#include "base/utf8.hpp"

namespace ombrel::app {
namespace {

using tcp = asio::ip::tcp;

// When `error` is set, `endpoints` is empty and unused.
struct Resolved {
  std::error_code error;
  std::vector<tcp::endpoint> endpoints;
};

// getaddrinfo on the blocking pool. The answer comes through a channel so that a probe
// whose limit passes stops waiting at once; the lookup finishes on its own and is dropped.
Resolved resolve_blocking(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  // AF_UNSPEC asks for IPv4 and IPv6 addresses alike; SOCK_STREAM limits the answers to stream
  // sockets.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  // Only EAI_SYSTEM carries an errno. Every other lookup failure, such as an unknown name, becomes
  // host_unreachable, which probe_error_word reports as "unreachable".
  if (status != 0) {
    return {status == EAI_SYSTEM ? std::error_code(errno, std::generic_category())
                                 : std::make_error_code(std::errc::host_unreachable),
            {}};
  }
  Resolved resolved;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    tcp::endpoint endpoint;
    // An address larger than the endpoint's storage is skipped rather than truncated.
    if (entry->ai_addrlen > endpoint.capacity()) continue;
    std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
    endpoint.resize(entry->ai_addrlen);
    resolved.endpoints.push_back(endpoint);
  }
  ::freeaddrinfo(list);
  return resolved;
}

// Without a runtime the result is operation_not_supported, which the probe reports as
// "unreachable".
asio::awaitable<Resolved> resolve(std::string host, std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  Runtime* runtime = Runtime::of(executor);
  if (runtime == nullptr)
    co_return Resolved{std::make_error_code(std::errc::operation_not_supported), {}};
  using Channel = asio::experimental::concurrent_channel<void(asio::error_code, Resolved)>;
  // The one buffered slot lets the pool's try_send complete without a receiver still waiting, and
  // the shared_ptr keeps the channel alive until that send is done.
  auto channel = std::make_shared<Channel>(executor, 1);
  asio::post(runtime->blocking_executor(), [channel, host, port] {
    channel->try_send(asio::error_code(), resolve_blocking(host, port));
  });
  // as_tuple turns a receive error into a value instead of an exception.
  auto [error, resolved] =
      co_await channel->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  if (error) co_return Resolved{error, {}};
  co_return resolved;
}

asio::awaitable<std::error_code> connect_to(std::string host, std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  std::vector<tcp::endpoint> endpoints;
  asio::error_code literal_error;
  const auto address = asio::ip::make_address(host, literal_error);
  if (host.find('\0') != std::string::npos) {
    // A C lookup would stop at the NUL and probe a different name.
    co_return std::make_error_code(std::errc::invalid_argument);
  }
  if (!literal_error) {
    endpoints.emplace_back(address, port);
  } else {
    Resolved resolved = co_await resolve(host, port);
    if (resolved.error) co_return resolved.error;
    endpoints = std::move(resolved.endpoints);
  }
  // A lookup that succeeds with no usable entries is reported as EINVAL, "invalid-target".
  if (endpoints.empty()) co_return std::make_error_code(std::errc::invalid_argument);
  tcp::socket socket(executor);
  co_return co_await connect_close_on_exec(socket, std::move(endpoints));
}

}  // namespace

// Every field is always written; `error` is "" when the probe succeeded.
void to_json(Json& out, const HostProbeResult& result) {
  out = Json::object();
  out["host"] = result.host;
  out["port"] = result.port;
  out["ok"] = result.ok;
  out["latencyMs"] = result.latency_ms;
  out["error"] = result.error;
}

std::string probe_error_word(const std::error_code& error) {
  // Asio reports socket errors in its own category, which does not map onto the generic
  // one; every category used here carries errno values.
  const bool errno_based = error.category() == asio::error::get_system_category() ||
                           error.category() == std::system_category() ||
                           error.category() == std::generic_category();
  // An error from any other category is "unreachable". EINVAL, whether from a NUL in the host or
  // from no endpoints, gives "invalid-target".
  if (!errno_based) return "unreachable";
  switch (error.value()) {
    case ECONNREFUSED:
      return "refused";
    case EADDRINUSE:
      return "addr-in-use";
    case EINVAL:
      return "invalid-target";
    case ETIMEDOUT:
      return "timeout";
    default:
      return "unreachable";
  }
}

asio::awaitable<HostProbeResult> probe_host(std::string host, std::uint16_t port,
                                            std::uint64_t timeout_ms) {
  HostProbeResult result;
  // Port 0 is probed and reported as port 1.
  result.port = port == 0 ? 1 : port;
  // The trimmed host is what gets probed and reported. For an all-blank host the original text is
  // kept, with ok false and latency 0.
  const std::string trimmed(trim_unicode_white_space(host));
  if (trimmed.empty()) {
    result.host = std::move(host);
    result.error = "empty host";
    co_return result;
  }
  result.host = trimmed;
  // For example, 50 becomes 100 ms and 60000 becomes 30000 ms.
  const auto limit =
      std::chrono::milliseconds(std::clamp(timeout_ms, kProbeMinimumMs, kProbeMaximumMs));
  const auto start = std::chrono::steady_clock::now();
  // Named, not a temporary: g++ 12 destroys temporaries of a co_await expression twice.
  auto attempt = connect_to(trimmed, result.port);
  const auto outcome = co_await run_within(limit, std::move(attempt));
  // Latency is measured on every path, so a timeout reports roughly the limit.
  result.latency_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
  // An empty outcome means run_within's limit passed first. A non-zero error code means connect_to
  // finished and failed. A zero code means the connection succeeded.
  if (!outcome) {
    result.error = "timeout";
  } else if (*outcome) {
    result.error = probe_error_word(*outcome);
  } else {
    result.ok = true;
  }
  co_return result;
}

// Always yields a HostProbeResult and never the AppError side.
asio::awaitable<Expected<HostProbeResult, AppError>> host_probe(std::string host,
                                                                std::uint16_t port,
                                                                std::uint64_t timeout_ms) {
  co_return co_await probe_host(std::move(host), port, timeout_ms);
}

}  // namespace ombrel::app
