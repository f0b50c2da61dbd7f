/*
 * Relays between libssh's end of a socket pair and the real agent on a dedicated jthread, using
 * blocking poll, read and send rather than asio. start makes the pair and launches serve. serve
 * reads each framed request from its own end, answers request-identities locally from offered_,
 * and forwards everything else to the agent, waiting for the reply only until the deadline last
 * set by offer. offer and serve share offered_ and deadline_ under mutex_, so the authenticating
 * side can switch identities while the relay runs. Any read, write or framing failure ends the
 * loop and shuts its end, which makes libssh's pending read fail.
 */
#include "ssh/agent/agent_filter.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ombrel::ssh {
namespace {

// Waits until `fd` is readable: -1 waits without end. False on time-out or hang-up with
// nothing to read.
bool wait_readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    const int rc = ::poll(&entry, 1, timeout_ms);
    // An interrupted poll is retried with the whole timeout again.
    if (rc < 0 && errno == EINTR) continue;
    return rc > 0;
  }
}

// Reads exactly `out.size()` bytes, each wait bounded by `deadline` when one is given.
bool read_exact(int fd, std::span<std::uint8_t> out,
                std::optional<AgentFilter::Clock::time_point> deadline) {
  std::size_t done = 0;
  while (done < out.size()) {
    int timeout = -1;
    if (deadline) {
      const auto now = AgentFilter::Clock::now();
      if (now >= *deadline) return false;
      // Rounded up: the hang-up must not come before the deadline the caller checks.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
      // The remaining time is recomputed before every wait and capped at 60 000 ms so it fits an
      // int. With the default deadline_ of time_point::max(), each poll therefore times out after
      // 60 s and the loop goes round again, in effect waiting without end.
      timeout = static_cast<int>(std::min<std::int64_t>(left, 60'000));
    }
    if (!wait_readable(fd, timeout)) {
      // A poll time-out before the deadline just waits again. With no deadline, a failed wait
      // falls through to the read, which then reports end of stream or an error.
      if (deadline && AgentFilter::Clock::now() < *deadline) continue;
      if (deadline) return false;
    }
    const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A read of 0 bytes (end of stream) or any error other than EINTR or EAGAIN fails the whole
    // message.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes sending to a closed peer fail with an error instead of raising SIGPIPE in
    // the process.
    const ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// One framed message body, or none when the peer is gone, too slow or sends nonsense.
std::optional<Bytes> read_message(int fd, std::optional<AgentFilter::Clock::time_point> deadline) {
  std::array<std::uint8_t, 4> header{};
  // The header and body reads share one deadline, so it bounds the whole message, not each part.
  if (!read_exact(fd, header, deadline)) return std::nullopt;
  const std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                               (std::uint32_t{header[2]} << 8) | header[3];
  if (length == 0 || length > kAgentMaxMessage) return std::nullopt;
  Bytes body(length);
  if (!read_exact(fd, body, deadline)) return std::nullopt;
  return body;
}

}  // namespace

Bytes single_identity_answer(const AgentIdentity& identity) {
  // The body is the answer type byte, a count of 1, then the key blob and the comment, each
  // written with put_string.
  Bytes body{kAgentIdentitiesAnswer};
  put_u32(body, 1);
  put_string(body, identity.key.blob);
  const auto* comment = reinterpret_cast<const std::uint8_t*>(identity.comment.data());
  put_string(body, std::span(comment, identity.comment.size()));
  return body;
}

Result<std::unique_ptr<AgentFilter>> AgentFilter::start(int agent_fd) {
  // This early return leaves the negative descriptor alone. When socketpair fails, agent_fd is
  // closed here, because no filter exists to own it.
  if (agent_fd < 0) return unexpected(std::string("the agent connection was lost"));
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    const int error = errno;
    ::close(agent_fd);
    return unexpected(std::generic_category().message(error));
  }
  std::unique_ptr<AgentFilter> filter(new AgentFilter(agent_fd, pair[1], pair[0]));
  // The thread gets the raw pointer; the destructor joins it before closing any descriptor it
  // uses, so it never reads from a closed or reused number.
  filter->thread_ = std::jthread([raw = filter.get()] { raw->serve(); });
  return filter;
}

AgentFilter::AgentFilter(int agent_fd, int own_fd, int libssh_fd)
    : agent_fd_(agent_fd), own_fd_(own_fd), libssh_fd_(libssh_fd) {}

AgentFilter::~AgentFilter() {
  // Wakes the thread whichever side it waits on.
  ::shutdown(own_fd_, SHUT_RDWR);
  ::shutdown(agent_fd_, SHUT_RDWR);
  // Joining comes before the closes below, so the thread cannot touch a descriptor number that has
  // since been reused. libssh's end is closed only if take_libssh_fd never took it.
  if (thread_.joinable()) thread_.join();
  ::close(own_fd_);
  ::close(agent_fd_);
  if (libssh_fd_ >= 0) ::close(libssh_fd_);
}

// The exchange means a second call gets -1, and tells the destructor not to close an end that
// libssh now owns.
int AgentFilter::take_libssh_fd() { return std::exchange(libssh_fd_, -1); }

void AgentFilter::offer(const AgentIdentity& identity, Clock::time_point deadline) {
  // Both fields change under the same lock serve reads them with, so a later forwarded request
  // uses the deadline given with the current identity.
  std::lock_guard lock(mutex_);
  offered_ = identity;
  deadline_ = deadline;
}

Bytes AgentFilter::offered_answer() {
  std::lock_guard lock(mutex_);
  if (!offered_) return Bytes{kAgentFailure};
  return single_identity_answer(*offered_);
}

void AgentFilter::serve() {
  for (;;) {
    // Requests from libssh are read without a deadline, since libssh may sit idle between
    // attempts; only the agent's replies are bounded.
    auto request = read_message(own_fd_, std::nullopt);
    if (!request) break;
    Bytes reply;
    // Indexing [0] is always in range, because read_message refuses zero-length bodies.
    if ((*request)[0] == kAgentRequestIdentities) {
      reply = offered_answer();
    } else {
      Clock::time_point deadline;
      {
        // The deadline is copied out so the lock is not held through the blocking agent exchange,
        // and offer is never stalled by it.
        std::lock_guard lock(mutex_);
        deadline = deadline_;
      }
      if (!write_all(agent_fd_, frame_agent_message(*request))) break;
      auto answer = read_message(agent_fd_, deadline);
      if (!answer) break;
      reply = std::move(*answer);
    }
    if (!write_all(own_fd_, frame_agent_message(reply))) break;
  }
  // libssh's next read then fails instead of waiting for ever.
  ::shutdown(own_fd_, SHUT_RDWR);
}

}  // namespace ombrel::ssh
