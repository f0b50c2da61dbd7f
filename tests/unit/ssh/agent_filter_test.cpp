#include "ssh/agent/agent_filter.hpp"

#include <array>
#include <optional>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "tests/unit/ssh/agent_text_wire.hpp"

namespace ombrel::ssh {
namespace {

using Clock = std::chrono::steady_clock;

AgentIdentity identity(std::string_view name) {
  Bytes blob;
  put_text(blob, "test-key@example.org");
  put_text(blob, name);
  auto key = read_agent_key(blob);
  EXPECT_TRUE(key) << key.error();
  return AgentIdentity{*key, std::string(name)};
}

// Reads are bounded, so that a filter that fails to answer fails the test instead of hanging it.
void bound_reads(int fd) {
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

void send_message(int fd, const Bytes& body) {
  const Bytes framed = frame_agent_message(body);
  ASSERT_EQ(::write(fd, framed.data(), framed.size()), static_cast<ssize_t>(framed.size()));
}

// A framed message's body; none on end of input, an error or a time-out.
std::optional<Bytes> read_message(int fd) {
  std::array<std::uint8_t, 4> header{};
  if (::recv(fd, header.data(), 4, MSG_WAITALL) != 4) return std::nullopt;
  const std::uint32_t length =
      (std::uint32_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
  Bytes body(length);
  if (::recv(fd, body.data(), length, MSG_WAITALL) != static_cast<ssize_t>(length))
    return std::nullopt;
  return body;
}

struct Rig {
  Rig() {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    agent = pair[1];
    auto started = AgentFilter::start(pair[0]);
    EXPECT_TRUE(started);
    filter = std::move(*started);
    libssh = filter->take_libssh_fd();
    bound_reads(agent);
    bound_reads(libssh);
  }
  ~Rig() {
    filter.reset();
    ::close(agent);
    ::close(libssh);
  }
  std::unique_ptr<AgentFilter> filter;
  int agent = -1;   // the real agent's side
  int libssh = -1;  // what libssh would hold
};

TEST(AgentFilterTest, ListsOnlyTheOfferedIdentityAndPassesTheRestToTheAgent) {
  Rig rig;
  EXPECT_EQ(rig.filter->take_libssh_fd(), -1);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (const char* name : {"first", "second"}) {
    SCOPED_TRACE(name);
    rig.filter->offer(identity(name), deadline);
    send_message(rig.libssh, Bytes{kAgentRequestIdentities});
    auto answer = read_message(rig.libssh);
    ASSERT_TRUE(answer);
    auto listed = read_identities_answer(*answer);
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().comment, name);
    EXPECT_EQ(listed->front().key.blob, identity(name).key.blob);
  }
  // A signing request reaches the agent unchanged (the identities requests never did), and
  // its reply comes back.
  const Bytes sign{13, 1, 2, 3};
  send_message(rig.libssh, sign);
  auto forwarded = read_message(rig.agent);
  ASSERT_TRUE(forwarded);
  EXPECT_EQ(*forwarded, sign);
  const Bytes signature{14, 9, 9};
  send_message(rig.agent, signature);
  EXPECT_EQ(read_message(rig.libssh), signature);
}

TEST(AgentFilterTest, HangsUpWhenTheAgentMissesTheDeadline) {
  Rig rig;
  const auto deadline = Clock::now() + std::chrono::milliseconds(300);
  rig.filter->offer(identity("slow"), deadline);
  send_message(rig.libssh, Bytes{13, 0});
  ASSERT_TRUE(read_message(rig.agent));
  // No reply: libssh's read ends (instead of waiting for ever), and not before the deadline.
  std::uint8_t byte = 0;
  EXPECT_EQ(::recv(rig.libssh, &byte, 1, 0), 0);
  EXPECT_GE(Clock::now(), deadline);
}

}  // namespace
}  // namespace ombrel::ssh
