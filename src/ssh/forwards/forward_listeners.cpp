/*
 * Runs the accept loop of a local or dynamic forward on the acceptor's strand and hands each
 * accepted client to a task on the runtime. A local forward bridges the client to a direct-tcpip
 * channel to its target; a dynamic forward serves it as SOCKS5. The forward's stop token ties
 * these together: it closes the acceptor to wake the loop, and it is passed to every connection
 * task. The end of the loop is signalled to stoppers through the entry's shared ended flag.
 */
#include "ssh/forwards/forward_listeners.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "base/as_tuple.hpp"
#include "base/close_on_exec_sockets.hpp"
#include "ssh/forwards/forward_log.hpp"
#include "ssh/forwards/socks5_server.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::ssh {
namespace {

using asio::ip::tcp;

asio::awaitable<void> bridge_local_forward_connection(tcp::socket client,
                                                      std::shared_ptr<SshSession> session,
                                                      ForwardRequest target, std::stop_token stop,
                                                      ForwardLimits limits) {
  std::error_code ignored;
  client.set_option(tcp::no_delay(true), ignored);
  // The descriptor leaves asio here for a UniqueFd. If the release fails, the result is empty and
  // the connection is dropped without a log line.
  UniqueFd socket(client.release(ignored));
  if (!socket) co_return;
  auto opened = co_await session->handle->open_forward(target.target_host, target.target_port,
                                                       std::move(socket), limits.channel_open,
                                                       std::move(stop));
  if (opened) co_return;  // the session's thread carries it from here
  if (opened.error() == kTunnelOpenTimedOut) {
    report_forward_line("direct-tcpip open to " + target.target_host + ":" +
                        std::to_string(target.target_port) + " timed out");
  } else {
    report_forward_line("direct-tcpip open failed: " + opened.error());
  }
  // Only after a failed open is the session passed to close_if_transport_dead, which decides from
  // the transport's state whether to close it.
  co_await close_if_transport_dead(std::move(session));
}

asio::awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor,
                                  std::shared_ptr<SshSession> session,
                                  std::shared_ptr<ForwardEntry> entry, ForwardLimits limits) {
  const std::stop_token stop = entry->stop.get_token();
  const bool dynamic = entry->request.kind == ForwardKind::kDynamic;
  Runtime& runtime = session->app->runtime();
  {
    // The stop wakes a waiting accept: the close runs on the acceptor's strand.
    std::stop_callback on_stop(stop, [acceptor] {
      asio::post(acceptor->get_executor(), [acceptor] {
        std::error_code ignored;
        acceptor->close(ignored);
      });
    });
    while (!stop.stop_requested()) {
      auto [error, client] = co_await accept_close_on_exec(*acceptor);
      // Checked again after the await, because a stop wakes the accept by closing the acceptor;
      // that error belongs to the stop and is not reported.
      if (stop.stop_requested()) break;
      if (error) {
        report_forward_line(std::string(dynamic ? "dynamic" : "local") +
                            " listener accept failed: " + error.message());
        // The pause keeps a repeating accept error from spinning on the strand and flooding
        // standard error.
        asio::steady_timer pause(acceptor->get_executor(), limits.accept_pause);
        co_await pause.async_wait(kAsTuple);
        continue;
      }
      if (dynamic) {
        runtime.spawn(serve_socks5_connection(std::move(client), session, stop, limits));
      } else {
        runtime.spawn(bridge_local_forward_connection(std::move(client), session, entry->request,
                                                      stop, limits));
      }
    }
  }
  // The close posted by the stop callback may not have run yet. Closing here, before ended is set,
  // means a stopper that sees ended finds the port already released.
  std::error_code ignored;
  acceptor->close(ignored);
  entry->ended->store(true);
}

}  // namespace

void spawn_forward_listener(std::shared_ptr<tcp::acceptor> acceptor,
                            std::shared_ptr<SshSession> session,
                            std::shared_ptr<ForwardEntry> entry, ForwardLimits limits) {
  auto executor = acceptor->get_executor();
  // Detached: the loop's only outputs are the entry's ended flag and its log lines.
  asio::co_spawn(executor,
                 accept_loop(std::move(acceptor), std::move(session), std::move(entry), limits),
                 asio::detached);
}

}  // namespace ombrel::ssh
