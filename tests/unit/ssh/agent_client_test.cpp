// The agent client against small in-process agents on Unix sockets in a private folder.

#include "ssh/agent/agent_client.hpp"

#include <cstdlib>
#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/runtime.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::ssh {
namespace {

using namespace std::chrono_literals;

// Accepts one connection and answers the first request with `reply` (framed), or closes it
// when `reply` is empty, or holds it open unanswered while `hang` is set.
class FakeAgent {
 public:
  // Binds and listens at once, so a client started right after construction finds the socket; any
  // setup failure aborts the whole test program rather than leaving a test without its agent.
  FakeAgent(const std::filesystem::path& path, Bytes reply, bool hang = false) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path longer than sun_path is cut short here without any error.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0) {
      std::abort();
    }
    // The thread serves a single connection and owns its copy of the reply.
    thread_ = std::thread([this, reply = std::move(reply), hang] {
      const int peer = ::accept(listener_, nullptr, nullptr);
      // accept also fails once the destructor shuts the listener down, which lets a test that
      // never connects still end this thread.
      if (peer < 0) return;
      char request[5];
      // Five bytes are the 4-byte length and the 1-byte type of an identities request; a shorter
      // read, a hang or an empty reply skips the answer, so the client then sees end of file or,
      // with `hang`, silence.
      if (::read(peer, request, sizeof request) == 5 && !hang && !reply.empty()) {
        const Bytes framed = frame_agent_message(reply);
        [[maybe_unused]] auto sent = ::write(peer, framed.data(), framed.size());
      }
      if (hang) {
        char ignored;
        [[maybe_unused]] auto got = ::read(peer, &ignored, 1);  // until the client hangs up
      }
      ::close(peer);
    });
  }
  // Shutting the listener down before the join wakes a thread still blocked in accept; the
  // descriptor is closed only after the thread can no longer use it.
  ~FakeAgent() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

 private:
  int listener_ = -1;
  std::thread thread_;
};

class AgentClientTest : public ::testing::Test {
 protected:
  std::string socket_path() const { return (dir_.path() / "agent.sock").string(); }

  // Connects with a 2 s limit and lists with a 300 ms limit; a connect error is returned
  // unchanged, and the coroutine runs on runtime_ through run_sync.
  Result<std::vector<AgentIdentity>> list_at(const std::string& path) {
    auto task = [](std::string at) -> asio::awaitable<Result<std::vector<AgentIdentity>>> {
      auto connection = co_await connect_agent_at(at, 2s);
      if (!connection) co_return unexpected(connection.error());
      co_return co_await list_agent_identities(**connection, 300ms);
    };
    return test::run_sync(runtime_, task(path));
  }

  test::TempDir dir_;
  // Declared after dir_, so it is destroyed first, before dir_ is.
  Runtime runtime_{RuntimeOptions{.worker_threads = 2, .blocking_threads = 1}};
};

TEST_F(AgentClientTest, ListsWhatTheAgentAnswers) {
  // The identities-answer type followed by a big-endian count of 0: the listing succeeds with no
  // identities.
  FakeAgent agent(socket_path(), Bytes{kAgentIdentitiesAnswer, 0, 0, 0, 0});
  auto identities = list_at(socket_path());
  ASSERT_TRUE(identities) << identities.error();
  EXPECT_TRUE(identities->empty());
}

TEST_F(AgentClientTest, AnAgentThatNeverAnswersIsGivenUpAfterTheLimit) {
  FakeAgent agent(socket_path(), {}, /*hang=*/true);
  const auto start = std::chrono::steady_clock::now();
  auto identities = list_at(socket_path());
  ASSERT_FALSE(identities);
  EXPECT_EQ(identities.error(), "SSH agent did not respond");
  // 300 ms is the listing limit passed in list_at, so the failure cannot arrive before it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F(AgentClientTest, FailureTextsNameTheStep) {
  {
    FakeAgent refusing(socket_path(), Bytes{kAgentFailure});
    EXPECT_EQ(list_at(socket_path()).error(),
              "Cannot list SSH agent identities: the agent refused the request");
  }
  ::unlink(socket_path().c_str());
  {
    FakeAgent closing(socket_path(), {});
    // An empty reply makes the agent close right after reading the request, which the client
    // reports as end of file.
    EXPECT_EQ(list_at(socket_path()).error(), "Cannot list SSH agent identities: End of file");
  }
  // The socket file is still there, but nobody listens any more.
  EXPECT_EQ(list_at(socket_path()).error(), "Cannot connect to SSH agent: Connection refused");
  EXPECT_EQ(list_at((dir_.path() / "none").string()).error(),
            "Cannot connect to SSH agent: No such file or directory");
  // A 200-character relative path cannot fit in a Unix socket address.
  EXPECT_EQ(list_at(std::string(200, 'x')).error(),
            "Cannot connect to SSH agent: File name too long");
}

TEST_F(AgentClientTest, AnUnsetOrEmptySocketVariableIsNotFound) {
  // Copied at once, since setenv and unsetenv may invalidate the pointer getenv returned.
  const char* saved = std::getenv("SSH_AUTH_SOCK");
  const std::string saved_value = saved ? saved : "";
  // Null stands for removing the variable, the empty string for setting it empty.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value) {
      ::setenv("SSH_AUTH_SOCK", value, 1);
    } else {
      ::unsetenv("SSH_AUTH_SOCK");
    }
    auto connection = test::run_sync(runtime_, connect_ssh_agent(1s));
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error(),
              "Cannot connect to SSH agent: environment variable SSH_AUTH_SOCK not found");
  }
  if (saved) {
    ::setenv("SSH_AUTH_SOCK", saved_value.c_str(), 1);
  } else {
    ::unsetenv("SSH_AUTH_SOCK");
  }
}

}  // namespace
}  // namespace ombrel::ssh
