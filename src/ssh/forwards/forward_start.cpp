/*
 * Starts and stops port forwards on a registered session. A start builds the entry, then either
 * asks the server to listen (remote) or binds a local listener and spawns its accept loop (local,
 * dynamic). Only after that succeeds does the entry go into the forward registry and the session's
 * routes. A stop removes the entry, requests its stop, cancels a remote forward on the server,
 * then polls the shared ended flag so that listener ports are free on return.
 */
#include "ssh/forwards/forward_start.hpp"

#include <thread>

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/as_tuple.hpp"
#include "base/close_on_exec_sockets.hpp"
#include "base/uuid.hpp"
#include "ssh/actor/session_io.hpp"
#include "ssh/forwards/forward_listeners.hpp"
#include "ssh/forwards/forward_registry.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::ssh {
namespace {

using asio::ip::tcp;

std::string where(const std::string& host, std::uint16_t port) {
  return host + ":" + std::to_string(port);
}

// A listener on host:port, on a strand of the runtime; the first address that binds.
asio::awaitable<Result<std::shared_ptr<tcp::acceptor>>> bind_listener(Runtime& runtime,
                                                                      const std::string& host,
                                                                      std::uint16_t port) {
  const std::string failed = "bind " + where(host, port) + " failed: ";
  tcp::resolver resolver(runtime.io());
  auto [resolve_error, results] = co_await resolver.async_resolve(
      host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service,
      kAsTuple);
  if (resolve_error) co_return unexpected(failed + resolve_error.message());
  // Starts as host_not_found so that an empty result list still yields an error message.
  std::error_code error = asio::error::host_not_found;
  for (const auto& result : results) {
    auto acceptor = std::make_shared<tcp::acceptor>(asio::make_strand(runtime.io()));
    const tcp::endpoint endpoint = result.endpoint();
    error = open_close_on_exec(*acceptor, endpoint.protocol());
    // As OpenSSH does: a port whose old connections linger in TIME_WAIT binds again, so a
    // forward comes back on its port after a reconnect.
    if (!error) acceptor->set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor->bind(endpoint, error);
    if (!error) acceptor->listen(asio::socket_base::max_listen_connections, error);
    // The first endpoint that opens, binds and listens is returned. Each failed attempt overwrites
    // the error, so the message is that of the last address tried.
    if (!error) co_return acceptor;
  }
  co_return unexpected(failed + error.message());
}

// A port free on this machine's loopback now: what a remote forward on port 0 asks for.
Result<std::uint16_t> remote_port_candidate(Runtime& runtime) {
  // The probe closes when it leaves scope, so the port is only known to be free at this moment.
  tcp::acceptor probe(runtime.io());
  std::error_code error;
  error = open_close_on_exec(probe, tcp::v4());
  if (!error) probe.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0), error);
  if (error) return unexpected("allocate remote port candidate failed: " + error.message());
  const tcp::endpoint bound = probe.local_endpoint(error);
  if (error) return unexpected("remote port candidate address failed: " + error.message());
  return bound.port();
}

std::uint16_t port_to_bind(const ForwardRequest& request) {
  // Bind port 8080 gives 8080. Bind port 0 with preferred port 40123 gives 40123. Both 0 gives 0,
  // which start_remote replaces with a candidate and bind_listener leaves for the system to
  // choose.
  return request.bind_port != 0 ? request.bind_port : request.preferred_port;
}

asio::awaitable<Result<std::uint16_t>> start_remote(std::shared_ptr<SshSession> session,
                                                    const ForwardRequest& request,
                                                    const ForwardLimits& limits) {
  std::uint16_t port = port_to_bind(request);
  if (port == 0) {
    auto candidate = remote_port_candidate(session->app->runtime());
    if (!candidate) co_return unexpected(std::move(candidate).error());
    port = *candidate;
  }
  // With the transport already closed, no listen is attempted: on_transport_closed runs for the
  // session and the start fails.
  if (session->handle->transport_closed()) {
    co_await on_transport_closed(session);
    co_return unexpected(std::string("lock_online_handle failed: ") +
                         std::string(kTransportClosed));
  }
  auto listened =
      co_await session->handle->listen_forward(request.bind_host, port, limits.remote_request);
  // The port asked of the server becomes the entry's actual_port.
  if (listened) co_return port;
  // A time-out alone does not touch the session; only other failures go through
  // close_if_transport_dead.
  if (listened.error() == kGlobalRequestTimedOut) {
    co_return unexpected("tcpip_forward timed out: remote port " + where(request.bind_host, port) +
                         " may be in use, or sshd did not reply");
  }
  co_await close_if_transport_dead(session);
  co_return unexpected("tcpip_forward failed: " + listened.error());
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(kAsTuple);
}

// The listener's end, when it has one; a remote forward has none and takes the whole wait.
asio::awaitable<void> wait_ended(const ForwardEntry& entry, const ForwardLimits& limits) {
  // At most stop_polls checks, stop_poll apart; with the standard limits that is 50 × 10 ms, about
  // half a second.
  for (int check = 0; check < limits.stop_polls; ++check) {
    if (entry.ended->load()) co_return;
    co_await sleep_for(limits.stop_poll);
  }
}

}  // namespace

asio::awaitable<Result<std::string>> start_port_forward(std::string session_id,
                                                        ForwardRequest request,
                                                        ForwardLimits limits) {
  auto found = lookup_ssh_session(session_id);
  if (!found) co_return unexpected(std::move(found).error());
  std::shared_ptr<SshSession> session = std::move(*found);
  // The entry is filled before anything starts because the listener task shares it and writes its
  // ended flag.
  auto entry = std::make_shared<ForwardEntry>();
  entry->id = uuid_v4();
  entry->session_id = session_id;
  entry->request = std::move(request);

  if (entry->request.kind == ForwardKind::kRemote) {
    auto port = co_await start_remote(session, entry->request, limits);
    // Returning here, before any registration, leaves no trace of the failed forward.
    if (!port) co_return unexpected(std::move(port).error());
    entry->actual_port = *port;
  } else {
    auto acceptor = co_await bind_listener(session->app->runtime(), entry->request.bind_host,
                                           port_to_bind(entry->request));
    if (!acceptor) co_return unexpected(std::move(acceptor).error());
    std::error_code error;
    const tcp::endpoint bound = (*acceptor)->local_endpoint(error);
    if (error) co_return unexpected("local_addr failed: " + error.message());
    // Read back from the socket because bind port 0 lets the system choose the port.
    entry->actual_port = bound.port();
    spawn_forward_listener(std::move(*acceptor), session, entry, limits);
  }
  // Registered only once the listener runs, so a stop for this id that arrives earlier gets the
  // not-found error.
  forward_registry().insert(entry);
  session->remote_routes.insert(entry);
  co_return entry->id;
}

asio::awaitable<Result<void>> stop_port_forward(std::string session_id, std::string forward_id,
                                                ForwardLimits limits) {
  // Removed first, so a second stop of the same id gets the not-found error instead of stopping
  // twice.
  std::shared_ptr<ForwardEntry> entry = forward_registry().remove(forward_id);
  if (!entry) co_return unexpected("port forward not found: " + forward_id);
  entry->stop.request_stop();
  // With an empty or unknown session id, the route removal and the server cancel are skipped, but
  // the forward's stop has already been requested.
  if (auto session = ssh_session_registry().find(session_id)) {
    session->remote_routes.remove(*entry);
    if (entry->request.kind == ForwardKind::kRemote) {
      // The cancel's outcome is ignored: the forward is already out of the registry either way.
      static_cast<void>(co_await session->handle->cancel_forward(
          entry->request.bind_host, entry->actual_port, limits.remote_request));
    }
  }
  co_await wait_ended(*entry, limits);
  co_return Result<void>{};
}

asio::awaitable<void> stop_session_forwards(SshSession& session, ForwardLimits limits) {
  std::vector<std::shared_ptr<ForwardEntry>> entries = forward_registry().list(session.id);
  for (const auto& entry : entries) {
    entry->stop.request_stop();
    // Only remote forwards have a listen on the server to cancel; local and dynamic ones end
    // through their stop token.
    if (entry->request.kind != ForwardKind::kRemote) continue;
    static_cast<void>(co_await session.handle->cancel_forward(
        entry->request.bind_host, entry->actual_port, limits.remote_request));
  }
  // Routes and ids go only after every cancel has been awaited.
  session.remote_routes.clear();
  for (const auto& entry : entries) forward_registry().remove(entry->id);
  for (const auto& entry : entries) {
    // The waits come after all stops have been requested, so the listeners wind down together
    // rather than one after another.
    if (entry->request.kind != ForwardKind::kRemote) co_await wait_ended(*entry, limits);
  }
}

void request_session_forwards_stop(const std::string& session_id) {
  // list returns a copy, so removing entries inside the loop does not disturb the walk.
  for (const auto& entry : forward_registry().list(session_id)) {
    entry->stop.request_stop();
    forward_registry().remove(entry->id);
  }
}

}  // namespace ombrel::ssh
