/*
 * Opens one hop, authenticates it with the requested method and registers the session, in that
 * order.
 */
#include "ssh/direct_connect.hpp"

#include "ssh/ssh_session.hpp"

namespace ombrel::ssh {

std::string first_hop_label(unsigned hop_count) {
  return "jump hop 1/" + std::to_string(hop_count);
}

asio::awaitable<Result<std::string>> connect_direct(AppHandle& app, DirectConnectRequest request) {
  auto actor = co_await SessionActor::connect(
      std::move(request.target), std::move(request.verifier), request.timings, request.cancel);
  if (!actor) co_return unexpected(std::move(actor).error());
  // With one hop the label is "jump hop 1/1".
  std::string label = first_hop_label(1);
  if (auto authenticated =
          co_await (*actor)->authenticate(std::move(request.auth), std::move(label));
      !authenticated) {
    co_return unexpected(std::move(authenticated).error());
  }
  // Registration happens only after authentication succeeds. Any earlier failure returns its
  // error, and no session id is produced.
  co_return register_ssh_session(app, std::move(*actor));
}

}  // namespace ombrel::ssh
