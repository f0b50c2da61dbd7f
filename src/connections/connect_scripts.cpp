/*
 * Carries out the two connect scripts. The pre-connect script is written into a freshly spawned
 * local shell terminal, which is then polled on a timer until its program has exited, the limit
 * has passed or the wait is cancelled; a guard kills the terminal on every way out of the
 * coroutine. The post-connect script is handed to the remote exec on the session, with its limit
 * given in whole seconds. Both trim the script first and return at once when nothing is left.
 */
#include "connections/connect_scripts.hpp"

#include <mutex>
#include <string_view>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/time_limits.hpp"
#include "base/utf8.hpp"
#include "ssh/remote_exec.hpp"
#include "terminal/pty_registry.hpp"
#include "terminal/pty_session.hpp"

namespace ombrel::connections {
namespace {

using std::chrono::milliseconds;

std::string trimmed(std::string_view script) {
  return std::string(trim_unicode_white_space(script));
}

// A terminal that is no longer in the registry counts as finished, so the wait ends if it is
// removed elsewhere. Otherwise it is finished once its backlog holds an exit code, read under the
// backend mutex.
bool pty_finished(const std::string& pty_id) {
  auto session = terminal::pty_sessions().find(pty_id);
  if (!session) return true;
  std::lock_guard lock(session->backend_mutex());
  return session->backlog().exit_code().has_value();
}

// Whole seconds for the remote exec's limit, rounded up so a scaled limit never becomes 0.
std::uint64_t whole_seconds(milliseconds limit) {
  // Examples: 1 ms and 1000 ms both give 1, and 1001 ms gives 2. A limit of 0 still gives 0.
  return static_cast<std::uint64_t>((limit.count() + 999) / 1000);
}

}  // namespace

ConnectScriptLimits ConnectScriptLimits::standard() {
  return {.pre_connect = scaled_limit(std::chrono::seconds(30)),
          .poll = milliseconds(25),
          .post_connect = scaled_limit(std::chrono::seconds(15))};
}

asio::awaitable<void> run_pre_connect_script(AppHandle& app, std::string script,
                                             ConnectScriptLimits limits) {
  const std::string body = trimmed(script);
  if (body.empty()) co_return;
  terminal::PtySpawnRequest request;
  request.shell = "/bin/sh";
  request.cols = 120;
  request.rows = 30;
  auto pty_id = co_await terminal::spawn_pty_session(app, std::move(request));
  // A terminal that cannot start means the script is skipped, and the connect goes on.
  if (!pty_id) co_return;
  // Ends the terminal however the wait ends, a dropped connect attempt included.
  struct KillOnExit {
    std::string id;
    ~KillOnExit() { terminal::kill_pty_session(id); }
  } terminal_guard{*pty_id};
  // The appended exit ends the shell when the script ends, and that is what pty_finished sees as
  // an exit code.
  if (!terminal::write_pty(*pty_id, body + "\nexit $?\n")) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto give_up = std::chrono::steady_clock::now() + limits.pre_connect;
  while (!pty_finished(*pty_id) && std::chrono::steady_clock::now() < give_up) {
    timer.expires_after(limits.poll);
    std::error_code cancelled;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
    // Any error from the wait, cancellation included, ends the wait early; the guard still kills
    // the terminal.
    if (cancelled) co_return;
  }
}

asio::awaitable<void> run_post_connect_script(std::string session_id, std::string script,
                                              ConnectScriptLimits limits) {
  const std::string body = trimmed(script);
  if (body.empty()) co_return;
  co_await ssh::exec_on_session(std::move(session_id), body, whole_seconds(limits.post_connect));
}

}  // namespace ombrel::connections
