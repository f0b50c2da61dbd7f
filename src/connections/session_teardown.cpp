/*
 * Tears down a host's SSH sessions. teardown_session first lets the transfers hook count what the
 * session was carrying, then closes the session within a time limit. Only after that does it
 * remove every runtime reference: the sessions map, the pool, the terminal and file slots, the
 * terminal's forwards and its live panes. teardown_host_sessions runs this for each session, then
 * clears the host-wide state, including the learned channel limit.
 */
#include "connections/session_teardown.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <asio/post.hpp>

#include "connections/answer_within.hpp"
#include "ssh/shell/shell_channel.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::connections {
namespace {

void report(const std::string& line) { std::fprintf(stderr, "ombrel: %s\n", line.c_str()); }

// The transfers that ran on the session learn that it is gone.
asio::awaitable<void> tell_transfers(TeardownContext context, ConnectionRuntime& runtime,
                                     const std::string& session_id) {
  std::shared_ptr<SessionDropHook> hook = context.hooks.session_drop;
  if (!hook) co_return;
  AppHandle& app = context.app;
  auto start = [&app, hook, session_id](AnswerPtr<std::uint64_t> answer) {
    // The hook runs on the blocking executor and replies through `answer`; answer_within stops
    // waiting after the session_drop_hook limit.
    asio::post(app.runtime().blocking_executor(), [&app, hook, session_id, answer] {
      answer->complete(hook->session_dropped(app, session_id));
    });
  };
  auto flagged = co_await answer_within<std::uint64_t>(context.limits.session_drop_hook, start);
  if (!flagged) {
    report("session " + session_id + ": the transfers were not told in time");
    co_return;
  }
  // Only an answer that arrives in time adds to the interrupted-transfer count.
  runtime.interrupted_transfers += *flagged;
}

asio::awaitable<void> close_and_wait(std::shared_ptr<ssh::SshSession> session) {
  static_cast<void>(co_await ssh::mark_session_closed(session));
  // Someone else may have been closing it already: their disconnect counts too.
  co_await session->closed_watch.wait();
}

asio::awaitable<void> close_session(TeardownContext context,
                                    std::shared_ptr<ssh::SshSession> session) {
  AppHandle& app = context.app;
  auto start = [&app, session](AnswerPtr<bool> answer) {
    auto closing = [](std::shared_ptr<ssh::SshSession> closed,
                      AnswerPtr<bool> done) -> asio::awaitable<void> {
      co_await close_and_wait(std::move(closed));
      done->complete(true);
    };
    // The close runs as its own coroutine, so a stalled disconnect can outlast the wait without
    // holding up teardown.
    app.runtime().spawn(closing(session, std::move(answer)));
  };
  if (co_await answer_within<bool>(context.limits.session_close, start)) co_return;
  // The peer stalls the disconnect: its thread ends without waiting for it.
  report("session " + session->id + ": disconnect stalled, stopping its thread");
  // On time-out the session's thread is asked to stop; teardown then continues and drops the
  // session regardless.
  session->handle->request_stop();
}

}  // namespace

asio::awaitable<void> teardown_session(TeardownContext context, ConnectionRuntime& runtime,
                                       std::string session_id) {
  co_await tell_transfers(context, runtime, session_id);

  if (auto found = runtime.sessions.find(session_id); found != runtime.sessions.end()) {
    std::shared_ptr<ssh::SshSession> session = found->second;
    co_await close_session(context, std::move(session));
  }
  runtime.sessions.erase(session_id);
  std::erase_if(runtime.pool,
                [&](const PoolEntry& entry) { return entry.session_id == session_id; });
  if (runtime.terminal_session == session_id) {
    runtime.terminal_session.reset();
    runtime.active_forwards.clear();  // they ran on that session
  }
  if (runtime.file_session == session_id) runtime.file_session.reset();

  std::vector<std::string> channels;
  // Exited panes stay, so their exit code is still published; live panes on this session are
  // dropped and their channels collected.
  std::erase_if(runtime.panes, [&](const auto& item) {
    const PaneState& pane = item.second;
    if (pane.sshSessionId != session_id || pane.status == "exited") return false;
    if (pane.backendId) channels.push_back(*pane.backendId);
    return true;
  });
  for (const std::string& channel : channels) ssh::close_ssh_channel(channel);
}

asio::awaitable<void> teardown_host_sessions(TeardownContext context, ConnectionRuntime& runtime) {
  std::vector<std::string> ids;
  // Ids are copied first because teardown_session erases from runtime.sessions, which would
  // invalidate an iterator held across the loop.
  for (const auto& [id, session] : runtime.sessions) ids.push_back(id);
  for (std::string& id : ids) co_await teardown_session(context, runtime, std::move(id));
  runtime.terminal_session.reset();
  runtime.file_session.reset();
  runtime.pool.clear();
  runtime.learned_channel_limit.reset();
  // Also drops live panes whose sshSessionId is unset or named no session in the map; exited panes
  // stay.
  std::erase_if(runtime.panes, [](const auto& item) { return item.second.status != "exited"; });
  runtime.active_forwards.clear();
}

}  // namespace ombrel::connections
