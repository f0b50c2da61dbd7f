#pragma once

// How many session threads the process runs. A session that is closing has left the
// session registry while its thread still sends the disconnect and then answers, through
// the runtime, the coroutine that waits for it: the core's shut-down waits for such threads
// before that runtime goes away.

#include <chrono>

namespace ombrel::ssh {

// Held by a session thread for its whole life, its last answers included.
class SessionThreadCount {
 public:
  SessionThreadCount();
  ~SessionThreadCount();
  SessionThreadCount(const SessionThreadCount&) = delete;
  SessionThreadCount& operator=(const SessionThreadCount&) = delete;
};

// True once no session thread runs; false when `limit` passed first.
bool wait_session_threads_ended(std::chrono::milliseconds limit);

}  // namespace ombrel::ssh
