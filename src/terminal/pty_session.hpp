#pragma once

// Local terminals: a program (usually the user's shell, through the integration launcher)
// running in a pseudo-terminal. Each session has a reader thread that feeds the backlog,
// the recordings and the output pump, and emits "pty://<id>/exit" after the last chunk.
// An exited session stays registered, and attachable, until pty_kill.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "terminal/output_backend.hpp"
#include "terminal/pty_input_writer.hpp"

namespace ombrel::terminal {

struct PtySpawnRequest {
  std::string shell;
  std::optional<std::string> cwd;
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<std::string> environment_mode;
  std::vector<std::string> environment_names;
  std::map<std::string, std::string> environment_restore;
  bool login_shell = false;
  std::optional<std::string> startup_script;
};

class PtySession final : public OutputBackend {
 public:
  PtySession(std::string id, int master_fd, std::string slave_path, pid_t child);
  ~PtySession() override;

  const std::string& id() const { return id_; }
  int master_fd() const { return master_fd_; }

  // Queues every byte for the terminal's input writer, in order; "pty write failed: <error>"
  // after a failed write or when the program has not read a backlog of input.
  Result<void> write_all(std::string_view bytes);
  // "pty resize failed: <error>".
  Result<void> resize(std::uint16_t cols, std::uint16_t rows);
  // The working directory of the terminal's foreground process group leader.
  std::optional<std::string> foreground_cwd();
  // Kills every process of the terminal (the child's session, its descendants, whatever
  // holds the terminal open; the shell's jobs run in their own process groups), unless
  // the child has already exited.
  void kill_child();

  // For the reader thread: waits for the child to exit and gives its exit code (128 plus
  // the signal number for a child ended by a signal; -1 when waiting fails).
  std::int32_t wait_child();

 private:
  const std::string id_;
  const int master_fd_;
  const std::string slave_path_;
  std::mutex master_mutex_;
  std::mutex killer_mutex_;
  const pid_t child_;
  bool child_exited_ = false;  // guarded by killer_mutex_
  PtyInputWriter input_;
};

// Runs the creation on the blocking pool; replies the new PTY id.
asio::awaitable<Result<std::string>> spawn_pty_session(AppHandle& app, PtySpawnRequest request);
// The creation itself, on the calling thread.
Result<std::string> create_pty_session(AppHandle& app, PtySpawnRequest request);

// "pty not found: <id>" when unknown.
Result<void> write_pty(const std::string& pty_id, std::string_view bytes);
// Removes the session; resets its subscription and kills the child if still running.
void kill_pty_session(const std::string& pty_id);

// The locale for new terminals when neither the request nor the core's environment names
// one; computed once.
const std::string& default_locale();

}  // namespace ombrel::terminal
