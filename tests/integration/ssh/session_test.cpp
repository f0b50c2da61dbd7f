// Registered sessions and their channels over a real sshd: the one closing path, a lost
// transport, channel permits and the server's own channel limit, back-pressure, and a
// pseudo-terminal shell on a channel.

#include <future>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <netinet/in.h>
#include <sys/socket.h>

#include "ssh/actor/owned_channel.hpp"
#include "ssh/remote_exec.hpp"
#include "tests/integration/ssh/ssh_test_support.hpp"

namespace ombrel::test {
namespace {

// Adds helpers for counting offline events and opening channels to the SSH test fixture.
class SessionTest : public SshTest {
 protected:
  // Counts offline status events for this session id only; each match adds 1 through the
  // bool-to-int conversion.
  int offline_events(const std::string& id) {
    int n = 0;
    for (const auto& [name, payload] : harness_->events().events()) {
      n += name == "ssh://" + id + "/status" && payload == "offline";
    }
    return n;
  }

  // Opens one session channel synchronously; the returned OwnedChannel holds the channel and its
  // permit.
  Expected<ssh::OwnedChannel, AppError> open(const std::shared_ptr<ssh::SshSession>& session) {
    return run_sync(runtime(), ssh::open_session_channel(session));
  }
};

// Uses a private sshd so that killing its sessions leaves the suite's shared server untouched.
TEST_F(SessionTest, LostTransportClosesTheSessionOnce) {
  SshdPeer own;
  ASSERT_TRUE(own.running());
  auto id = connect(ssh::KeyFileAuth{own.user_key().string(), std::nullopt}, nullptr, &own);
  ASSERT_TRUE(id) << id.error();
  // The long command runs on another thread so the main thread can kill the server side under it.
  auto running = std::async(std::launch::async, [&] {
    return run_sync(runtime(), ssh::exec_on_session(*id, "sleep 30", std::nullopt));
  });
  // Gives the command time to start before the server side is killed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Kills the sshd's session processes, so the transport drops while the exec waits for an exit
  // status.
  ASSERT_GT(own.kill_sessions(), 0);

  auto ended = running.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().detail,
            "ssh channel closed before remote exit status (transport likely died)");
  // The failed exec makes the registry drop the session, and an offline event arrives.
  ASSERT_TRUE(eventually([&] { return offline_events(*id) > 0; }));
  EXPECT_FALSE(ssh::is_ssh_session_open(*id));
  auto gone = ssh::lookup_ssh_session(*id);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "ssh session not found: " + *id);
  // A second check after a pause shows that the offline event is not repeated.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // later finders close nothing
  EXPECT_EQ(offline_events(*id), 1);
}

// Twenty idle tunnels sit beside two busy exec channels; both execs must still deliver every byte,
// including the one whose reader starts late.
TEST_F(SessionTest, ChannelsBesideIdleOnesKeepTheirOutputWhileOneStalls) {
  const std::string id = connect_with_key();
  ASSERT_FALSE(id.empty());
  auto record = session(id);
  // Idle direct-tcpip channels to a listener that never reads: the session steps them only
  // when they have work, and nothing here gives them any.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port zero lets the kernel choose; getsockname below reads the chosen port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  // The listener never accepts, but a backlog of 64 lets all 20 tunnel connections complete.
  ASSERT_EQ(::listen(listener, 64), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<UniqueFd> idle;
  for (int i = 0; i < 20; ++i) {
    auto tunnel = run_sync(
        runtime(),
        record->handle->open_tunnel("127.0.0.1", ntohs(address.sin_port), std::chrono::seconds(5)));
    ASSERT_TRUE(tunnel) << tunnel.error();
    idle.push_back(std::move(*tunnel));
  }
  // Two commands at once; the first one's reader pauses until its queue is long full, so
  // it is marked again only by its reader making room.
  auto drain = [&](std::string command,
                   std::chrono::milliseconds pause) -> asio::awaitable<std::size_t> {
    auto opened = co_await ssh::open_session_channel(record);
    if (!opened) co_return 0;
    ssh::OwnedChannel owned = std::move(*opened);
    if (!co_await owned.channel().request_exec(std::move(command))) co_return 0;
    asio::steady_timer timer(co_await asio::this_coro::executor, pause);
    co_await timer.async_wait(asio::use_awaitable);
    std::size_t bytes = 0;
    for (;;) {
      ssh::Received received = co_await owned.channel().receive();
      if (received.status != ssh::Received::Status::kItem) break;
      if (received.item.kind == ssh::ChannelMessage::Kind::kData)
        bytes += received.item.data.size();
      if (received.item.kind == ssh::ChannelMessage::Kind::kClose) break;
    }
    co_return bytes;
  };
  // The 4 MB reader runs on its own thread and pauses 800 ms, while the 3 MB reader below reads at
  // once.
  auto stalled = std::async(std::launch::async, [&] {
    return run_sync(runtime(), drain("head -c 4000000 /dev/zero", std::chrono::milliseconds(800)));
  });
  // Finishes while the other command is still stalled, so one full queue does not hold up another
  // channel.
  EXPECT_EQ(run_sync(runtime(), drain("head -c 3000000 /dev/zero", {})), 3'000'000u);
  EXPECT_EQ(stalled.get(), 4'000'000u);
  ::close(listener);
}

// The session is idle, so nothing but the transport's own end can report the loss.
TEST_F(SessionTest, IdleSessionGoesOfflineWhenItsServerDies) {
  SshdPeer own;
  ASSERT_TRUE(own.running());
  auto id = connect(ssh::KeyFileAuth{own.user_key().string(), std::nullopt}, nullptr, &own);
  ASSERT_TRUE(id) << id.error();
  auto record = session(*id);
  ASSERT_GT(own.kill_sessions(), 0);
  // Nobody uses the session, so only the end of its own actor can tell the registry.
  ASSERT_TRUE(eventually([&] { return offline_events(*id) == 1; }, std::chrono::seconds(5)));
  // The record kept from before the loss shows closed.
  EXPECT_TRUE(record->closed.load());
  EXPECT_FALSE(ssh::is_ssh_session_open(*id));
}

// Stops the server without closing TCP, so only unanswered keepalives can end the session.
TEST_F(SessionTest, UnansweredKeepalivesEndTheSession) {
  SshdPeer own;
  ASSERT_TRUE(own.running());
  ssh::SessionTimings timings = quick_timings();
  // Three unanswered keepalives take 6 s: long enough for a server on a loaded two-core
  // machine to answer in time.
  timings.keepalive_interval = std::chrono::seconds(2);
  auto id =
      connect(ssh::KeyFileAuth{own.user_key().string(), std::nullopt}, nullptr, &own, {}, timings);
  ASSERT_TRUE(id) << id.error();
  // An idle session that answers its keepalives stays up.
  std::this_thread::sleep_for(std::chrono::milliseconds(7000));
  EXPECT_TRUE(ssh::is_ssh_session_open(*id));
  auto record = session(*id);
  ASSERT_GT(own.kill_sessions(SIGSTOP), 0);  // the server stops answering; the TCP connection stays
  // Waits up to 30 s for the keepalives to go unanswered and for the one offline event to follow.
  ASSERT_TRUE(eventually([&] { return offline_events(*id) == 1; }, std::chrono::seconds(30)));
  EXPECT_TRUE(record->handle->transport_error().starts_with("keepalive"))
      << record->handle->transport_error();
  // Kills the stopped server processes so they do not outlive the test.
  own.kill_sessions(SIGKILL);
}

// Two concurrent closes of one record must return different results, and only one offline event
// may follow.
TEST_F(SessionTest, ClosingTwiceClosesOnce) {
  const std::string id = connect_with_key();
  ASSERT_FALSE(id.empty());
  auto record = session(id);
  auto first = std::async(std::launch::async,
                          [&] { return run_sync(runtime(), ssh::mark_session_closed(record)); });
  auto second = std::async(std::launch::async,
                           [&] { return run_sync(runtime(), ssh::mark_session_closed(record)); });
  // Comparing the two results asserts that they differ.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(offline_events(id), 1);
  EXPECT_FALSE(ssh::is_ssh_session_open(id));
  // A user still holding the record is told the transport is closed.
  auto late = open(record);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), (AppError{ErrorCode::kErrorFallback, "ssh transport closed"}));
  // Once its last user lets go, the closed record is freed with its connection.
  std::weak_ptr<ssh::SshSession> watched = record;
  // Dropping the test's own reference must let the record be freed; the weak_ptr observes that
  // without keeping it alive.
  record.reset();
  EXPECT_TRUE(eventually([&] { return watched.expired(); }));
}

// Five sessions on a private sshd, each running a 20 s command, must all end on shutdown, on both
// the client and the server side.
TEST_F(SessionTest, ShutdownEndsEverySessionAndItsServerSide) {
  SshdPeer own;
  ASSERT_TRUE(own.running());
  std::vector<std::shared_ptr<ssh::SshSession>> records;
  std::vector<std::future<Expected<ssh::ExecOutput, AppError>>> running;
  for (int i = 0; i < 5; ++i) {
    auto id = connect(ssh::KeyFileAuth{own.user_key().string(), std::nullopt}, nullptr, &own);
    ASSERT_TRUE(id) << id.error();
    records.push_back(session(*id));
    // Each exec captures its own id by value, since the loop's id goes away before the thread
    // reads it.
    running.push_back(std::async(std::launch::async, [this, id = *id] {
      return run_sync(runtime(), ssh::exec_on_session(id, "sleep 20", std::nullopt));
    }));
  }
  // Waits until the server shows at least five session processes (kill_sessions with 0), so
  // shutdown happens while every command is running.
  ASSERT_TRUE(eventually([&] { return own.kill_sessions(0) >= 5; })) << "no server processes";

  // Shutdown is given 10 s to finish.
  EXPECT_TRUE(ssh::shutdown_ssh_sessions(std::chrono::seconds(10)));

  for (const auto& record : records) {
    EXPECT_FALSE(ssh::is_ssh_session_open(record->id));
    EXPECT_FALSE(ssh::lookup_ssh_session(record->id));
    EXPECT_TRUE(record->handle->transport_closed());
    auto refused = open(record);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().detail, "ssh transport closed");
  }
  for (auto& exec : running) {
    // Each pending exec must finish within 10 s once shutdown closed its transport, and it must
    // fail.
    ASSERT_EQ(exec.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(exec.get());
  }
  // The server saw every connection end: its session processes are gone.
  EXPECT_TRUE(eventually([&] { return own.kill_sessions(0) == 0; }))
      << own.kill_sessions(0) << " server processes left";
}

// With the channel limit set to 2, a third open waits until a permit comes back.
TEST_F(SessionTest, PermitsBoundOpenChannels) {
  const std::string id = connect_with_key();
  ASSERT_FALSE(id.empty());
  auto record = session(id);
  ssh::set_channel_limit(*record, 2);
  auto a = open(record);
  auto b = open(record);
  ASSERT_TRUE(a && b);
  auto third = std::async(std::launch::async, [&] { return open(record); });
  // Still blocked after 300 ms, because both permits are held by a and b.
  EXPECT_EQ(third.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  { ssh::OwnedChannel dropped = std::move(*a); }  // its close goes out, then its permit comes back
  ASSERT_EQ(third.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto c = third.get();
  EXPECT_TRUE(c);

  // Closing the session fails an open that waits for a permit.
  auto waiting = std::async(std::launch::async, [&] { return open(record); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_TRUE(run_sync(runtime(), ssh::mark_session_closed(record)));
  auto refused = waiting.get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "ssh transport closed");
}

// The server allows two sessions per connection, so a third channel open is refused by the server,
// not by a local permit.
TEST_F(SessionTest, ServerRefusalForLackOfRoomIsACapacityError) {
  SshdOptions options;
  options.max_sessions = 2;
  SshdPeer small(options);
  ASSERT_TRUE(small.running());
  auto id = connect(ssh::KeyFileAuth{small.user_key().string(), std::nullopt}, nullptr, &small);
  ASSERT_TRUE(id) << id.error();
  auto record = session(*id);
  auto a = open(record);
  auto b = open(record);
  ASSERT_TRUE(a && b);
  auto c = open(record);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().code, ErrorCode::kSshChannelCapacity) << format_app_error(c.error());
  // A refused open does not end the session, and its permit came back.
  EXPECT_TRUE(ssh::is_ssh_session_open(*id));
  // Two permits in use, for a and b: the refused open returned the one it took.
  EXPECT_EQ(record->channel_permits->in_use(), 2u);
  // exec_on_session runs into the same server limit and reports it in the error detail.
  auto exec = run_sync(runtime(), ssh::exec_on_session(*id, "true", std::nullopt));
  ASSERT_FALSE(exec);
  EXPECT_TRUE(
      exec.error().detail->starts_with("channel_open_session failed: ssh.channel_capacity: "))
      << *exec.error().detail;
}

// 8 MB arrives while the reader sleeps 500 ms; every byte and the exit status 0 must still come
// through.
TEST_F(SessionTest, StalledReaderLosesNothing) {
  const std::string id = connect_with_key();
  ASSERT_FALSE(id.empty());
  auto record = session(id);
  auto task = [&]() -> asio::awaitable<std::pair<std::size_t, std::optional<std::uint32_t>>> {
    auto opened = co_await ssh::open_session_channel(record);
    // Returns zero bytes and no status when the channel cannot be opened or the exec is refused.
    if (!opened) co_return std::pair<std::size_t, std::optional<std::uint32_t>>{0, std::nullopt};
    ssh::OwnedChannel owned = std::move(*opened);
    auto sent = co_await owned.channel().request_exec("head -c 8000000 /dev/zero");
    if (!sent) co_return std::pair<std::size_t, std::optional<std::uint32_t>>{0, std::nullopt};
    // Read nothing for a while: the queue fills and the session stops reading the channel.
    asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(500));
    co_await pause.async_wait(asio::use_awaitable);
    std::size_t bytes = 0;
    std::optional<std::uint32_t> status;
    for (;;) {
      ssh::Received received = co_await owned.channel().receive();
      if (received.status != ssh::Received::Status::kItem) break;
      if (received.item.kind == ssh::ChannelMessage::Kind::kData)
        bytes += received.item.data.size();
      if (received.item.kind == ssh::ChannelMessage::Kind::kExitStatus)
        status = received.item.exit_status;
      if (received.item.kind == ssh::ChannelMessage::Kind::kClose) break;
    }
    co_return std::pair<std::size_t, std::optional<std::uint32_t>>{bytes, status};
  };
  auto [bytes, status] = run_sync(runtime(), task());
  EXPECT_EQ(bytes, 8'000'000u);
  EXPECT_EQ(status, 0u);
}

// Opens an 80×24 terminal, prints its size, resizes it to 132×50, and exits with status 7; stty
// size prints rows before columns.
TEST_F(SessionTest, PseudoTerminalShellTakesWritesAndResizes) {
  const std::string id = connect_with_key();
  ASSERT_FALSE(id.empty());
  auto record = session(id);
  using Outcome = std::pair<std::string, std::optional<std::uint32_t>>;
  auto task = [&]() -> asio::awaitable<Outcome> {
    auto opened = co_await ssh::open_session_channel(record);
    if (!opened) co_return Outcome{"open: " + format_app_error(opened.error()), std::nullopt};
    ssh::OwnedChannel owned = std::move(*opened);
    ssh::SshChannel& channel = owned.channel();
    if (auto pty = co_await channel.request_pty("xterm-256color", 80, 24); !pty)
      co_return Outcome{pty.error(), {}};
    if (auto shell = co_await channel.request_shell(); !shell) co_return Outcome{shell.error(), {}};
    // The terminal echoes the typed line with "$((1+1))" unexpanded, so "first-2" can only come
    // from the shell running the command.
    co_await channel.write("stty size; echo first-$((1+1))\n");
    std::string output;
    std::optional<std::uint32_t> status;
    bool resized = false;
    // A 10 s deadline bounds the whole read loop in case the shell never exits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      ssh::Received received = co_await channel.receive(deadline);
      if (received.status != ssh::Received::Status::kItem) break;
      if (received.item.kind == ssh::ChannelMessage::Kind::kData) output += received.item.data;
      if (received.item.kind == ssh::ChannelMessage::Kind::kExitStatus)
        status = received.item.exit_status;
      if (received.item.kind == ssh::ChannelMessage::Kind::kClose) break;
      // Resizes only after the first command's output appears, so the second stty sees the new
      // size.
      if (!resized && output.find("first-2\r\n") != std::string::npos) {
        resized = true;
        co_await channel.change_window(132, 50);
        // exit 7 ends the shell; its status arrives before the channel close ends the loop.
        co_await channel.write("stty size; exit 7\n");
      }
    }
    co_return Outcome{output, status};
  };
  auto [output, status] = run_sync(runtime(), task());
  EXPECT_NE(output.find("24 80\r\n"), std::string::npos) << output;
  EXPECT_NE(output.find("50 132\r\n"), std::string::npos) << output;
  EXPECT_EQ(status, 7u);
}

}  // namespace
}  // namespace ombrel::test
