/*
 * Connects to the user's SSH agent over a Unix stream socket and exchanges length-framed messages
 * with it. connect_ssh_agent reads SSH_AUTH_SOCK, and connect_agent_at checks the path and bounds
 * connect_socket with run_within. list_agent_identities sends one request-identities message
 * through AgentConnection::exchange under its own limit, then parses the reply with
 * read_identities_answer. AgentConnection's usable_ flag is false while an exchange is in flight,
 * so one that fails or is abandoned leaves the connection refused by later exchanges and by
 * release_handle.
 */
#include "ssh/agent/agent_client.hpp"

#include <array>
#include <cstdlib>
#include <system_error>

#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fcntl.h>
#include <sys/un.h>

#include "base/close_on_exec_sockets.hpp"
#include "base/run_within.hpp"

namespace ombrel::ssh {
namespace {

using asio::experimental::as_tuple;
using stream = asio::local::stream_protocol;

// Failure texts are the fixed prefix followed by the cause, as "Cannot connect to SSH agent: "
// followed by the system's message for the error.
std::string connect_failure(std::string_view cause) {
  std::string text(kAgentConnectFailed);
  text += cause;
  return text;
}

std::string list_failure(std::string_view cause) {
  std::string text(kAgentListFailed);
  text += cause;
  return text;
}

asio::awaitable<Result<std::unique_ptr<AgentConnection>>> connect_socket(std::string path) {
  stream::socket socket(co_await asio::this_coro::executor);
  // The socket is opened through open_close_on_exec before connecting rather than left for
  // async_connect to open. Either step's error becomes a connect_failure text.
  if (const std::error_code opened = open_close_on_exec(socket, stream())) {
    co_return unexpected(connect_failure(opened.message()));
  }
  auto [error] =
      co_await socket.async_connect(stream::endpoint(path), as_tuple(asio::use_awaitable));
  if (error) co_return unexpected(connect_failure(error.message()));
  co_return std::make_unique<AgentConnection>(std::move(socket));
}

}  // namespace

asio::awaitable<Result<Bytes>> AgentConnection::exchange(Bytes body) {
  if (!usable_) co_return unexpected(std::string("the connection was left mid-message"));
  // usable_ is cleared before the first await and set again only after a whole reply has been
  // read. If the coroutine fails or is dropped by run_within part-way, the connection stays
  // unusable instead of letting a later exchange read the rest of an old frame. A second exchange
  // started meanwhile gets the mid-message error.
  usable_ = false;
  const Bytes request = frame_agent_message(body);
  auto [write_error, written] =
      co_await asio::async_write(socket_, asio::buffer(request), as_tuple(asio::use_awaitable));
  if (write_error) co_return unexpected(write_error.message());
  std::array<std::uint8_t, 4> header{};
  auto [header_error, header_size] =
      co_await asio::async_read(socket_, asio::buffer(header), as_tuple(asio::use_awaitable));
  if (header_error) co_return unexpected(header_error.message());
  // The reply length is a 4-byte big-endian prefix; for example, header bytes 00 00 01 05 give 256
  // + 5 = 261. Zero or anything over kAgentMaxMessage is refused before the buffer is allocated,
  // and usable_ stays false afterwards.
  const std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                               (std::uint32_t{header[2]} << 8) | header[3];
  if (length == 0 || length > kAgentMaxMessage) {
    co_return unexpected("agent reply of " + std::to_string(length) + " bytes");
  }
  Bytes reply(length);
  auto [body_error, body_size] =
      co_await asio::async_read(socket_, asio::buffer(reply), as_tuple(asio::use_awaitable));
  if (body_error) co_return unexpected(body_error.message());
  usable_ = true;
  co_return reply;
}

int AgentConnection::release_handle() {
  // Refuses a connection that is mid-exchange or already closed, and clears usable_ so exchange
  // refuses the released socket too.
  if (!usable_ || !socket_.is_open()) return -1;
  usable_ = false;
  asio::error_code error;
  const int fd = socket_.release(error);
  if (error) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  // O_NONBLOCK is cleared so the receiving thread can use plain blocking calls. If F_GETFL fails,
  // the descriptor is returned with its flags unchanged.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Result<std::string> agent_socket_path() {
  const char* value = std::getenv("SSH_AUTH_SOCK");
  // An SSH_AUTH_SOCK that is set but empty is treated the same as an unset one.
  if (value == nullptr || *value == '\0') {
    return unexpected(std::string("environment variable SSH_AUTH_SOCK not found"));
  }
  return std::string(value);
}

asio::awaitable<Result<std::unique_ptr<AgentConnection>>> connect_agent_at(
    std::string path, std::chrono::milliseconds limit) {
  // A NUL would name another (or an abstract) socket; a path too long for sockaddr_un
  // cannot be connected at all.
  if (path.find('\0') != std::string::npos) {
    co_return unexpected(connect_failure(std::generic_category().message(EINVAL)));
  }
  // sun_path must also hold the terminating NUL, hence >=: a path exactly sizeof(sun_path) bytes
  // long is already refused.
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    co_return unexpected(connect_failure(std::generic_category().message(ENAMETOOLONG)));
  }
  // Named, not a temporary: g++ 12 destroys temporaries of a co_await expression twice.
  auto attempt = connect_socket(std::move(path));
  auto connected = co_await run_within(limit, std::move(attempt));
  // An empty run_within result means the limit passed first. Otherwise the inner Result, success
  // or connect failure, is passed on unchanged.
  if (!connected) co_return unexpected(std::string(kAgentConnectTimedOut));
  co_return std::move(*connected);
}

asio::awaitable<Result<std::unique_ptr<AgentConnection>>> connect_ssh_agent(
    std::chrono::milliseconds limit) {
  auto path = agent_socket_path();
  // A missing SSH_AUTH_SOCK is reported with the connect-failure prefix.
  if (!path) co_return unexpected(connect_failure(path.error()));
  co_return co_await connect_agent_at(std::move(*path), limit);
}

asio::awaitable<Result<std::vector<AgentIdentity>>> list_agent_identities(
    AgentConnection& connection, std::chrono::milliseconds limit) {
  Bytes request(1, kAgentRequestIdentities);
  auto exchange = connection.exchange(std::move(request));
  // There are two layers of failure. An empty outer value means no reply within `limit`, and the
  // exchange, being abandoned, leaves the connection unusable. An inner error is an I/O failure;
  // after those, only the parsing of the reply can still fail.
  auto reply = co_await run_within(limit, std::move(exchange));
  if (!reply) co_return unexpected(std::string(kAgentNoResponse));
  if (!*reply) co_return unexpected(list_failure(reply->error()));
  auto identities = read_identities_answer(**reply);
  if (!identities) co_return unexpected(list_failure(identities.error()));
  co_return std::move(*identities);
}

}  // namespace ombrel::ssh
