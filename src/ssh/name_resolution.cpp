/*
 * Bounds a name lookup by a time limit and a stop token, even though the lookup itself cannot be
 * interrupted. resolve_within spawns resolve_into detached; it runs the resolver and sends its
 * answer into a channel. A stop callback may send operation_aborted into the same channel. The
 * waiter takes whichever answer comes first, under run_within. The channel is held by shared_ptr,
 * so a lookup that finishes after the waiter has left still has a live channel to send into.
 */
#include "ssh/name_resolution.hpp"

#include <memory>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/run_within.hpp"

namespace ombrel::ssh {
namespace {

using asio::experimental::as_tuple;
using asio::ip::tcp;
using Answer = std::tuple<std::error_code, Endpoints>;
// Room for the resolver's answer and the cancellation's, so neither sender ever waits.
using AnswerChannel = asio::experimental::concurrent_channel<void(std::error_code, Endpoints)>;

asio::awaitable<void> resolve_into(std::shared_ptr<AnswerChannel> channel, NameResolver resolver,
                                   std::string host, std::uint16_t port) {
  auto resolving = resolver(std::move(host), port);
  auto [error, endpoints] = co_await std::move(resolving);
  // try_send does not block and its result is ignored. An answer nobody receives stays in the
  // channel until the last owner releases it.
  channel->try_send(error, std::move(endpoints));
}

asio::awaitable<Answer> receive(std::shared_ptr<AnswerChannel> channel) {
  co_return co_await channel->async_receive(as_tuple(asio::use_awaitable));
}

}  // namespace

NameResolver system_name_resolver() {
  return [](std::string host, std::uint16_t port) -> asio::awaitable<Answer> {
    // The resolver object lives in this coroutine, so it lasts until the lookup completes, even
    // after the caller has stopped waiting.
    tcp::resolver resolver(co_await asio::this_coro::executor);
    auto [error, results] = co_await resolver.async_resolve(
        host, std::to_string(port), tcp::resolver::numeric_service, as_tuple(asio::use_awaitable));
    Endpoints endpoints;
    for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    co_return Answer{error, std::move(endpoints)};
  };
}

asio::awaitable<ResolveOutcome> resolve_within(std::string host, std::uint16_t port,
                                               std::chrono::milliseconds limit,
                                               std::stop_token cancel, NameResolver resolver) {
  // An already cancelled attempt is reported as timed out, and no lookup starts.
  if (cancel.stop_requested()) co_return ResolveOutcome{{}, true, {}};
  const auto executor = co_await asio::this_coro::executor;
  auto channel = std::make_shared<AnswerChannel>(executor, 2);
  asio::co_spawn(executor, resolve_into(channel, std::move(resolver), std::move(host), port),
                 asio::detached);
  std::optional<std::stop_callback<std::function<void()>>> on_cancel;
  // If the token is already stopped here, stop_callback runs the callback at once in this
  // constructor.
  on_cancel.emplace(cancel, std::function<void()>([channel] {
                      channel->try_send(asio::error::operation_aborted, Endpoints{});
                    }));
  auto receiving = receive(channel);
  auto answer = co_await run_within(limit, std::move(receiving));
  // Reset before the answer is examined, so the callback cannot fire after the wait ends.
  // Destroying a stop_callback waits for a callback that is already running.
  on_cancel.reset();
  // An empty result from run_within means the limit passed. Like a cancellation, it becomes
  // timed_out with no endpoints and no error text.
  if (!answer) co_return ResolveOutcome{{}, true, {}};
  auto [error, endpoints] = std::move(*answer);
  if (error == asio::error::operation_aborted) co_return ResolveOutcome{{}, true, {}};
  // Other resolver failures carry their message, with timed_out false.
  if (error) co_return ResolveOutcome{{}, false, error.message()};
  co_return ResolveOutcome{std::move(endpoints), false, {}};
}

}  // namespace ombrel::ssh
