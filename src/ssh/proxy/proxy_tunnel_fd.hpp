#pragma once

// Handing a proxy tunnel to a consumer that reads a plain file descriptor (the SSH library
// takes the first hop's socket that way).

#include "base/app_error.hpp"
#include "ssh/proxy/proxy_client.hpp"

namespace ombrel::ssh {

// A blocking descriptor: the tunnel's socket itself when the proxy sent nothing past its answer.
// Otherwise one end of a socket pair, whose other end a pump on the socket's executor serves: first
// the early bytes, then everything in both directions, passing each direction's end of stream on;
// it ends when both directions have, or either side fails. The caller owns the descriptor.
Result<int> tunnel_descriptor(ProxyTunnel tunnel);

}  // namespace ombrel::ssh
