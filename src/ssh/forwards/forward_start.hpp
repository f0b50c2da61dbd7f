#pragma once

// Starting and stopping port forwards on a registered session. A started forward is in the
// forward registry and in its session's routes; a failed start leaves nothing behind.

#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "ssh/forwards/forward_entry.hpp"
#include "ssh/forwards/forward_limits.hpp"

namespace ombrel::ssh {

struct SshSession;

// The new forward's id. A remote forward on port 0 asks the server for a port that is free on
// this machine's loopback at that moment, never for port 0.
asio::awaitable<Result<std::string>> start_port_forward(
    std::string session_id, ForwardRequest request,
    ForwardLimits limits = ForwardLimits::standard());

// "port forward not found: <id>" when it is not registered. An empty or unknown session id
// skips the session's part (its route and a remote forward's cancel). Waits for a listener
// to end, at most stop_polls × stop_poll.
asio::awaitable<Result<void>> stop_port_forward(std::string session_id, std::string forward_id,
                                                ForwardLimits limits = ForwardLimits::standard());

// The closing path of a session: every forward of it stops, remote ones are cancelled on the
// server (outcomes ignored), and its ids and routes go. Waits for the listeners as a stop
// does, so that their ports are free again when the session is reported closed.
asio::awaitable<void> stop_session_forwards(SshSession& session,
                                            ForwardLimits limits = ForwardLimits::standard());

// At exit: the forwards of the session stop without waiting.
void request_session_forwards_stop(const std::string& session_id);

}  // namespace ombrel::ssh
