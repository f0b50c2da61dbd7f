/*
 * Implements the pty_ commands over the global session registry. Create builds a spawn request,
 * fills in its optional fields and awaits the spawn. Write, resize, kill, attach and
 * foreground_cwd act on the session found by id.
 */
#include "terminal/commands.hpp"
#include "terminal/pty_registry.hpp"
#include "terminal/pty_session.hpp"

namespace ombrel::terminal {

asio::awaitable<Result<std::string>> pty_create(
    AppHandle& app, std::string shell, std::optional<std::string> cwd, std::uint16_t cols,
    std::uint16_t rows, TextPairs env, std::optional<std::string> environment_mode,
    std::optional<std::vector<std::string>> environment_names,
    std::optional<std::map<std::string, std::string>> environment_restore,
    std::optional<bool> login_shell, std::optional<std::string> startup_script) {
  // Absent names and restore map become empty containers, and an absent login flag means a
  // non-login shell. environment_mode and startup_script stay optional.
  PtySpawnRequest request{
      .shell = std::move(shell),
      .cwd = std::move(cwd),
      .cols = cols,
      .rows = rows,
      .env = std::move(env),
      .environment_mode = std::move(environment_mode),
      .environment_names = environment_names.value_or(std::vector<std::string>{}),
      .environment_restore = environment_restore.value_or(std::map<std::string, std::string>{}),
      .login_shell = login_shell.value_or(false),
      .startup_script = std::move(startup_script),
  };
  co_return co_await spawn_pty_session(app, std::move(request));
}

Result<void> pty_write(std::string pty_id, std::string data) { return write_pty(pty_id, data); }

Result<void> pty_resize(std::string pty_id, std::uint16_t cols, std::uint16_t rows) {
  auto session = pty_sessions().find(pty_id);
  if (!session) return unexpected("pty not found: " + pty_id);
  return session->resize(cols, rows);
}

Result<void> pty_kill(std::string pty_id) {
  kill_pty_session(pty_id);
  return {};
}

Result<Json> pty_attach(std::string pty_id, std::optional<std::uint64_t> after_seq) {
  auto session = pty_sessions().find(pty_id);
  if (!session) return unexpected("pty not found: " + pty_id);
  // The attach reply is built under the backend lock, the lock held while the reader appends to
  // the backlog, so no chunk is appended midway.
  std::lock_guard lock(session->backend_mutex());
  return session->attach_reply(after_seq);
}

Result<void> pty_detach(std::string) { return {}; }

Result<Json> pty_foreground_cwd(std::string pty_id) {
  auto session = pty_sessions().find(pty_id);
  // An unknown id and an unknown directory both give null rather than an error.
  if (!session) return Json(nullptr);
  auto cwd = session->foreground_cwd();
  if (!cwd) return Json(nullptr);
  return Json(std::move(*cwd));
}

}  // namespace ombrel::terminal
