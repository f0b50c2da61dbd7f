// Waiting for a name to resolve is bounded by the connect limit and ends with the attempt,
// however long the resolver itself takes (a silent DNS server holds getaddrinfo for many
// seconds, and nothing can interrupt it).

#include "ssh/name_resolution.hpp"

#include <thread>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "base/runtime.hpp"
#include "tests/support/run_sync.hpp"

namespace ombrel::ssh {
namespace {

using namespace std::chrono_literals;
using Answer = std::tuple<std::error_code, Endpoints>;

// Answers nothing within any test's time; the runtime's end drops it.
asio::awaitable<Answer> stalled(std::string, std::uint16_t) {
  asio::steady_timer timer(co_await asio::this_coro::executor, 10min);
  co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  co_return Answer{};
}

class NameResolutionTest : public ::testing::Test {
 protected:
  ResolveOutcome resolve(std::chrono::milliseconds limit, std::stop_token cancel,
                         NameResolver resolver, std::string host = "h") {
    return test::run_sync(runtime_, resolve_within(std::move(host), 22, limit, std::move(cancel),
                                                   std::move(resolver)));
  }

  Runtime runtime_{RuntimeOptions{.worker_threads = 2, .blocking_threads = 1}};
};

TEST_F(NameResolutionTest, AStalledResolverEndsAtTheLimitOrWithTheAttempt) {
  // Past the limit: the test would hang here if the wait were the resolver's.
  const ResolveOutcome late = resolve(50ms, {}, &stalled);
  EXPECT_TRUE(late.timed_out);
  EXPECT_TRUE(late.endpoints.empty());

  // Abandoned while waiting, with a limit no test would outlast.
  std::stop_source abandon;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(50ms);
    abandon.request_stop();
  });
  const ResolveOutcome abandoned = resolve(10min, abandon.get_token(), &stalled);
  EXPECT_TRUE(abandoned.timed_out);

  // Abandoned before it began: the resolver is not even asked.
  bool asked = false;
  const ResolveOutcome before =
      resolve(10min, abandon.get_token(), [&](std::string host, std::uint16_t port) {
        asked = true;
        return stalled(std::move(host), port);
      });
  EXPECT_TRUE(before.timed_out);
  EXPECT_FALSE(asked);
}

TEST_F(NameResolutionTest, TheResolversAnswerPassesThrough) {
  const asio::ip::tcp::endpoint address(asio::ip::make_address("127.0.0.1"), 22);
  const ResolveOutcome found =
      resolve(10s, {}, [&](std::string, std::uint16_t) -> asio::awaitable<Answer> {
        co_return Answer{{}, {address}};
      });
  EXPECT_FALSE(found.timed_out);
  EXPECT_EQ(found.error, "");
  EXPECT_EQ(found.endpoints, Endpoints{address});

  const ResolveOutcome missing =
      resolve(10s, {}, [](std::string, std::uint16_t) -> asio::awaitable<Answer> {
        co_return Answer{asio::error::host_not_found, {}};
      });
  EXPECT_FALSE(missing.timed_out);
  EXPECT_EQ(missing.error, std::error_code(asio::error::host_not_found).message());

  // The system resolver, for a name that needs no network.
  const ResolveOutcome local = resolve(10s, {}, system_name_resolver(), "127.0.0.1");
  ASSERT_EQ(local.error, "");
  EXPECT_FALSE(local.endpoints.empty());
}

}  // namespace
}  // namespace ombrel::ssh
